#include "shell/facetoy.h"
#include <algorithm>
#include <vector>
#include "core/commands.h"
#include "core/effect_command.h"
#include "core/effect_table.h"
#include "core/full_size_recipe.h"
#include "core/state.h"
#include "resources/resources.h"
#include "shell/paint.h"
#include "shell/startup.h"
#include "shell/stylus.h"

namespace {


// The size flags in the order Small, Medium, Big.
int* const sizeFlags[3] = {&overlaySmall, &overlayMedium, &overlayBig};

void clearSizes() {
    for (int* flag : sizeFlags) *flag = 0;
}

void chooseItem(HWND window, int& chosen) {
    showPopupMenu(window, IDM_SIZE_POPUP, POPUP_AT_MIDDLE.x, POPUP_AT_MIDDLE.y);
    chosen = 1;
    clearSizes();
}

// The burn-in block is the area of a Big overlay at the tap, whatever size was chosen.
const OverlayPlacement& burnInBlock() { return overlayPlacements[int(StickerSize::Big)]; }

// The colours (0x00BBGGRR) of a sticker's bitmap, row by row; empty when it cannot be loaded.
std::vector<COLORREF> stickerColours(Sticker sticker) {
    HBITMAP bitmap = LoadBitmapW(appInstance, MAKEINTRESOURCEW(sticker == Sticker::Moustache ? IDB_MOUSTACHE : IDB_TEETH));
    if (bitmap == nullptr) return {};
    HDC context = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(context, bitmap);
    std::vector<COLORREF> colours;
    colours.reserve(OVERLAY_WIDTH * OVERLAY_HEIGHT);
    for (int y = 0; y < OVERLAY_HEIGHT; ++y)
        for (int x = 0; x < OVERLAY_WIDTH; ++x) colours.push_back(GetPixel(context, x, y));
    SelectObject(context, previous);
    DeleteObject(bitmap);
    DeleteDC(context);
    return colours;
}

// floor(a * b / c) for b >= 0 and c > 0 (a tap left of or above the frame rounds down too).
int scaledDown(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    return int(product >= 0 ? product / c : -((-product + c - 1) / c));
}
// ceil(a * b / c) for a, b >= 0 and c > 0.
int scaledUp(int a, int b, int c) { return int((static_cast<long long>(a) * b + c - 1) / c); }

// For each picture pixel `start + u` along one side of the picture (`pictureLength` long), the
// bitmap index it shows, or -1 outside the sticker or the picture: the sticker's `drawnLength`
// frame pixels scaled by pictureLength / frameLength, each taking bitmap pixel
// floor((2i + 1) * bitmapLength / 2 drawnLength).
std::vector<int> stickerIndices(int start, int drawnLength, int bitmapLength, int pictureLength, int frameLength) {
    std::vector<int> indices(size_t(pictureLength), -1);
    const int covered = scaledUp(drawnLength, pictureLength, frameLength);
    for (int p = std::max(start, 0); p < std::min(start + covered, pictureLength); ++p) {
        const int i = scaledDown(p - start, frameLength, pictureLength);
        indices[size_t(p)] = int((2LL * i + 1) * bitmapLength / (2LL * drawnLength));
    }
    return indices;
}

// The sticker and size the overlay was drawn with (painting's choice: the moustache first, the
// first size set), for Save Full Size.
void rememberBurntIn() {
    int drawn = (moustacheChosen || teethChosen) && (overlaySmall || overlayMedium || overlayBig);
    Sticker sticker = moustacheChosen ? Sticker::Moustache : Sticker::Teeth;
    StickerSize size = overlaySmall ? StickerSize::Small : overlayMedium ? StickerSize::Medium : StickerSize::Big;
    rememberFacetoy(effectOfCommand(ID_FACETOY), drawn, sticker, size, lastTap.x, lastTap.y);
}

}  // namespace

LRESULT startFacetoy(HWND window, UINT, LPARAM, UINT) {
    resetViewState();
    copyPicture(*shownPicture, *sourcePicture);
    rememberPhotoShown();
    repaintNow(window, TRUE);
    showPopupMenu(window, IDM_FACETOY_POPUP, POPUP_AT_MIDDLE.x, POPUP_AT_MIDDLE.y);
    facetoyMode = 1;
    repaintNow(window, FALSE);
    return 0;
}

LRESULT chooseMoustache(HWND window, UINT, LPARAM, UINT) {
    chooseItem(window, moustacheChosen);
    return 0;
}

LRESULT chooseTeeth(HWND window, UINT, LPARAM, UINT) {
    chooseItem(window, teethChosen);
    return 0;
}

