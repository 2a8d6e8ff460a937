// Shell services: the menu bar, full-screen view, the cursor and sleeping.
#include "platform/gdi_internal.h"
#include "platform/platform_internal.h"

// A cursor handle is a pointer to one of these, and the shape is all it carries. The two instances
// below last as long as the program, so a handle kept from SetCursor stays valid.
struct CursorObject {
    CursorShape shape;
};

namespace {

CursorObject arrowCursor{CursorShape::Arrow};
CursorObject waitCursor{CursorShape::Wait};
HCURSOR activeCursor = nullptr;
LeaveFullScreenProc leaveFullScreenBy = nullptr;

// Returns a pointer into the module's own table, not a copy, so it is good only while that
// resource set exists.
const MenuBarResource* findMenuBar(HINSTANCE instance, UINT id) {
    if (instance == nullptr) return nullptr;
    for (size_t i = 0; i < instance->menuBarCount; ++i) {
        if (instance->menuBars[i].id == id) return &instance->menuBars[i];
    }
    return nullptr;
}

// The buffer holds 63 characters and the closing zero, so longer labels are cut. A missing string
// gives an empty label.
std::wstring loadLabel(HINSTANCE instance, UINT id) {
    WCHAR text[64];
    return LoadStringW(instance, id, text, 64) > 0 ? std::wstring(text) : std::wstring();
}

}  // namespace

// Forgets only the active cursor; the leave-full-screen procedure stays registered.
void resetShellState() { activeCursor = nullptr; }

// The description: menu number, button count, then per button the image, command, state,
// style, label string, a word the menu bar does not use, and the drop-down's sub-menu index.
BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (info == nullptr || !IsWindow(info->hwndParent)) return FALSE;
    const MenuBarResource* resource = findMenuBar(info->hInstRes, info->nToolBarId);
    if (resource == nullptr || resource->count < 2) return FALSE;
    const WORD* words = resource->words;
    size_t buttons = words[1];
    // Checked before any button is read: three buttons need 2 + 7 * 3 = 23 words, and a shorter
    // description is refused.
    if (resource->count < 2 + 7 * buttons) return FALSE;
    // The drop-downs below are sub-menus of this menu, so it has to live as long as the bar.
    // ~Window destroys it.
    HMENU menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(words[0]));
    if (menu == nullptr) return FALSE;
    auto* bar = new MenuBarInfo;
    bar->background = (info->dwFlags & SHCMBF_COLORBK) ? info->clrBk : RGB(255, 255, 255);
    bar->strip = LoadBitmapW(info->hInstRes, MAKEINTRESOURCEW(info->nBmpId));
    for (size_t b = 0; b < buttons; ++b) {
        const WORD* w = words + 2 + 7 * b;
        // A text button gets image -1, a label and a drop-down; a picture button keeps its image
        // index and has neither.
        bool textButton = w[0] == I_IMAGENONE;
        bar->buttons.push_back({textButton ? -1 : static_cast<int>(w[0]), w[1],
                                textButton ? loadLabel(info->hInstRes, w[4]) : std::wstring(),
                                textButton ? GetSubMenu(menu, w[6]) : nullptr});
    }
    Window* window = newWindowRecord();
    window->isMenuBar = true;
    window->visible = true;
    window->menuBar = bar;
    window->menuBarMenu = menu;
    info->hwndMB = window;
    if (Host* host = currentHost()) {
        // The host learns the bar's contents before it is told to show them.
        host->menuBarCreated(*bar);
        host->menuBarShown(true);
    }
    return TRUE;
}

// lParam carries a command id. The answer is that button's drop-down handle, or 0 for a picture
// button or an unknown command.
LRESULT menuBarMessage(HWND menuBar, UINT message, WPARAM, LPARAM lParam) {
    if (message != SHCMBM_GETSUBMENU) return 0;
    for (const MenuBarButton& button : menuBar->menuBar->buttons) {
        if (button.command == static_cast<UINT>(lParam)) return reinterpret_cast<LRESULT>(button.dropDown);
    }
    return 0;
}

void destroyMenuBarWindow(HWND menuBar) {
    // A bar that is already hidden is not reported again, so this test must come before the flag
    // is cleared.
    if (menuBar->visible && currentHost()) currentHost()->menuBarShown(false);
    menuBar->alive = false;
    menuBar->visible = false;
    // The window record stays allocated: the program may still hold its handle.
}

// A menu bar's record owns its menu, strip and description. The strip is reached through the
// description, so it goes first.
Window::~Window() {
    if (!isMenuBar) return;
    DestroyMenu(menuBarMenu);
    if (menuBar != nullptr) DeleteObject(menuBar->strip);
    delete menuBar;
}

BOOL CommandBar_Show(HWND menuBar, BOOL show) {
    // IsWindow comes first so that isMenuBar is read only from a live window.
    if (!IsWindow(menuBar) || !menuBar->isMenuBar) return FALSE;
    return ShowWindow(menuBar, show ? SW_SHOW : SW_HIDE);
}

void InitCommonControls() {}

BOOL SHFullScreen(HWND window, DWORD state) {
    if (!IsWindow(window)) return FALSE;
    if (Host* host = currentHost()) host->fullScreen(state);
    return TRUE;
}

void setLeaveFullScreenProc(LeaveFullScreenProc proc) { leaveFullScreenBy = proc; }
LeaveFullScreenProc leaveFullScreenProc() { return leaveFullScreenBy; }

BOOL SHDoneButton(HWND window, DWORD) { return IsWindow(window); }

HCURSOR LoadCursorW(HINSTANCE, const WCHAR* name) {
    // These names are numbers carried in pointers, so they are compared as pointers; reading them
    // as text would follow an invalid address.
    if (name == IDC_WAIT) return &waitCursor;
    if (name == IDC_ARROW) return &arrowCursor;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = activeCursor;
    activeCursor = cursor;
    if (Host* host = currentHost()) host->cursorChanged(cursor ? cursor->shape : CursorShape::None);
    return previous;
}

void Sleep(DWORD milliseconds) {
    // Pending drawing goes to the host first, so what was drawn before the pause is visible during
    // it.
    flushSurfaceChanges();
    if (Host* host = currentHost()) host->sleep(milliseconds);
}
