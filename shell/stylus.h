// The stylus, full-screen view and pop-up menus, and the Twichy pinch mode with its Apply.
#pragma once
#include "platform/winapi.h"

// WM_LBUTTONDOWN and WM_LBUTTONUP: the tap is kept in lastTap, full-screen view ends, and each
// mode that is on opens its pop-up menu (down: pinch, Facetoy, placement; up: Facetoy, pinch,
// placement).
LRESULT onStylusDown(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT onStylusUp(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Full screen (command 40009): the picture at full size in a 240 x 320 window at the screen's
// corner, with the task bar, the input-panel button and the menu bar hidden. Nothing happens
// before a picture is open.
LRESULT enterFullScreen(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// Shows the task bar, the input-panel button and the menu bar again when fullScreenOn is set;
// the window keeps its full-screen place and size. Does nothing otherwise.
void leaveFullScreen(HWND window);

// Where most pop-up menus open, in client coordinates.
constexpr POINT POPUP_AT_MIDDLE = {120, 160};

// Opens the first pop-up of menu resource `menuId` with its top-left corner at client position
// (x, y). A choice arrives as an ordinary WM_COMMAND after the caller has returned; a dismissed
// menu posts nothing.
void showPopupMenu(HWND window, UINT menuId, int x, int y);

// Twichy (command 40045): the opened picture, the help dialog, then the marker at (100, 150)
// waiting for taps.
LRESULT startPinchMode(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// Apply (command 410): pinches the picture around the last tap in pinch mode, otherwise burns
// the Facetoy overlay in.
LRESULT applyCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);

// The picture work of Apply in pinch mode, shared with the batch tool: the pinch around
// (tapX, tapY) from sourcePicture into shownPicture, the result kept in resultPicture.
void pinchPicture(int tapX, int tapY);
