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

LRESULT paintWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void paintPlain(HWND window);
void paintZoomed(HWND window);
void paintPinchMarker(HWND window);
void paintOverlayView(HWND window);
void paintIdleBackground(HWND window);
