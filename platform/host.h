// What the platform asks of the user interface it runs under. The desktop host shows a real
// window; the scripted host answers from a script and records what was shown.
#pragma once
#include <string>
#include <vector>
#include "platform/resource_types.h"
#include "platform/winapi.h"

struct MenuItem;

struct Menu {
    std::vector<MenuItem> items;
};
struct MenuItem {
    std::wstring text;
    UINT id = 0;
    UINT flags = 0;  // MF_GRAYED, MF_SEPARATOR, MF_POPUP
    Menu* popup = nullptr;  // owned by the item's menu when MF_POPUP
};

// One button of the menu bar, as its description resource gives it.
struct MenuBarButton {
    int image;  // index in the button strip, or -1 for a text button
    UINT command;
    std::wstring label;  // text buttons only
    Menu* dropDown;      // text buttons only: the sub-menu they open
};

struct MenuBarInfo {
    std::vector<MenuBarButton> buttons;
    HBITMAP strip;  // the button images, 16 x 16 each, side by side (the menu bar owns it)
    COLORREF background;
};

enum class CursorShape { None, Arrow, Wait };
enum class FileDialogKind { Open, Save };

class Host {
public:
    virtual ~Host() = default;

    // Waits until input has been posted to the main window (PostMessageW). Returns false when no
    // input will ever come again; the message loop then ends as if Exit had been chosen.
    virtual bool waitForInput() = 0;
    // Part of the surface changed; the host shows it when it can.
    virtual void surfaceChanged(const RECT& area) = 0;

    // Modal user interface. While one is open the host may call platformPaintPending() to keep
    // the window painted.
    virtual int messageBox(const std::wstring& text, const std::wstring& caption, UINT type) = 0;
    // Returns IDOK or IDCANCEL: how the user closed the dialog.
    virtual int dialog(const DialogTemplate& dialog) = 0;
    // Returns the chosen command, or 0 when the menu was dismissed. `position` is in screen
    // coordinates; `exclude` is the window's client rectangle in screen coordinates.
    virtual UINT popupMenu(const Menu& menu, POINT position, RECT exclude) = 0;
    // `filters` are pairs of (label, patterns separated by ';'); patterns match in any letter case.
    // `chosen` comes in as the name to suggest ("" for none). Fills `chosen` and `filterIndex`
    // (1-based) and returns true, or returns false when cancelled.
    virtual bool fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters,
                            std::wstring& chosen, DWORD& filterIndex) = 0;

    // Long work reports `percent` done. A host shows a progress window with `text` and Cancel
    // once the work has taken about half a second, and returns false once the user cancelled.
    // progressEnded closes it and says whether one was shown. A host without one never cancels.
    virtual bool progress(const std::wstring& text, int percent) {
        (void)text, (void)percent;
        return true;
    }
    virtual bool progressEnded() { return false; }

    virtual void cursorChanged(CursorShape shape) = 0;
    virtual void sleep(DWORD milliseconds) = 0;

    virtual void menuBarCreated(const MenuBarInfo& info) = 0;
    virtual void menuBarShown(bool shown) = 0;
    virtual void menuChanged(const Menu& menu) = 0;
    virtual void windowShown(bool shown) = 0;
    // SHFullScreen's flags; MoveWindow's rectangle.
    virtual void fullScreen(DWORD state) = 0;
    virtual void windowMoved(const RECT& rect) = 0;
    // The window's caption, set by SetWindowTextW. A host without a title bar ignores it.
    virtual void titleChanged(const std::wstring& title) { (void)title; }
};

// The host everything is delivered to; null means no user interface at all (batch work):
// message boxes and dialogs are then answered OK, pop-ups dismissed, file dialogs cancelled.
void setHost(Host* host);
Host* currentHost();

// The 240 x 320 client surface, blue-green-red, top row first, 720 bytes a row.
constexpr int SURFACE_WIDTH = 240;
constexpr int SURFACE_HEIGHT = 320;
const uint8_t* surfacePixels();

// Runs WM_PAINT now when the window has an update region (for hosts inside modal UI).
void platformPaintPending();

// Frees the window and menu-bar records and forgets the queue, class and surface, so that a new
// run can start in this process. Handles from the run before are no longer valid.
void platformReset();

// The program's one top-level window, or null before it exists.
HWND platformMainWindow();

// Files dropped on the window: posts WM_DROPFILES carrying their names. False when there is no
// window to take them.
bool platformDropFiles(const std::vector<std::wstring>& names);

// The program's way out of full-screen view (the first step a tap takes), for the host's keys
// (F11, Escape) while the window is full screen. Null until the program sets one.
using LeaveFullScreenProc = void (*)(HWND window);
void setLeaveFullScreenProc(LeaveFullScreenProc proc);
LeaveFullScreenProc leaveFullScreenProc();

// `name` inside the user's runtime folder, where the program keeps what marks the one running
// copy: its lock, and the socket a second start hands its photo to. The folder is
// XDG_RUNTIME_DIR, else $TMPDIR/zenvari-UID (made when missing; TMPDIR defaults to /tmp), each
// only when runtimeFolderIsPrivate; else a fresh private folder of this process, where no other
// copy can be found. Empty when not even that can be made (the program then runs unguarded).
std::string platformRuntimePath(const std::string& name);
// Whether `folder` is itself a folder (not a link to one) owned by this user, closed to others.
bool runtimeFolderIsPrivate(const std::string& folder);

// Takes the lock that marks the one running copy of window class `className`, as creating the
// window would, so that a copy can start listening for hand-overs before its window exists.
// False when another process holds it. Kept until platformReset or the end of the process.
bool platformTakeInstanceLock(const std::wstring& className);

// Where the window lies on the screen (for mapping client positions).
POINT windowScreenOrigin();
