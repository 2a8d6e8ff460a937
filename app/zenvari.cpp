// The desktop program: the engine under the Qt host.
#include <QApplication>
#include "platform/qt/qt_host.h"
#include "resources/resources.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zenvari"));
    QApplication::setQuitOnLastWindowClosed(false);  // closing the window is the Exit command
    QtHost host;
    setHost(&host);
    int code = WinMain(&programResources, nullptr, L"", SW_SHOWNORMAL);
    setHost(nullptr);
    return code;
}
