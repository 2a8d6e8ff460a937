/*
 * Paints the main window, with one BeginPaint and EndPaint pair for each paint. paintWindow resets
 * repaintRect to the whole frame and picks a painter from the state flags. Once a picture is
 * loaded, that painter puts shownPicture in a bitmap through beginFramePaint, draws it plain or
 * stretched, may lay the marker or an overlay on top, and ends with endFramePaint. The painters
 * leave shownPicture itself unchanged. Drawing has to come between the begin and end calls,
 * because the window's device context is no longer valid after EndPaint.
 */
#include "shell/paint.h"
#include "core/state.h"
#include "core/view.h"
#include "resources/resources.h"

// drawOverlay uses one index for these rows and for its size flags, so both have to keep the same
// order.
const OverlayPlacement overlayPlacements[3] = {
    {40, 25, 40, 20},  // Small is 25 high at the preview point but 20 at the tap
    {60, 30, 60, 30},
    {90, 60, 90, 60},
};

namespace {

constexpr POINT OVERLAY_PREVIEW = {100, 100};
// The marker's top-left corner, not its centre: at the start it covers x 100 to 139 and y 150 to
// 189.
constexpr POINT MARKER_START = {100, 150};
constexpr int MARKER_SIZE = 40;

// One paint of the picture: the frame bitmap is made directly over shownPicture.
struct FramePaint {
    PAINTSTRUCT paint;
    HDC frameContext;
    HBITMAP frame;
    HGDIOBJ previous;
};

FramePaint beginFramePaint(HWND window) {
    FramePaint p{};
    // BeginPaint clips drawing to the update region, so the rectangle is invalidated first;
    // otherwise a paint asked for one part would change that part only.
    InvalidateRect(window, &repaintRect, FALSE);
    GetClientRect(window, &repaintRect);
    HDC dc = BeginPaint(window, &p.paint);
    p.frame = CreateBitmap(FRAME_WIDTH, FRAME_HEIGHT, 1, 24, shownPicture->bytes);
    p.frameContext = CreateCompatibleDC(dc);
    p.previous = SelectObject(p.frameContext, p.frame);
    return p;
}

void copyFrame(const FramePaint& p) {
    BitBlt(p.paint.hdc, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, p.frameContext, 0, 0, SRCCOPY);
}

void endFramePaint(HWND window, FramePaint& p) {
    EndPaint(window, &p.paint);
    // A bitmap cannot be deleted while it is selected into a device context, so the earlier object
    // goes back first.
    SelectObject(p.frameContext, p.previous);
    DeleteObject(p.frame);
    DeleteDC(p.frameContext);
}

// Draws a whole resource bitmap transparently, scaled into (x, y, width, height).
void drawTransparent(HDC dc, HDC bitmapContext, int x, int y, int width, int height, int sourceWidth,
                     int sourceHeight) {
    TransparentImage(dc, x, y, width, height, bitmapContext, 0, 0, sourceWidth, sourceHeight, TRANSPARENT_COLOUR);
}

// The idle picture, bitmap 115, copied unscaled to the window.
void paintBackgroundBitmap(HWND window) {
    // This also gives BeginPaint an update region when paintIdleBackground is called outside a
    // WM_PAINT; TRUE asks for the background to be erased.
    InvalidateRect(window, &repaintRect, TRUE);
    GetClientRect(window, &repaintRect);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBITMAP background = LoadBitmapW(appInstance, MAKEINTRESOURCEW(IDB_IDLE_BACKGROUND));
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, background);
    BitBlt(dc, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, memory, 0, 0, SRCCOPY);
    EndPaint(window, &paint);
    SelectObject(memory, previous);
    DeleteObject(background);
    DeleteDC(memory);
}

}  // namespace

