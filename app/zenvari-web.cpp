// The program in a web page: the engine under the browser host. The page (platform/web/page)
// loads it; it runs until Exit.
#include "files/format_table.h"
#include "platform/web/web_host.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/stylus.h"

int main() {
    WebHost host(acceptList());
    setHost(&host);
    setLeaveFullScreenProc(leaveFullScreen);  // Escape, F11 and the browser leaving full screen
    int code = WinMain(&programResources, nullptr, L"", SW_SHOWNORMAL);
    setHost(nullptr);
    webProgramEnded();
    return code;
}
