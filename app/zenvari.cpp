// The desktop program: the engine under the Qt host. `zenvari PHOTO` shows PHOTO at once. While
// a copy runs, a second start hands its photo to that copy, which comes to the front and opens
// it, and ends with 16 without a window of its own.
#include <QApplication>
#include "platform/qt/hand_over.h"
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
    QByteArray photoName = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (handToRunningCopy(photoName)) return 16;
    std::wstring photo = fromUtf8(photoName.toStdString());
    QtHost host;
    setHost(&host);
    setLeaveFullScreenProc(leaveFullScreen);  // the keys that leave full-screen view
    int code = WinMain(&programResources, nullptr, photo.c_str(), SW_SHOWNORMAL);
    setHost(nullptr);
    return code;
}
