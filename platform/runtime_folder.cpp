// The user's runtime folder, where the one running copy keeps its lock and its hand-over socket.
// Whoever can write in that folder can take the lock or listen in the running copy's place, so
// a folder is used only when it is a real folder (not a link) of this user that nobody else may
// enter; otherwise the program makes a private folder of its own and runs alone.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/host.h"

namespace {

// The private folder made when no trusted folder exists, kept for the whole run so that the
// lock and the socket stay together; removed at exit by the process that made it.
struct PrivateFolder {
    std::string path;
    pid_t owner = 0;
    ~PrivateFolder() {
        if (!path.empty() && ::getpid() == owner) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};
PrivateFolder privateFolder;

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && dir[0] == '/' ? dir : "/tmp";
}

std::string privateRuntimeFolder() {
    if (!privateFolder.path.empty() && runtimeFolderIsPrivate(privateFolder.path)) return privateFolder.path;
    std::string pattern = temporaryFolder() + "/zenvari-" + std::to_string(::getuid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    privateFolder.path = pattern;
    privateFolder.owner = ::getpid();
    return pattern;
}

std::string chooseRuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && dir[0] == '/' && runtimeFolderIsPrivate(dir)) return dir;
    std::string fallback = temporaryFolder() + "/zenvari-" + std::to_string(::getuid());
    ::mkdir(fallback.c_str(), 0700);  // when it is there already, whose and how is checked next
    if (runtimeFolderIsPrivate(fallback)) return fallback;
    return privateRuntimeFolder();
}

}  // namespace

bool runtimeFolderIsPrivate(const std::string& folder) {
    struct stat info{};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

std::string platformRuntimePath(const std::string& name) {
    std::string folder = chooseRuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + name;
}
