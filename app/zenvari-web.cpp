// The program in a web page: the engine under the browser host. The page (platform/web/page)
// loads it; it runs until Exit.
#include <string>
#include "core/full_size_recipe.h"
#include "files/format_table.h"
#include "platform/text.h"
#include "platform/web/web_host.h"
#include "resources/resources.h"
#include "shell/startup.h"
#include "shell/stylus.h"

// For the page: the files the program may read again (Save Full Size), one a line, so that the
// page keeps them in its file system while it drops older ones.
extern "C" const char* zenvariFilesInUse() {
    static std::string names;
    const FullSizeRecipe& recipe = shownFullSizeRecipe();
    names = toUtf8(recipe.photoName) + "\n" + toUtf8(recipe.secondName);
    return names.c_str();
}

int main() {
    // With the second module beside it (ZENVARI_WEB_FORMATS) the page reads every format.
    WebHost host(acceptList(ZENVARI_WEB_FORMATS != 0));
    setHost(&host);
    setLeaveFullScreenProc(leaveFullScreen);  // Escape, F11 and the browser leaving full screen
    int code = WinMain(&programResources, nullptr, L"", SW_SHOWNORMAL);
    setHost(nullptr);
    webProgramEnded();
    return code;
}
