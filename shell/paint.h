// Painting the main window: one handler that picks one of five painters from the state.
#pragma once
#include "platform/winapi.h"

// Where a transparent overlay of each size is drawn: at the preview point or around the tap.
struct OverlayPlacement {
    int previewWidth, previewHeight;
    int tapWidth, tapHeight;
};
extern const OverlayPlacement overlayPlacements[3];  // Small, Medium, Big

constexpr COLORREF TRANSPARENT_COLOUR = 0xFF00FF;
// The moustache and teeth bitmaps are this size, drawn scaled to the placement's.
constexpr int OVERLAY_WIDTH = 100;
constexpr int OVERLAY_HEIGHT = 60;
// Around a tap (x, y) an overlay's top-left corner is (x - 27, y - 11).
constexpr POINT OVERLAY_TAP_OFFSET = {-27, -11};

LRESULT paintWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void paintPlain(HWND window);
void paintZoomed(HWND window);
void paintPinchMarker(HWND window);
void paintOverlayView(HWND window);
// Draws the chosen overlay (the moustache when both are chosen) transparently over what `dc`
// shows, in each chosen size: at the preview point while overlayPreview is set, else around
// lastTap. Nothing when neither overlay is chosen.
void drawOverlay(HDC dc);
void paintIdleBackground(HWND window);
