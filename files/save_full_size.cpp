// "Save Full Size...": the picture on screen made again from the photo at its own size, saved
// under a name from Save's dialog. Only the recipe is read; the frame and the editing state stay
// as they are, so a cancelled or failed save changes nothing the user sees.
#include <string>
#include "core/effect_command.h"
#include "core/full_size.h"
#include "core/full_size_recipe.h"
#include "files/open_save.h"
#include "platform/text.h"

namespace {

const WCHAR PROGRESS_TEXT[] = L"Saving the full-size picture...";

// JPEG at the full-size quality; BMP is exact and takes none.
int fullSizeQuality(SaveFormat format) { return format == SAVE_AS_JPEG ? FULL_SIZE_JPEG_QUALITY : FORMAT_OWN_QUALITY; }

}  // namespace

LRESULT onSaveFullSizeCommand(HWND window, UINT, LPARAM, UINT) {
    WCHAR name[FILE_NAME_LENGTH] = {};
    SaveFormat format = SAVE_AS_JPEG;
    if (!askSaveFileName(window, name, FILE_NAME_LENGTH, format)) return 0;
    beginLongWork(window);
    std::string reason;
    FullSizeResult result = saveFullSize(
        shownFullSizeRecipe(), name, format, fullSizeQuality(format),
        [window](int percent) { return ReportProgress(window, PROGRESS_TEXT, percent) != FALSE; }, reason);
    EndProgress(window);
    SetCursor(nullptr);
    if (result == FULL_SIZE_SAVED) rememberSavedName(name);
    if (result == FULL_SIZE_FAILED) {
        std::wstring text = L"Couldn't save file";
        if (!reason.empty()) text += L": " + fromUtf8(reason);
        showFileMessage(window, text.c_str());
    }
    return 0;
}
