// The runtime folder that holds the instance lock and the hand-over socket: only a real folder of
// this user, closed to everyone else, is used; anything else gives a private folder of the
// process's own. The tests run as root, so that a folder can be given to another user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include "platform/host.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t SOMEONE_ELSE = 12345;

// Sets or unsets an environment variable for the life of the object, then puts it back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A temporary folder of the test's own, standing for /tmp.
class RuntimeFolder : public ::testing::Test {
protected:
    std::string base;
    std::string fallback;  // the shared fallback folder's name inside `base`

    void SetUp() override {
        char name[] = "/tmp/zenvari-runtime-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        base = name;
        fallback = base + "/zenvari-" + std::to_string(getuid());
    }
    void TearDown() override { fs::remove_all(base); }

    // A folder owned by `owner` with `mode`; false when it cannot be given to that owner.
    static bool makeFolder(const std::string& path, uid_t owner, mode_t mode) {
        return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), owner, getgid()) == 0 &&
               chmod(path.c_str(), mode) == 0;
    }
};

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

struct FolderCase {
    const char* name;
    // Puts something at the fallback's place (or not); false when the machine does not allow it.
    std::function<bool(const std::string& fallback, const std::string& base)> prepare;
    bool used;  // whether the fallback is then the runtime folder
};

bool nothing(const std::string&, const std::string&) { return true; }

const FolderCase FALLBACK_CASES[] = {
    {"missing: made private", nothing, true},
    {"private folder of this user", [](const std::string& f, const std::string&) { return mkdir(f.c_str(), 0700) == 0; }, true},
    {"another user's open folder",
     [](const std::string& f, const std::string&) {
         return mkdir(f.c_str(), 0700) == 0 && chown(f.c_str(), SOMEONE_ELSE, SOMEONE_ELSE) == 0 && chmod(f.c_str(), 0777) == 0;
     },
     false},
    {"another user's closed folder",
     [](const std::string& f, const std::string&) { return mkdir(f.c_str(), 0700) == 0 && chown(f.c_str(), SOMEONE_ELSE, SOMEONE_ELSE) == 0; },
     false},
    {"this user's folder open to others", [](const std::string& f, const std::string&) { return mkdir(f.c_str(), 0700) == 0 && chmod(f.c_str(), 0777) == 0; }, false},
    {"this user's folder others may read", [](const std::string& f, const std::string&) { return mkdir(f.c_str(), 0700) == 0 && chmod(f.c_str(), 0750) == 0; }, false},
    {"a link to a private folder of this user",
     [](const std::string& f, const std::string& b) { return mkdir((b + "/real").c_str(), 0700) == 0 && symlink((b + "/real").c_str(), f.c_str()) == 0; },
     false},
    {"a file", [](const std::string& f, const std::string&) { return bool(std::ofstream(f)); }, false},
};

// Without XDG_RUNTIME_DIR, $TMPDIR/zenvari-UID is the folder only when it is this user's own and
// closed; else the runtime folder is a private one of its own, elsewhere, and it stays the same
// for the whole run (the lock and the socket must be found together).
TEST_F(RuntimeFolder, TheFallbackFolderIsUsedOnlyWhenItIsThisUsersOwnAndClosed) {
    for (const FolderCase& c : FALLBACK_CASES) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fallback);
        fs::remove_all(base + "/real");
        if (!c.prepare(fallback, base)) {
            ADD_FAILURE() << "cannot prepare (the tests run as root to give a folder away)";
            continue;
        }
        struct stat before{};
        bool existed = lstat(fallback.c_str(), &before) == 0;
        ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
        ScopedVariable temporary("TMPDIR", base);
        std::string lock = platformRuntimePath("zenvari-ZenVari.lock");
        std::string socket = platformRuntimePath("zenvari.socket");
        std::string folder = folderOf(lock);
        EXPECT_EQ(folderOf(socket), folder);
        EXPECT_EQ(folder == fallback, c.used) << folder;
        EXPECT_EQ(fs::path(lock).filename(), "zenvari-ZenVari.lock");
        EXPECT_TRUE(runtimeFolderIsPrivate(folder)) << folder;
        EXPECT_EQ(folder.rfind(fallback + "/", 0), std::string::npos) << "inside what it stood in for: " << folder;
        EXPECT_EQ(folder.rfind(base + "/real", 0), std::string::npos) << "behind the link: " << folder;
        if (existed) {  // whatever was there is left as it was
            struct stat after{};
            ASSERT_EQ(lstat(fallback.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        if (!c.used) {
            EXPECT_EQ(folderOf(platformRuntimePath("again")), folder);
        }
    }
}

// XDG_RUNTIME_DIR is taken only when it names this user's own closed folder; else the fallback
// (here missing, so made private) is used.
TEST_F(RuntimeFolder, XdgRuntimeDirIsTakenOnlyWhenItIsThisUsersOwnAndClosed) {
    std::string own = base + "/own", foreign = base + "/foreign", open = base + "/open", link = base + "/link";
    ASSERT_TRUE(makeFolder(own, geteuid(), 0700));
    ASSERT_TRUE(makeFolder(foreign, SOMEONE_ELSE, 0777)) << "the tests run as root to give a folder away";
    ASSERT_TRUE(makeFolder(open, geteuid(), 0777));
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    const struct {
        std::string runtime;
        std::string expected;
    } cases[] = {{own, own}, {foreign, fallback}, {open, fallback}, {link, fallback}, {"relative", fallback},
                 {base + "/missing", fallback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedVariable temporary("TMPDIR", base);
        EXPECT_EQ(folderOf(platformRuntimePath("zenvari.socket")), c.expected);
    }
    EXPECT_FALSE(fs::exists(base + "/missing"));
}

}  // namespace
