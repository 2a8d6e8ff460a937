// Files over POSIX descriptors: one handle reads or writes sequentially.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/text.h"
#include "platform/winapi.h"

struct FileObject {
    int fd;
};

namespace {
std::string pathOf(const WCHAR* name) { return toUtf8(name ? std::wstring(name) : std::wstring()); }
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
    return std::rename(pathOf(from).c_str(), target.c_str()) == 0 ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return FALSE;
    return ::fsync(file->fd) == 0 ? TRUE : FALSE;
}
