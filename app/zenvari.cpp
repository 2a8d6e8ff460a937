// The desktop program: the engine under the Qt host. `zenvari PHOTO` opens PHOTO once the start
// screens have played.
#include <QApplication>
#include "platform/qt/qt_host.h"
#include "platform/text.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/stylus.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("Zenvari"));
    QApplication::setDesktopFileName(QStringLiteral("zenvari"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window is the Exit command
    std::wstring photo = argc > 1 ? fromUtf8(argv[1]) : std::wstring();
    QtHost host;
    setHost(&host);
    setLeaveFullScreenProc(leaveFullScreen);  // the keys that leave full-screen view
    int code = WinMain(&programResources, nullptr, photo.c_str(), SW_SHOWNORMAL);
    setHost(nullptr);
    return code;
}
