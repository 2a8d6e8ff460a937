// Files over POSIX descriptors: one handle reads or writes sequentially. A handle may also read
// bytes already in memory (standard input, read whole) or write to standard output.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <random>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/file_handles.h"
#include "platform/replace_file.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "platform/winapi.h"

struct FileObject {
    int fd;                    // -1 for bytes in memory
    std::vector<BYTE> bytes;   // what a memory handle reads
    size_t position = 0;
    std::string temporary = {};  // a replacing handle: the file being written...
    std::string target = {};     // ...and the name it replaces when finished
    mode_t finalMode = 0;        // ...and the mode it takes just before
};

namespace {
std::string pathOf(const WCHAR* name) { return toUtf8(name ? std::wstring(name) : std::wstring()); }

// Only regular files are read: a folder, a FIFO or a device is refused at once. The open itself
// never waits (O_NONBLOCK), so a FIFO without a writer cannot hang the program.
bool refusedForReading(int fd, DWORD access) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return true;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return true;
    }
    if (!(access & GENERIC_WRITE) && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return true;
    }
    return false;
}

int flushesMade = 0;
int namesOpened = 0;
int flushesBeforeFailure = -1;  // -1: flushes never fail on purpose

// fsync with the test hooks. A file that has nothing on a disk to flush (a pipe, a device, a
// file system that cannot sync folders) counts as flushed.
bool flushDescriptor(int fd) {
    if (flushesBeforeFailure == 0) {
        flushesBeforeFailure = -1;
        errno = EIO;
        return false;
    }
    if (flushesBeforeFailure > 0) --flushesBeforeFailure;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return false;
    ++flushesMade;
    return true;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is on the disk only once the folder that holds the name is. A folder that cannot be
// opened for it (readable by nobody) is left to the system.
bool flushFolderOf(const std::string& path) {
    int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES;
    bool flushed = flushDescriptor(fd);
    int reason = errno;
    ::close(fd);
    errno = reason;
    return flushed;
}
}  // namespace

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    ++namesOpened;
    int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (creation == CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
    int fd = ::open(pathOf(name).c_str(), mode | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (refusedForReading(fd, access)) {
        int reason = errno;
        ::close(fd);
        errno = reason;
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return new FileObject{fd, {}, 0};
}

HANDLE openMemoryFile(std::vector<BYTE> bytes) { return new FileObject{-1, std::move(bytes), 0}; }

HANDLE openStandardOutput() {
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? INVALID_HANDLE_VALUE : new FileObject{fd, {}, 0};
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
    if (read) *read = 0;
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
    if (file->fd < 0) {
        size_t count = std::min<size_t>(toRead, file->bytes.size() - file->position);
        std::memcpy(buffer, file->bytes.data() + file->position, count);
        file->position += count;
        if (read) *read = static_cast<DWORD>(count);
        return TRUE;
    }
    DWORD total = 0;
    while (total < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + total, toRead - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FALSE;
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (read) *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
    if (written) *written = 0;
    if (file == nullptr || file == INVALID_HANDLE_VALUE || file->fd < 0) return FALSE;
    DWORD total = 0;
    while (total < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + total, toWrite - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<DWORD>(n);
    }
    if (written) *written = total;
    return total == toWrite ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
    int result = file->fd < 0 ? 0 : ::close(file->fd);
    delete file;
    return result == 0 ? TRUE : FALSE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return INVALID_SET_FILE_POINTER;
    int64_t move = distanceHigh ? int64_t(uint64_t(uint32_t(*distanceHigh)) << 32 | uint32_t(distance)) : distance;
    int64_t target;
    if (file->fd < 0) {
        int64_t origin = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? int64_t(file->position)
                                                                           : int64_t(file->bytes.size());
        target = origin + move;
        if (target < 0) {
            errno = EINVAL;
            return INVALID_SET_FILE_POINTER;
        }
        file->position = size_t(std::min<int64_t>(target, int64_t(file->bytes.size())));
    } else {
        int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
        target = ::lseek(file->fd, off_t(move), whence);
        if (target < 0) return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = LONG(uint64_t(target) >> 32);
    return DWORD(uint64_t(target));
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
    uint64_t size = 0;
    if (file != nullptr && file != INVALID_HANDLE_VALUE) {
        struct stat info {};
        if (file->fd < 0) size = file->bytes.size();
        else if (::fstat(file->fd, &info) == 0) size = uint64_t(info.st_size);
    }
    if (sizeHigh) *sizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL DeleteFileW(const WCHAR* name) {
    return name && ::unlink(pathOf(name).c_str()) == 0 ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || file->fd < 0) return FALSE;
    return flushDescriptor(file->fd) ? TRUE : FALSE;
}

int diskFlushes() { return flushesMade; }
int fileNamesOpened() { return namesOpened; }
void failFlushAfter(int successfulFlushes) { flushesBeforeFailure = successfulFlushes; }

// ---- Replacing a file -------------------------------------------------------------------------

namespace {

// The temporary being written, for a signal handler to remove: the name is complete whenever
// `temporaryKnown` is set.
char temporaryInProgress[PATH_MAX + 1];
volatile sig_atomic_t temporaryKnown = 0;
void (*temporaryListener)(const char*) = nullptr;

// Where writing `path` really lands: a symbolic link is followed, link by link, to the file it
// leads to, which may not exist yet. Gives up (ELOOP) on a circle of links.
bool finalTarget(std::string path, std::string& target) {
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = path;
            return true;
        }
        std::string next(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
        if (length < 0) return false;
        next.resize(size_t(length));
        path = next.empty() || next[0] == '/' || path.find('/') == std::string::npos ? next : folderOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// Creates a file of a fresh name ".OWN.XXXXXX" beside `target` that cannot be anything that was
// there before (O_EXCL). It is made readable and writable by this user alone, so that nobody else
// can open it and read the new contents while they are written; it takes its final mode just
// before it takes the name.
int createTemporaryBeside(const std::string& target, std::string& temporary) {
    static std::mt19937_64 random(std::random_device{}() ^ (uint64_t(::getpid()) << 32) ^
                                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // The own name is cut short so that the temporary's name fits where the target's fits.
    std::string own = target.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".";
        for (int k = 0; k < 6; ++k) suffix += LETTERS[random() % (sizeof LETTERS - 1)];
        temporary = folder + "." + own + suffix;
        if (temporary.size() > PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The replaced file's owner and group where the system lets this process give them (a file of
// another user's that this user may write keeps this user as owner).
void takeOwnerOf(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0) {
        // Not allowed: the temporary keeps this user's owner and group.
    }
}

// The mode every new file of this process gets: 0666 less the umask. The umask is read from the
// system's status of the process where it is given, since setting it to learn it is not safe
// beside other threads. The browser's in-memory file system keeps a umask that it never applies
// (0777): a new file there is 0666.
mode_t newFileMode() {
#ifdef __EMSCRIPTEN__
    return 0666;
#else
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return 0666 & ~mode_t(mask);
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
#endif
}

// Why an existing `target` may not be replaced: only a regular file is (a device, a FIFO or a
// socket would lose what it is), and only one this user may write, as copying onto it would be
// judged. 0 when it may.
int refusalToReplace(const std::string& target, const struct stat& old) {
    if (S_ISDIR(old.st_mode)) return EISDIR;
    if (!S_ISREG(old.st_mode)) return EINVAL;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

void forgetTemporary() { temporaryKnown = 0; }

// Removed before it is forgotten: a signal in between removes a name that is already gone.
void removeTemporary(const std::string& temporary) {
    ::unlink(temporary.c_str());
    forgetTemporary();
}

}  // namespace

HANDLE beginReplacingFile(const WCHAR* name) {
    if (name == nullptr) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    std::string target;
    if (!finalTarget(pathOf(name), target)) return INVALID_HANDLE_VALUE;
    struct stat old {};
    bool replacing = ::stat(target.c_str(), &old) == 0;
    if (int refusal = replacing ? refusalToReplace(target, old) : 0) {
        errno = refusal;
        return INVALID_HANDLE_VALUE;
    }
    // The new file's mode: the old file's (the set-user and set-group bits are not carried over to a
    // file that may belong to someone else), or a new file's.
    mode_t finalMode = replacing ? old.st_mode & 0777 : newFileMode();
    // No signal comes between the temporary's making and its noting for removeTemporaryInProgress
    // and for the listener, so that whoever answers for it always knows its name.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::string temporary;
    int fd = createTemporaryBeside(target, temporary);
    if (fd >= 0) {
        std::memcpy(temporaryInProgress, temporary.c_str(), temporary.size() + 1);
        temporaryKnown = 1;
        if (temporaryListener) temporaryListener(temporary.c_str());
    }
    int reason = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = reason;
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (replacing) takeOwnerOf(fd, old);
    return new FileObject{fd, {}, 0, temporary, target, finalMode};
}

ReplaceResult finishReplacingFile(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || file->temporary.empty()) {
        errno = EINVAL;
        return REPLACE_FAILED;
    }
    std::string temporary = file->temporary, target = file->target;
    // A mode the file system cannot keep does not fail the save: the file stays private.
    ::fchmod(file->fd, file->finalMode);
    bool flushed = flushDescriptor(file->fd);
    int reason = errno;
    bool closed = CloseHandle(file);
    if (!closed && flushed) reason = errno;
    if (!(flushed && closed) || ::rename(temporary.c_str(), target.c_str()) != 0) {
        if (flushed && closed) reason = errno;
        removeTemporary(temporary);
        errno = reason;
        return REPLACE_FAILED;
    }
    forgetTemporary();
    return flushFolderOf(target) ? REPLACE_DONE : REPLACE_UNCONFIRMED;
}

void abandonReplacingFile(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return;
    std::string temporary = file->temporary;
    int reason = errno;
    CloseHandle(file);
    if (!temporary.empty()) removeTemporary(temporary);
    errno = reason;
}

void removeTemporaryInProgress() {
    if (temporaryKnown) ::unlink(temporaryInProgress);
}

void setTemporaryListener(void (*listener)(const char*)) { temporaryListener = listener; }

DWORD GetFileAttributesW(const WCHAR* name) {
    struct stat info {};
    if (name == nullptr || ::lstat(pathOf(name).c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
