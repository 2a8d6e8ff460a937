// The desktop program: the engine under the Qt host. `zenvari PHOTO` shows PHOTO at once. While
// a copy runs, a second start hands its photo to that copy, which comes to the front and opens
// it, and ends with 16 without a window of its own.
//
// Running out of memory anywhere ends in the "Low Memory" box: a failed operator new through
// the new handler, a std::bad_alloc thrown otherwise (the toolkit's containers) through the
// catches below, or, when it meets a frame that cannot pass it on, through the terminate handler.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <QApplication>
#include "core/memory.h"
#include "files/format_table.h"
#include "platform/qt/hand_over.h"
#include "platform/qt/qt_host.h"
#include "platform/text.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/stylus.h"

namespace {

const char* const USAGE =
    "usage: zenvari [PHOTO]\n"
    "       zenvari --help | --version\n"
    "Photo effects in a 240 x 320 frame. With PHOTO the start screens are skipped and PHOTO shows\n"
    "at once. While a copy runs, starting another brings it to the front and opens PHOTO there.\n"
    "After -- the next argument is the photo even when it starts with '-'.\n"
    "\n"
    "  F10, or Alt+F, Alt+Z, Alt+H  open the File, Zenvari (effects) or Help menu; arrows move,\n"
    "                               Enter chooses, Escape closes\n"
    "  Ctrl+O, Ctrl+S               Open, Save\n"
    "  Ctrl+Shift+S                 Save Full Size: the picture again at the photo's own size\n"
    "  F11                          full-screen view; F11, Escape or a tap leaves it\n"
    "  Ctrl+minus, Ctrl+plus        zoom out, zoom in (Ctrl+= too)\n"
    "  Ctrl+R, Ctrl+Shift+R         turn forward (clockwise), turn backward\n"
    "  Ctrl+Q                       exit\n"
    "\n"
    "  -h, --help                   show this help\n"
    "  --version                    show the name and version\n"
    "The toolkit's own options (-platform, -style ...) are taken as well.\n"
    "Photos it opens, judged by their content: ";

// The README installed with the program, else the one of the source it was built from.
std::string readmePath() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path installed = program.parent_path() / ZENVARI_DOC_FROM_BIN / "README.md";
    if (!error && std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
    return ZENVARI_SOURCE_README;
}

// --help and --version are answered before the toolkit starts, so they need no display; the
// first "--" ends the options.
int answeredOption(int argc, char** argv) {
    for (int k = 1; k < argc && std::strcmp(argv[k], "--") != 0; ++k) {
        if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
            std::fputs(USAGE, stdout);
            std::printf("%s.\n", readableFormatTitles(" or ").c_str());
            std::printf("More in %s and in the manual page zenvari(1).\n", readmePath().c_str());
            return 0;
        }
        if (std::strcmp(argv[k], "--version") == 0) {
            std::puts("zenvari " ZENVARI_VERSION);
            return 0;
        }
    }
    return -1;
}

// The photo named once the toolkit has taken its own options: the first argument that is not
// an option (after "--", the first argument). Any other argument that starts with '-' is a usage
// error, said here and never handed to a running copy.
bool photoArgument(int argc, char** argv, QByteArray& photo) {
    bool onlyFiles = false;
    for (int k = 1; k < argc; ++k) {
        if (!onlyFiles && std::strcmp(argv[k], "--") == 0) {
            onlyFiles = true;
        } else if (!onlyFiles && argv[k][0] == '-') {
            std::fprintf(stderr, "zenvari: unknown option %s (see zenvari --help)\n", argv[k]);
            return false;
        } else if (photo.isEmpty()) {
            photo = QByteArray(argv[k]);
        }
    }
    return true;
}

int runProgram(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("Zenvari"));
    QApplication::setDesktopFileName(QStringLiteral("zenvari"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window is the Exit command
    QByteArray photoName;
    if (!photoArgument(argc, argv, photoName)) return 2;
    // The lock is taken and the socket listened on before the window is made, so that a second
    // start never finds the one without the other for long (it waits for the socket meanwhile).
    if (!becomeRunningCopy(photoName, WINDOW_CLASS)) return 16;
    std::wstring photo = fromUtf8(photoName.toStdString());
    QtHost host;
    setHost(&host);
    int code = 0;
    try {
        host.listenForHandOver();
        setLeaveFullScreenProc(leaveFullScreen);  // the keys that leave full-screen view
        code = WinMain(&programResources, nullptr, photo.c_str(), SW_SHOWNORMAL);
    } catch (const std::bad_alloc&) {
        exitLowMemory();  // while the host is there to show the box
    }
    setHost(nullptr);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    exitLowMemoryOnFailedNew();
    if (int answered = answeredOption(argc, argv); answered >= 0) return answered;
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        exitLowMemory();  // before any window: said on standard error
    }
}
