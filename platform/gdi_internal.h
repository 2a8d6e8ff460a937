// Pieces of the platform shared between its source files.
#pragma once
#include <vector>
#include "platform/host.h"

enum class GdiKind { Bitmap, Brush };

struct GdiObject {
    GdiKind kind;
};

// 24 bits a pixel, blue-green-red, top row first, rows of `stride` bytes.
struct Bitmap : GdiObject {
    Bitmap() : GdiObject{GdiKind::Bitmap} {}
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* bits = nullptr;  // `owned` or the caller's block (CreateBitmap)
    std::vector<uint8_t> owned;
    bool placeholder = false;
};

// A window context draws on the surface within `clip`; a memory context on its bitmap.
struct DeviceContext {
    HWND window = nullptr;
    RECT clip = {0, 0, 0, 0};
    Bitmap* selected = nullptr;
    Bitmap* placeholder = nullptr;
};

HDC newWindowDC(HWND window, const RECT& clip);
void deleteWindowDC(HDC dc);
HBITMAP newOwnedBitmap(int width, int height);
void fillSurface(const RECT& area, uint8_t blue, uint8_t green, uint8_t red);
// Collects the surface area drawn outside a paint; reported to the host when drawing ends.
void markSurfaceChanged(const RECT& area);
