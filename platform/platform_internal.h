// Window internals shared between the platform's source files.
#pragma once
#include <string>
#include "platform/host.h"

struct Window {
    WNDPROC procedure = nullptr;
    std::wstring caption;
    RECT rect = {0, 0, 0, 0};  // on the screen
    bool alive = true;
    bool visible = false;
    bool isMenuBar = false;
    MenuBarInfo* menuBar = nullptr;  // menu-bar windows only
    HMENU menuBarMenu = nullptr;     // the menu the menu bar's drop-downs come from
    INT_PTR dialogResult = 0;        // dialog windows only
    bool dialogEnded = false;
    ~Window();  // frees a menu bar's buttons, menu and image strip
};

// Every window record the platform made (the window, the menu bar). Records stay allocated while
// the program runs, because it may still hold their handles; platformReset frees them.
Window* newWindowRecord();
void flushSurfaceChanges();
void repaintAfterModal();
LRESULT menuBarMessage(HWND menuBar, UINT message, WPARAM wParam, LPARAM lParam);
void destroyMenuBarWindow(HWND menuBar);
void resetShellState();
