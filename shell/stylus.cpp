#include "shell/stylus.h"
#include "core/effect_command.h"
#include "core/effect_table.h"
#include "core/full_size_recipe.h"
#include "core/state.h"
#include "effects/pinch_warp.h"
#include "resources/resources.h"
#include "shell/facetoy.h"
#include "shell/startup.h"

namespace {

// Where Apply opens while an overlay is placed, in client coordinates.
constexpr POINT APPLY_MENU_AT_PLACEMENT = {180, 50};

void popupAt(HWND window, UINT menuId, POINT at) { showPopupMenu(window, menuId, at.x, at.y); }

void repaintWhole(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

void pinchStep(HWND window) {
    if (!pinchMode) return;
    popupAt(window, IDM_APPLY_POPUP, POPUP_AT_MIDDLE);
    repaintNow(window, FALSE);  // the marker now stands on the tap
}

void facetoyStep(HWND window) {
    if (!facetoyMode) return;
    popupAt(window, IDM_FACETOY_POPUP, POPUP_AT_MIDDLE);
    teethChosen = 0;
    moustacheChosen = 0;
    facetoyMode = 1;
    repaintNow(window, FALSE);
}

void placementStep(HWND window) {
    if (!placementArmed) return;
    overlayView = 1;
    repaintWhole(window);  // the overlay now stands at the tap
    popupAt(window, IDM_APPLY_POPUP, APPLY_MENU_AT_PLACEMENT);
    repaintWhole(window);
}

void takeTap(HWND window, LPARAM lParam) {
    lastTap = {static_cast<LONG>(LOWORD(static_cast<uintptr_t>(lParam))),
               static_cast<LONG>(HIWORD(static_cast<uintptr_t>(lParam)))};
    leaveFullScreen(window);
}

}  // namespace

LRESULT onStylusDown(HWND window, UINT, WPARAM, LPARAM lParam) {
    takeTap(window, lParam);
    pinchStep(window);
    facetoyStep(window);
    placementStep(window);
    return 0;
}

LRESULT onStylusUp(HWND window, UINT, WPARAM, LPARAM lParam) {
    takeTap(window, lParam);
    facetoyStep(window);
    pinchStep(window);
    placementStep(window);
    return 0;
}

LRESULT enterFullScreen(HWND window, UINT, LPARAM, UINT) {
    if (pictureLoaded != 1) return 0;
    zoomLevel = 0;
    zoomActive = 0;
    repaintNow(window, TRUE);
    SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
    MoveWindow(window, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, TRUE);
    ShowWindow(menuBar, SW_HIDE);
    fullScreenOn = 1;
    return 0;
}

void leaveFullScreen(HWND window) {
    if (!fullScreenOn) return;
    SHFullScreen(window, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON);
    ShowWindow(menuBar, SW_SHOW);
    SHDoneButton(window, SHDB_HIDE);
    fullScreenOn = 0;
}

void showPopupMenu(HWND window, UINT menuId, int x, int y) {
    HMENU loaded = LoadMenuW(appInstance, MAKEINTRESOURCEW(menuId));
    HMENU popup = GetSubMenu(loaded, 0);
    TPMPARAMS params{};
    params.cbSize = sizeof params;
    GetClientRect(window, &params.rcExclude);
    POINT at = {x, y};
    ClientToScreen(window, &at);
    TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, window, &params);
    DestroyMenu(loaded);
}

LRESULT startPinchMode(HWND window, UINT, LPARAM, UINT) {
    // The reset ends a pinch mode still on from an earlier Twichy, so that the help dialog shows
    // the plain picture: with the mode on, the paint behind it drew the marker at the last tap,
    // (0, 0) when there had been none, a quarter of it in the corner. The mode starts again below.
    resetViewState();
    copyPicture(*shownPicture, *sourcePicture);
    rememberPhotoShown();
    repaintNow(window, TRUE);
    runDialog(window, L"PINCH_DLG");
    markerAtStart = 1;
    pinchMode = 1;
    repaintNow(window, TRUE);
    return 0;
}

void pinchPicture(int tapX, int tapY) {
    pinchWarp(*sourcePicture, *shownPicture, tapX, tapY);
    copyPicture(*resultPicture, *shownPicture);
}

LRESULT applyCommand(HWND window, UINT, LPARAM, UINT) {
    repaintWhole(window);
    if (!pinchMode) {
        applyMakeUp(window);
        return 0;
    }
    beginLongWork(window);
    pinchMode = 0;
    pinchPicture(lastTap.x, lastTap.y);
    rememberTwichy(effectOfCommand(ID_TWICHY), lastTap.x, lastTap.y);
    repaintNow(window, TRUE);
    SetCursor(nullptr);
    return 0;
}
