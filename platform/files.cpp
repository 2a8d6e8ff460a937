// Files over POSIX descriptors: one handle reads or writes sequentially. A handle may also read
// bytes already in memory (standard input, read whole) or write to standard output.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/file_handles.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "platform/winapi.h"

struct FileObject {
    int fd;                    // -1 for bytes in memory
    std::vector<BYTE> bytes;   // what a memory handle reads
    size_t position = 0;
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
bool flushFails = false;

// fsync with the test hooks. A file that has nothing on a disk to flush (a pipe, a device, a
// file system that cannot sync folders) counts as flushed.
bool flushDescriptor(int fd) {
    if (flushFails) {
        flushFails = false;
        errno = EIO;
        return false;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return false;
    ++flushesMade;
    return true;
}

// A rename is on the disk only once the folder that holds the name is. A folder that cannot be
// opened for it (readable by nobody) is left to the system.
BOOL flushFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? TRUE : FALSE;
    bool flushed = flushDescriptor(fd);
    ::close(fd);
    return flushed ? TRUE : FALSE;
}
}  // namespace

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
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

BOOL MoveFileExW(const WCHAR* from, const WCHAR* to, DWORD flags) {
    if (!from || !to) return FALSE;
    std::string target = pathOf(to);
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::access(target.c_str(), F_OK) == 0) return FALSE;
    if (std::rename(pathOf(from).c_str(), target.c_str()) != 0) return FALSE;
    return (flags & MOVEFILE_WRITE_THROUGH) ? flushFolderOf(target) : TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || file->fd < 0) return FALSE;
    return flushDescriptor(file->fd) ? TRUE : FALSE;
}

int diskFlushes() { return flushesMade; }
void failNextFlush() { flushFails = true; }
