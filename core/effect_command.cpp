/*
 * Each effect run here starts from sourcePicture, so a second effect replaces the first instead of
 * adding to it.
 */
#include "core/effect_command.h"
#include <cstring>
#include "core/state.h"

void resetViewState() {
    pinchMode = 0;
    zoomActive = 0;
    zoomLevel = 0;
    turnState = 0;
    backwardBase = backwardLast = 0;
    forwardBase = forwardLast = 0;
}

void repaintNow(HWND window, int erase) {
    InvalidateRect(window, &repaintRect, erase);
    // Paints at once; an invalidated area alone would wait for the message loop, which cannot run
    // while an effect is working.
    UpdateWindow(window);
}

void beginLongWork(HWND window) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    repaintNow(window, TRUE);
}

void copyPicture(PictureBuffer& to, const PictureBuffer& from) {
    std::memcpy(to.bytes, from.bytes, FRAME_BYTES);
}

void runEffect(EffectProc effect) {
    effect(*sourcePicture, *shownPicture);
    copyPicture(*resultPicture, *shownPicture);
}

void runEffectCommand(HWND window, EffectProc effect, int eraseAfter) {
    resetViewState();
    beginLongWork(window);
    runEffect(effect);
    repaintNow(window, eraseAfter);
    SetCursor(nullptr);
}
