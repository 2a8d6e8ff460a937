// The desktop program: the engine under the Qt host. `zenvari PHOTO` shows PHOTO at once. While
// a copy runs, a second start hands its photo to that copy, which comes to the front and opens
// it, and ends with 16 without a window of its own.
//
// Running out of memory anywhere ends in the "Low Memory" box: a failed operator new through
// the new handler, a std::bad_alloc thrown otherwise (the toolkit's containers) through the
// catches below, or, when it meets a frame that cannot pass it on, through the terminate handler.
#include <new>
#include <QApplication>
#include "core/memory.h"
#include "platform/qt/hand_over.h"
#include "platform/qt/qt_host.h"
#include "platform/text.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/stylus.h"

namespace {

int runProgram(int argc, char** argv) {
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("Zenvari"));
    QApplication::setDesktopFileName(QStringLiteral("zenvari"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window is the Exit command
    QByteArray photoName = argc > 1 ? QByteArray(argv[1]) : QByteArray();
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
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc&) {
        exitLowMemory();  // before any window: said on standard error
    }
}
