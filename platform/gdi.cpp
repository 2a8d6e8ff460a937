// The software GDI: device contexts and bitmaps over the window's 240 x 320 surface.
#include <algorithm>
#include <cstring>
#include <vector>
#include "platform/gdi_internal.h"

namespace {

uint8_t surface[SURFACE_WIDTH * SURFACE_HEIGHT * 3];
constexpr int SURFACE_STRIDE = SURFACE_WIDTH * 3;

// Shared static object that is handed out by address; DeleteObject recognises that address and
// refuses it, so it must never reach `delete`.
GdiObject blackBrush{GdiKind::Brush};

// A 1 x 1 bitmap that every new memory context holds until a bitmap is selected into it.
Bitmap* newPlaceholderBitmap() {
    // One pixel takes 3 bytes, padded to a 4-byte row. The flag makes DeleteObject refuse this
    // bitmap, so that only DeleteDC frees it, even after SelectObject has handed it to the caller
    // as the previous object.
    auto* bitmap = new Bitmap;
    bitmap->width = bitmap->height = 1;
    bitmap->stride = 4;
    bitmap->owned.assign(4, 0);
    bitmap->bits = bitmap->owned.data();
    bitmap->placeholder = true;
    return bitmap;
}

// Where a context draws: a block of 24-bit pixels and the part of it that may be written.
struct Target {
    uint8_t* bits = nullptr;
    int stride = 0;
    RECT clip = {0, 0, 0, 0};
};

// Null `bits` in the result means the context cannot be written, and copyPixels then returns
// FALSE.
Target targetOf(HDC dc) {
    Target target;
    if (dc == nullptr) return target;
    if (dc->window != nullptr) {
        target.bits = surface;
        target.stride = SURFACE_STRIDE;
        target.clip = dc->clip;
        return target;
    }
    Bitmap* bitmap = dc->selected;
    if (bitmap == nullptr || bitmap->owned.empty()) return target;  // borrowed bits are read-only
    target.bits = bitmap->owned.data();
    target.stride = bitmap->stride;
    target.clip = {0, 0, bitmap->width, bitmap->height};
    return target;
}

// Reads the colour a context shows at (x, y); false outside its picture.
bool sourcePixel(HDC dc, int x, int y, const uint8_t*& pixel) {
    if (dc == nullptr) return false;
    if (dc->window != nullptr) {
        // The clip limits writing only; a window context can be read anywhere on the surface.
        if (x < 0 || y < 0 || x >= SURFACE_WIDTH || y >= SURFACE_HEIGHT) return false;
        pixel = surface + y * SURFACE_STRIDE + 3 * x;
        return true;
    }
    const Bitmap* bitmap = dc->selected;
    if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return false;
    pixel = bitmap->bits + y * bitmap->stride + 3 * x;
    return true;
}

// Nearest-neighbour copy: destination pixel i of n takes source pixel floor((i + 0.5) * m / n).
int sampleIndex(int start, int i, int sourceLength, int destLength) {
    // Doubling both sides keeps the half-pixel offset in whole numbers, and 64-bit arithmetic
    // keeps the product from overflowing. Stretching 2 pixels to 4 reads 0, 0, 1, 1; shrinking 4
    // to 2 reads 1 and 3. Equal lengths give exactly i, so BitBlt can share this path without
    // shifting anything.
    return start + static_cast<int>((2LL * i + 1) * sourceLength / (2LL * destLength));
}

BOOL copyPixels(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, bool keyed, COLORREF key) {
    Target target = targetOf(dest);
    if (target.bits == nullptr || source == nullptr) return FALSE;
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return FALSE;
    // Only the loop bounds are clipped; the scale still counts from the unclipped x and y. With x
    // = -10, width 20 and a clip starting at 0, the first column drawn is i = 10 of 20, so a
    // partly hidden picture is cut off and not squeezed.
    int top = std::max<int>(y, target.clip.top), bottom = std::min<int>(y + height, target.clip.bottom);
    int left = std::max<int>(x, target.clip.left), right = std::min<int>(x + width, target.clip.right);
    // Source columns are the same for every row, so they are worked out once. The list stays empty
    // when the blit misses the clip sideways.
    std::vector<int> columns;
    for (int dx = left; dx < right; ++dx) columns.push_back(sampleIndex(sourceX, dx - x, sourceWidth, width));
    for (int dy = top; dy < bottom; ++dy) {
        int sy = sampleIndex(sourceY, dy - y, sourceHeight, height);
        uint8_t* out = target.bits + dy * target.stride + 3 * left;
        for (int sx : columns) {
            const uint8_t* in = nullptr;
            // Pixels outside the source, or equal to the key, leave the destination as it was.
            // Bytes are stored blue first, hence the reversed indices when building the COLORREF.
            if (sourcePixel(source, sx, sy, in) &&
                !(keyed && RGB(in[2], in[1], in[0]) == key)) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
            // Moves on for skipped pixels too, keeping `out` in step with `columns`.
            out += 3;
        }
    }
    // Only window contexts touch the surface. The whole clipped rectangle is reported, including
    // pixels the key left alone.
    if (dest->window != nullptr) markSurfaceChanged({left, top, right, bottom});
    return TRUE;
}

}  // namespace

