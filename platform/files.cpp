// Files over POSIX descriptors: one handle reads or writes sequentially.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "platform/winapi.h"

struct FileObject {
    int fd;
};

namespace {
std::string pathOf(const WCHAR* name) { return toUtf8(name ? std::wstring(name) : std::wstring()); }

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
    int fd = ::open(pathOf(name).c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return new FileObject{fd};
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
    if (read) *read = 0;
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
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
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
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
    int result = ::close(file->fd);
    delete file;
    return result == 0 ? TRUE : FALSE;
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
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
    return flushDescriptor(file->fd) ? TRUE : FALSE;
}

int diskFlushes() { return flushesMade; }
void failNextFlush() { flushFails = true; }