LRESULT paintWindow(HWND window, UINT, WPARAM, LPARAM) {
    repaintRect = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
    // Tested first because the other painters read shownPicture. After it the order sets
    // precedence: pinch mode hides an overlay, and an overlay view is drawn unzoomed even while
    // zoomActive is set.
    if (pictureLoaded == 0) {
        paintBackgroundBitmap(window);
    } else if (pinchMode) {
        paintPinchMarker(window);
    } else if (overlayView) {
        paintOverlayView(window);
    } else if (zoomActive) {
        paintZoomed(window);
    } else {
        paintPlain(window);
    }
    return 0;
}

void paintIdleBackground(HWND window) { paintBackgroundBitmap(window); }

void paintPlain(HWND window) {
    FramePaint p = beginFramePaint(window);
    copyFrame(p);
    endFramePaint(window, p);
}

void paintZoomed(HWND window) {
    FramePaint p = beginFramePaint(window);
    // Levels above 8 share the last rectangle used here: level 11 draws with row 8.
    const ZoomRectangle& r = zoomRectangles[zoomLevel <= 8 ? zoomLevel : 8];
    StretchBlt(p.paint.hdc, r.left, r.top, r.width, r.height, p.frameContext, 0, 0, FRAME_WIDTH, FRAME_HEIGHT,
               SRCCOPY);
    endFramePaint(window, p);
}

void paintPinchMarker(HWND window) {
    FramePaint p = beginFramePaint(window);
    copyFrame(p);
    HBITMAP marker = LoadBitmapW(appInstance, MAKEINTRESOURCEW(IDB_PINCH_MARKER));
    HDC markerContext = CreateCompatibleDC(p.paint.hdc);
    HGDIOBJ previous = SelectObject(markerContext, marker);
    // Centres the marker on the tap: a tap at (100, 150) gives the corner (80, 130).
    POINT at = {lastTap.x - MARKER_SIZE / 2, lastTap.y - MARKER_SIZE / 2};
    // Holds for one paint only: the flag is cleared here, so the next paint puts the marker at
    // lastTap.
    if (markerAtStart) {
        at = MARKER_START;
        markerAtStart = 0;
    }
    drawTransparent(p.paint.hdc, markerContext, at.x, at.y, MARKER_SIZE, MARKER_SIZE, MARKER_SIZE, MARKER_SIZE);
    endFramePaint(window, p);
    SelectObject(markerContext, previous);
    DeleteObject(marker);
    DeleteDC(markerContext);
}

void paintOverlayView(HWND window) {
    FramePaint p = beginFramePaint(window);
    copyFrame(p);
    drawOverlay(p.paint.hdc);
    endFramePaint(window, p);
}

void drawOverlay(HDC dc) {
    UINT overlayId = moustacheChosen ? IDB_MOUSTACHE : teethChosen ? IDB_TEETH : 0;
    if (overlayId == 0) return;
    HBITMAP overlay = LoadBitmapW(appInstance, MAKEINTRESOURCEW(overlayId));
    HDC overlayContext = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(overlayContext, overlay);
    const int sizeFlags[3] = {overlaySmall, overlayMedium, overlayBig};
    for (int size = 0; size < 3; ++size) {
        // The flags are tested one by one, so two set sizes draw the overlay twice, the bigger one
        // over the smaller.
        if (!sizeFlags[size]) continue;
        const OverlayPlacement& place = overlayPlacements[size];
        if (overlayPreview) {
            drawTransparent(dc, overlayContext, OVERLAY_PREVIEW.x, OVERLAY_PREVIEW.y, place.previewWidth,
                            place.previewHeight, OVERLAY_WIDTH, OVERLAY_HEIGHT);
        } else {
            // A small overlay for a tap at (100, 100) has its corner at (73, 89) and is shrunk
            // from 100 x 60 to 40 x 20.
            drawTransparent(dc, overlayContext, lastTap.x + OVERLAY_TAP_OFFSET.x, lastTap.y + OVERLAY_TAP_OFFSET.y,
                            place.tapWidth, place.tapHeight, OVERLAY_WIDTH, OVERLAY_HEIGHT);
        }
    }
    SelectObject(overlayContext, previous);
    DeleteObject(overlay);
    DeleteDC(overlayContext);
}
