#include "shell/startup.h"
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "files/open_save.h"
#include "platform/resource_types.h"
#include "resources/resources.h"
#include "shell/paint.h"

namespace {

constexpr WCHAR WINDOW_CAPTION[] = L"Zenvari";
constexpr int START_SCREEN_HEIGHT = 300;  // start screens leave the bottom 20 rows alone

// One start screen, squeezed from 240 x 320 into 240 x 300 at the top of the window.
void drawStartScreen(HWND window, UINT bitmapId) {
    RECT area = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    InvalidateRect(window, &area, TRUE);
    GetClientRect(window, &area);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBITMAP picture = LoadBitmapW(appInstance, MAKEINTRESOURCEW(bitmapId));
    HDC memory = CreateCompatibleDC(dc);
    SelectObject(memory, picture);
    StretchBlt(dc, 0, 0, FRAME_WIDTH, START_SCREEN_HEIGHT, memory, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, SRCCOPY);
    EndPaint(window, &paint);
    DeleteObject(picture);
    DeleteDC(memory);
}

bool registerWindowClass(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_NOCLOSE;
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassW(&windowClass) != FALSE;
}

// About and Help: before a picture is open the idle background is painted around the dialog.
void showInformationDialog(HWND window, const WCHAR* name) {
    if (pictureLoaded) {
        runDialog(window, name);
        return;
    }
    paintIdleBackground(window);
    paintIdleBackground(window);
    runDialog(window, name);
    paintIdleBackground(window);
    paintIdleBackground(window);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR* commandLine, int showCommand) {
    // A picture named on the command line is what the user asked to see: it is shown at once,
    // without the start screens first.
    bool pictureGiven = commandLine != nullptr && *commandLine != 0;
    HWND window = createMainWindow(instance, showCommand, !pictureGiven);
    if (window == nullptr) return 16;
    if (pictureGiven) openGivenPicture(window, commandLine);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

HWND createMainWindow(HINSTANCE instance, int showCommand, bool startScreens) {
    appInstance = instance;
    mainWindow = FindWindowW(WINDOW_CLASS, nullptr);
    if (mainWindow != nullptr) return nullptr;  // another instance runs; it is not disturbed
    if (!registerWindowClass(instance)) return nullptr;
    mainWindow = CreateWindowExW(WS_EX_NODRAG, WINDOW_CLASS, WINDOW_CAPTION, WS_VISIBLE, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!IsWindow(mainWindow)) return nullptr;
    if (startScreens) SendMessageW(mainWindow, WM_CLOSE, 0, 0);
    CommandBar_Show(menuBar, TRUE);
    ShowWindow(mainWindow, showCommand);
    return mainWindow;
}

HWND createMenuBar(HWND window) {
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = window;
    info.dwFlags = SHCMBF_HIDESIPBUTTON | SHCMBF_COLORBK;
    info.nToolBarId = IDR_MENU_BAR;
    info.hInstRes = appInstance;
    info.nBmpId = IDB_BUTTON_STRIP;
    info.cBmpImages = 3;
    info.clrBk = 0xFFFFFF;
    if (!SHCreateMenuBar(&info)) {
        MessageBoxW(window, L"", L"", MB_OK);
        return nullptr;
    }
    return info.hwndMB;
}

LRESULT onCreate(HWND window, UINT, WPARAM, LPARAM) {
    InitCommonControls();
    menuBar = createMenuBar(window);
    CommandBar_Show(menuBar, FALSE);  // hidden while the start screens play
    return 0;
}

LRESULT showStartScreens(HWND window, UINT, WPARAM, LPARAM) {
    drawStartScreen(window, IDB_START_FIRST);
    SHFullScreen(window, SHFS_HIDESIPBUTTON);
    Sleep(1000);
    drawStartScreen(window, IDB_START_SECOND);
    Sleep(2000);
    drawStartScreen(window, IDB_START_THIRD);
    Sleep(2000);
    drawStartScreen(window, IDB_IDLE_BACKGROUND);
    return 0;
}

// Exit (below) frees the same buffers and resultPicture too. Window destruction comes only as the
// process ends (the system closing the program), which releases the rest, and it has always left
// resultPicture alone; it also takes the menu bar down, which Exit leaves to the process's end.
LRESULT onDestroy(HWND, UINT, WPARAM, LPARAM) {
    freePicture(shownPicture);
    freePicture(sourcePicture);
    DestroyWindow(menuBar);
    PostQuitMessage(0);
    return 0;
}

LRESULT onExitCommand(HWND, UINT, LPARAM, UINT) {
    freePicture(shownPicture);
    freePicture(sourcePicture);
    freePicture(resultPicture);
    PostQuitMessage(0);
    return 0;
}

LRESULT onAboutCommand(HWND window, UINT, LPARAM, UINT) {
    showInformationDialog(window, L"ABOUT");
    return 0;
}

LRESULT onHelpCommand(HWND window, UINT, LPARAM, UINT) {
    showInformationDialog(window, L"HELP_ZENVA");
    return 0;
}

BOOL simpleDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) return FALSE;
    WORD button = LOWORD(wParam);
    if (button != IDOK && button != IDCANCEL) return FALSE;
    EndDialog(dialog, 0);
    return TRUE;
}

void runDialog(HWND window, const WCHAR* name) {
    HRSRC found = FindResourceW(appInstance, name, RT_DIALOG);
    auto* dialog = static_cast<const DialogTemplate*>(LoadResource(appInstance, found));
    DialogBoxIndirectParamW(appInstance, dialog, window, simpleDialogProc, 0);
}
