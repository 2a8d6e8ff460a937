// Modal user interface: message boxes, dialogs, pop-up menus and file dialogs. Each is the
// host's; the window is painted up to date before it opens and repainted after it closes.
#include <cwchar>
#include "platform/platform_internal.h"

namespace {

// Searches depth first. An item that opens a sub-menu never matches by its own id, only through
// the items below it.
const MenuItem* findItem(const Menu& menu, UINT id) {
    for (const MenuItem& item : menu.items) {
        if (item.popup != nullptr) {
            if (const MenuItem* found = findItem(*item.popup, id)) return found;
        } else if (item.id == id && !(item.flags & MF_SEPARATOR)) {
            return &item;
        }
    }
    return nullptr;
}

// The filter is a run of null-terminated strings closed by an empty one, so "A\0*.a\0\0" gives two
// parts. The extra 1 steps over each terminator; a null filter gives an empty list.
std::vector<std::wstring> splitFilter(const WCHAR* filter) {
    std::vector<std::wstring> parts;
    while (filter != nullptr && *filter != 0) {
        parts.emplace_back(filter);
        filter += parts.back().size() + 1;
    }
    return parts;
}

BOOL runFileDialog(FileDialogKind kind, OPENFILENAMEW* dialog) {
    if (dialog == nullptr || dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) return FALSE;
    dialog->lpstrFile[dialog->nMaxFile - 1] = 0;  // the suggested name ends inside the buffer
    Host* host = currentHost();
    if (host == nullptr) return FALSE;
    platformPaintPending();
    std::wstring chosen = dialog->lpstrFile;
    DWORD filterIndex = 1;
    bool accepted = host->fileDialog(kind, splitFilter(dialog->lpstrFilter), chosen, filterIndex);
    repaintAfterModal();
    // The terminator needs room too: a buffer of 260 takes at most 259 characters. A longer name
    // counts as cancelled instead of being cut short.
    if (!accepted || chosen.empty() || chosen.size() >= dialog->nMaxFile) return FALSE;
    std::wmemcpy(dialog->lpstrFile, chosen.c_str(), chosen.size() + 1);
    dialog->nFilterIndex = filterIndex;
    return TRUE;
}

}  // namespace

int MessageBoxW(HWND, const WCHAR* text, const WCHAR* caption, UINT type) {
    Host* host = currentHost();
    if (host == nullptr) return IDOK;
    platformPaintPending();
    int answer = host->messageBox(text ? text : L"", caption ? caption : L"", type);
    repaintAfterModal();
    return answer;
}

// A local Window stands in as the dialog's handle. The procedure gets WM_INITDIALOG, then a
// WM_COMMAND for each button until it calls EndDialog; if it does so during WM_INITDIALOG, the
// host is never asked.
INT_PTR DialogBoxIndirectParamW(HINSTANCE, const DialogTemplate* dialog, HWND, DLGPROC procedure, LPARAM param) {
    if (dialog == nullptr || procedure == nullptr) return -1;
    Window box;
    procedure(&box, WM_INITDIALOG, 0, param);
    Host* host = currentHost();
    if (host) platformPaintPending();
    // The dialog's caption offers OK; the procedure decides whether that ends the dialog.
    for (int asked = 0; !box.dialogEnded && asked < 1000; ++asked) {
        // Without a host OK is answered at once, so the limit of 1000 rounds keeps a procedure
        // that never ends its dialog from looping forever.
        int button = host ? host->dialog(*dialog) : IDOK;
        procedure(&box, WM_COMMAND, static_cast<WPARAM>(button), 0);
    }
    repaintAfterModal();
    return box.dialogResult;
}

// Only records the result; DialogBoxIndirectParamW notices once the procedure has returned.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (dialog == nullptr) return FALSE;
    dialog->dialogEnded = true;
    dialog->dialogResult = result;
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params) {
    if (menu == nullptr) return FALSE;
    UINT chosen = 0;
    if (Host* host = currentHost()) {
        platformPaintPending();
        POINT origin = windowScreenOrigin();
        RECT exclude = params ? params->rcExclude : RECT{0, 0, 0, 0};
        // `rcExclude` arrives in client coordinates and is shifted to the screen, while x and y
        // are passed on as they are.
        exclude = {exclude.left + origin.x, exclude.top + origin.y, exclude.right + origin.x,
                   exclude.bottom + origin.y};
        chosen = host->popupMenu(*menu, {x, y}, exclude);
        repaintAfterModal();
    }
    // The host's answer is looked up again, so an unknown or greyed command counts as a dismissed
    // menu.
    const MenuItem* item = chosen ? findItem(*menu, chosen) : nullptr;
    if (item == nullptr || (item->flags & MF_GRAYED)) return FALSE;
    // With TPM_RETURNCMD the command is the return value and nothing is posted; otherwise the
    // owner gets it as a WM_COMMAND message.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    PostMessageW(owner, WM_COMMAND, chosen, 0);
    return TRUE;
}

// TRUE means carry on, which is also the answer without a host; FALSE means the user cancelled.
BOOL ReportProgress(HWND, const WCHAR* text, int percent) {
    Host* host = currentHost();
    if (host == nullptr) return TRUE;
    platformPaintPending();
    return host->progress(text ? text : L"", percent) ? TRUE : FALSE;
}

void EndProgress(HWND) {
    Host* host = currentHost();
    // Repaints only if a progress window was really shown, as short work may finish before one
    // appears.
    if (host != nullptr && host->progressEnded()) repaintAfterModal();
}

BOOL GetOpenFileNameW(OPENFILENAMEW* dialog) { return runFileDialog(FileDialogKind::Open, dialog); }
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) { return runFileDialog(FileDialogKind::Save, dialog); }
