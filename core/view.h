// Viewing the result smaller (eight zoom-out levels) or turned (four turn states).
#pragma once
#include "platform/winapi.h"

struct ZoomRectangle {
    int left, top, width, height;
};
// Where the whole frame is drawn at each zoom level; every rectangle is centred on (120, 160).
extern const ZoomRectangle zoomRectangles[9];

LRESULT zoomOut(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT zoomIn(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT turnBackward(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT turnForward(HWND window, UINT id, LPARAM lParam, UINT notifyCode);

// Rewrites shownPicture from resultPicture for turnState and repaints.
void applyTurn(HWND window);
// The picture work of applyTurn alone, for callers without a window.
void turnPicture(unsigned state);