LRESULT chooseSize(HWND window, UINT id, LPARAM, UINT) {
    placementArmed = 1;
    overlayView = 1;
    *sizeFlags[id - ID_SIZE_SMALL] = 1;
    facetoyMode = 0;
    overlayPreview = 1;
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);  // the overlay at the preview point
    overlayPreview = 0;
    runDialog(window, L"FACETOY_DLG");  // paints from now on show it at the last tap
    return 0;
}

LRESULT closeFacetoy(HWND, UINT, LPARAM, UINT) {
    placementArmed = overlayView = 0;
    moustacheChosen = teethChosen = 0;
    clearSizes();
    facetoyMode = 0;
    return 0;  // the overlay stays on screen until the next paint
}

void applyMakeUp(HWND window) {
    HDC screen = GetDC(window);
    beginLongWork(window);  // the window now shows the overlay at the tap
    burnInOverlay(screen);
    ReleaseDC(window, screen);
    SetCursor(nullptr);  // no repaint: the screen already shows the result
}

void burnInOverlay(HDC shown) {
    const OverlayPlacement& block = burnInBlock();
    int left = lastTap.x + OVERLAY_TAP_OFFSET.x, top = lastTap.y + OVERLAY_TAP_OFFSET.y;
    for (int r = top; r < top + block.tapHeight; ++r) {
        for (int c = left; c < left + block.tapWidth; ++c) {
            if (c < 0 || c >= FRAME_WIDTH || r < 0 || r >= FRAME_HEIGHT) continue;
            COLORREF colour = GetPixel(shown, c, r);
            uint8_t* pixel = pixelAt(*shownPicture, c, r);
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
        }
    }
    rememberBurntIn();
    placementArmed = overlayView = 0;
    clearSizes();
    moustacheChosen = 0;  // teethChosen keeps its value
    copyPicture(*resultPicture, *shownPicture);
}

void burnInSticker(Sticker sticker, StickerSize size, int tapX, int tapY) {
    // The state a placement leaves before Apply.
    moustacheChosen = sticker == Sticker::Moustache;
    teethChosen = sticker == Sticker::Teeth;
    clearSizes();
    *sizeFlags[int(size)] = 1;
    placementArmed = overlayView = 1;
    overlayPreview = 0;
    lastTap = {tapX, tapY};
    // What the window would show, drawn into a bitmap of its own.
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP shownBits = CreateCompatibleBitmap(screen, FRAME_WIDTH, FRAME_HEIGHT);
    HGDIOBJ previous = SelectObject(screen, shownBits);
    HDC frameContext = CreateCompatibleDC(screen);
    HBITMAP frame = CreateBitmap(FRAME_WIDTH, FRAME_HEIGHT, 1, 24, shownPicture->bytes);
    HGDIOBJ previousFrame = SelectObject(frameContext, frame);
    BitBlt(screen, 0, 0, FRAME_WIDTH, FRAME_HEIGHT, frameContext, 0, 0, SRCCOPY);
    drawOverlay(screen);
    burnInOverlay(screen);
    SelectObject(frameContext, previousFrame);
    DeleteObject(frame);
    DeleteDC(frameContext);
    SelectObject(screen, previous);
    DeleteObject(shownBits);
    DeleteDC(screen);
}

void burnInStickerAt(const PictureRef& picture, Sticker sticker, StickerSize size, int tapX, int tapY) {
    const std::vector<COLORREF> colours = stickerColours(sticker);
    if (colours.empty()) return;
    const OverlayPlacement& place = overlayPlacements[int(size)];
    const int left = scaledDown(tapX, picture.width, FRAME_WIDTH) - scaledDown(-OVERLAY_TAP_OFFSET.x, picture.width, FRAME_WIDTH);
    const int top = scaledDown(tapY, picture.height, FRAME_HEIGHT) - scaledDown(-OVERLAY_TAP_OFFSET.y, picture.height, FRAME_HEIGHT);
    const std::vector<int> columns = stickerIndices(left, place.tapWidth, OVERLAY_WIDTH, picture.width, FRAME_WIDTH);
    const std::vector<int> rows = stickerIndices(top, place.tapHeight, OVERLAY_HEIGHT, picture.height, FRAME_HEIGHT);
    const int firstColumn = std::max(left, 0);
    for (int y = std::max(top, 0); y < picture.height && rows[size_t(y)] >= 0; ++y) {
        const COLORREF* bitmapRow = colours.data() + size_t(rows[size_t(y)]) * OVERLAY_WIDTH;
        uint8_t* pixel = pixelAt(picture, firstColumn, y);
        for (int x = firstColumn; x < picture.width && columns[size_t(x)] >= 0; ++x, pixel += 3) {
            const COLORREF colour = bitmapRow[columns[size_t(x)]];
            if (colour == TRANSPARENT_COLOUR) continue;
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
        }
    }
}
