// Start-up, the main window and its menu bar, the start screens, shutdown and the dialogs.
#pragma once
#include "platform/winapi.h"

// The main window's class: the name by which a second instance finds the first.
inline constexpr WCHAR WINDOW_CLASS[] = L"ZenVari";

// Returns 16 when another instance runs or the window cannot be made, else the quit code. A
// command line names a picture to open, as Open would; the start screens are then not played.
int WinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* commandLine, int showCommand);
// Plays the start screens (a close request to the new window) unless `startScreens` is false.
HWND createMainWindow(HINSTANCE instance, int showCommand, bool startScreens = true);
HWND createMenuBar(HWND window);

LRESULT onCreate(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT showStartScreens(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT onExitCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT onAboutCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT onHelpCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);

BOOL simpleDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void runDialog(HWND window, const WCHAR* name);