const uint8_t* surfacePixels() { return surface; }

// Clamps to the surface but knows no context clip, and does not call markSurfaceChanged; reporting
// the area is left to the caller.
void fillSurface(const RECT& area, uint8_t blue, uint8_t green, uint8_t red) {
    int top = std::max<int>(area.top, 0), bottom = std::min<int>(area.bottom, SURFACE_HEIGHT);
    int left = std::max<int>(area.left, 0), right = std::min<int>(area.right, SURFACE_WIDTH);
    for (int y = top; y < bottom; ++y) {
        uint8_t* out = surface + y * SURFACE_STRIDE + 3 * left;
        for (int x = left; x < right; ++x, out += 3) {
            out[0] = blue;
            out[1] = green;
            out[2] = red;
        }
    }
}

// `clip` must lie within the surface, because copyPixels uses it as its only bound when writing.
// No bitmap is attached, which is why deleteWindowDC has nothing else to free.
HDC newWindowDC(HWND window, const RECT& clip) {
    auto* dc = new DeviceContext;
    dc->window = window;
    dc->clip = clip;
    return dc;
}

void deleteWindowDC(HDC dc) { delete dc; }

HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext;
    dc->placeholder = newPlaceholderBitmap();
    dc->selected = dc->placeholder;
    return dc;
}

// Frees the context's own placeholder but not a bitmap selected into it, which still belongs to
// whoever created it.
BOOL DeleteDC(HDC dc) {
    if (dc == nullptr) return FALSE;
    delete dc->placeholder;
    delete dc;
    return TRUE;
}

// Returns the bitmap held before, the placeholder on the first call, so that the caller can select
// it back. Window contexts are refused because they draw on the surface, and brushes cannot be
// selected.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (dc == nullptr || object == nullptr || object->kind != GdiKind::Bitmap || dc->window) return nullptr;
    Bitmap* previous = dc->selected;
    dc->selected = static_cast<Bitmap*>(object);
    return previous;
}

// A bitmap must be selected out of any context still in use first, since contexts keep a plain
// pointer to it.
BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr || object == &blackBrush) return FALSE;
    if (object->kind == GdiKind::Bitmap) {
        // GdiObject has no virtual destructor, so the cast is needed for `owned` to be released.
        auto* bitmap = static_cast<Bitmap*>(object);
        if (bitmap->placeholder) return FALSE;
        delete bitmap;
    }
    return TRUE;
}

// The cast picks the HGDIOBJ overload; without it these would call themselves.
HGDIOBJ SelectObject(HDC dc, HBITMAP bitmap) { return SelectObject(dc, static_cast<HGDIOBJ>(bitmap)); }
BOOL DeleteObject(HBITMAP bitmap) { return DeleteObject(static_cast<HGDIOBJ>(bitmap)); }

HGDIOBJ GetStockObject(int which) { return which == BLACK_BRUSH ? &blackBrush : nullptr; }

// The pixels are borrowed, not copied: `bits` must hold stride * height bytes and outlive the
// bitmap. `owned` stays empty, which is how targetOf knows the bitmap can only be a source.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || planes != 1 || bitsPerPixel != 24 || bits == nullptr) return nullptr;
    auto* bitmap = new Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16.
    bitmap->stride = (3 * width + 3) / 4 * 4;
    bitmap->bits = static_cast<const uint8_t*>(bits);
    return bitmap;
}

// Starts out all black and can be drawn on. Sizes are not checked here, so callers must pass
// positive ones, as CreateCompatibleBitmap ensures.
HBITMAP newOwnedBitmap(int width, int height) {
    auto* bitmap = new Bitmap;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = (3 * width + 3) / 4 * 4;
    bitmap->owned.assign(static_cast<size_t>(bitmap->stride) * height, 0);
    bitmap->bits = bitmap->owned.data();
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return newOwnedBitmap(width, height);
}

// The raster operation is ignored: every blit is a plain copy.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD) {
    return copyPixels(dest, x, y, width, height, source, sourceX, sourceY, width, height, false, 0);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD) {
    return copyPixels(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                      false, 0);
}

BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight, COLORREF transparent) {
    return copyPixels(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                      true, transparent);
}

COLORREF GetPixel(HDC dc, int x, int y) {
    const uint8_t* pixel = nullptr;
    if (!sourcePixel(dc, x, y, pixel)) return CLR_INVALID;
    return RGB(pixel[2], pixel[1], pixel[0]);
}
