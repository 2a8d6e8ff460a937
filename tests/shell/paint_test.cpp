// What each painter puts on the screen, pixel by pixel.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/state.h"
#include "resources/resources.h"
#include "shell/paint.h"
#include "tests/support/program.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> colours;
    // Rows follow each other without gaps. There is no range check, so x and y must lie inside the
    // picture.
    uint32_t at(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};

Picture loadBitmap(UINT id) {
    HBITMAP bitmap = LoadBitmapW(&programResources, MAKEINTRESOURCEW(id));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    // The size is found by probing: GetPixel returns CLR_INVALID outside the selected bitmap, so
    // the first row gives the width and the first column the height.
    Picture picture;
    while (GetPixel(dc, picture.width, 0) != CLR_INVALID) ++picture.width;
    while (GetPixel(dc, 0, picture.height) != CLR_INVALID) ++picture.height;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.colours.push_back(GetPixel(dc, x, y));
    // The DC goes first, since a bitmap can't be deleted while it is still selected into one.
    DeleteDC(dc);
    DeleteObject(bitmap);
    return picture;
}

uint32_t colourOf(const PictureBuffer& picture, int x, int y) {
    const uint8_t* p = pixelAt(picture, x, y);
    // The bytes are stored blue, green, red; RGB puts them into the COLORREF form that screenPixel
    // and loadBitmap's GetPixel use.
    return RGB(p[2], p[1], p[0]);
}

// Every screen pixel must be the picture's, except inside (x, y, w, h), where the bitmap, scaled
// by nearest neighbour, shows wherever its pixel is not the transparent magenta.
void expectOverlay(const PictureBuffer& picture, const Picture& overlay, int x, int y, int w, int h) {
    int wrong = 0;
    for (int sy = 0; sy < FRAME_HEIGHT; ++sy) {
        for (int sx = 0; sx < FRAME_WIDTH; ++sx) {
            uint32_t expected = colourOf(picture, sx, sy);
            // Only frame pixels are visited, so the rectangle may reach over any edge and its
            // outer part is simply not checked.
            if (sx >= x && sx < x + w && sy >= y && sy < y + h) {
                // Samples at pixel centres and so stays inside the bitmap: for a 100 wide bitmap
                // drawn 90 wide, the last column reads 179 * 100 / 180 = 99.
                int bx = static_cast<int>((2LL * (sx - x) + 1) * overlay.width / (2LL * w));
                int by = static_cast<int>((2LL * (sy - y) + 1) * overlay.height / (2LL * h));
                if (overlay.at(bx, by) != TRANSPARENT_COLOUR) expected = overlay.at(bx, by);
            }
            // Each mismatch is counted, but only the first three are reported one by one, so a
            // misplaced overlay doesn't flood the log.
            if (screenPixel(sx, sy) != expected && ++wrong <= 3) ADD_FAILURE() << "pixel " << sx << "," << sy;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Paints once with the state `setUp` leaves, over the pattern picture.
PictureBuffer paintWith(void (*setUp)()) {
    // `setUp` is a plain function pointer, so only lambdas without captures fit; test data has to
    // reach them through globals or statics.
    resetProgram();
    // Static, so the host outlives this call: the marker test paints once more after it has
    // returned. The assignment below clears what an earlier test left in it.
    static ScriptedHost host;
    host = ScriptedHost();
    PictureBuffer picture = patternPicture();
    host.then([&] {
        installPicture(picture);
        // The flags are set after the picture is installed and before the forced paint, so that
        // paint sees both.
        setUp();
        InvalidateRect(mainWindow, nullptr, TRUE);
        UpdateWindow(mainWindow);
    });
    runProgram(host);
    return picture;
}

TEST(Painting, NoPictureShowsTheIdleBackgroundWhateverTheFlags) {
    resetProgram();
    ScriptedHost host;
    host.then([] {
        // No picture is installed here, so the painter must look for one before it looks at any
        // view flag.
        pinchMode = overlayView = zoomActive = 1;
        InvalidateRect(mainWindow, nullptr, TRUE);
        UpdateWindow(mainWindow);
    });
    runProgram(host);
    Picture idle = loadBitmap(IDB_IDLE_BACKGROUND);
    ASSERT_EQ(idle.width, 240);
    ASSERT_EQ(idle.height, 320);
    // A grid of 46 x 48 samples stands for the whole background.
    for (int y = 0; y < 320; y += 7)
        for (int x = 0; x < 240; x += 5) ASSERT_EQ(screenPixel(x, y), idle.at(x, y)) << x << "," << y;
}

TEST(Painting, PlainViewCopiesTheShownPicture) {
    PictureBuffer picture = paintWith([] {});
    EXPECT_EQ(0, std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES));
}

TEST(Painting, MarkerIsDrawnAtItsStartOnceThenCentredOnTheTap) {
    Picture marker = loadBitmap(IDB_PINCH_MARKER);
    ASSERT_EQ(marker.width, 40);
    ASSERT_EQ(marker.height, 40);
    PictureBuffer picture = paintWith([] {
        pinchMode = 1;
        markerAtStart = 1;
        lastTap = {30, 40};
    });
    // The first paint ignores the tap at (30, 40) and clears markerAtStart, so the next paint
    // follows the tap.
    expectOverlay(picture, marker, 100, 150, 40, 40);
    EXPECT_EQ(markerAtStart, 0);
    InvalidateRect(mainWindow, nullptr, TRUE);
    UpdateWindow(mainWindow);
    // The 40 x 40 marker is centred by taking 20 from each coordinate: 30 - 20 = 10, 40 - 20 = 20.
    expectOverlay(picture, marker, 10, 20, 40, 40);
}

TEST(Painting, MarkerViewWinsOverOverlayView) {
    Picture marker = loadBitmap(IDB_PINCH_MARKER);
    PictureBuffer picture = paintWith([] {
        // Both views are asked for at once. The big moustache would stand at (93, 149), so any
        // trace of it outside or through the marker counts as a wrong pixel.
        pinchMode = overlayView = moustacheChosen = overlayBig = 1;
        lastTap = {120, 160};
    });
    expectOverlay(picture, marker, 100, 140, 40, 40);
}

struct OverlayCase {
    int small, medium, big, preview, moustache, teeth;
    POINT tap;
    RECT expected;  // left, top, width, height of the one overlay drawn
};

class OverlayView : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayView, DrawsTheChosenSizeAtThePreviewPointOrAroundTheTap) {
    // Static because the lambda below can't capture, yet may use a static local.
    static OverlayCase current;
    current = GetParam();
    PictureBuffer picture = paintWith([] {
        overlayView = 1;
        zoomActive = 1;  // the overlay view is drawn full size even while zoomed
        zoomLevel = 8;
        overlaySmall = current.small;
        overlayMedium = current.medium;
        overlayBig = current.big;
        overlayPreview = current.preview;
        moustacheChosen = current.moustache;
        teethChosen = current.teeth;
        lastTap = current.tap;
    });
    // With both stickers chosen the moustache is the one expected.
    Picture overlay = loadBitmap(current.moustache ? IDB_MOUSTACHE : IDB_TEETH);
    ASSERT_EQ(overlay.width, 100);
    ASSERT_EQ(overlay.height, 60);
    const RECT& r = current.expected;
    // right and bottom hold the width and height here, not edges.
    expectOverlay(picture, overlay, r.left, r.top, r.right, r.bottom);
}

// Previews stand at (100, 100) whatever the tap; the others start 27 left of and 11 above it.
// Small is 25 high as a preview but 20 at a tap. The last case is cut at the right and bottom,
// where 37 x 31 pixels remain.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OverlayView,
    ::testing::Values(OverlayCase{1, 0, 0, 1, 1, 0, {0, 0}, {100, 100, 40, 25}},
                      OverlayCase{0, 1, 0, 1, 1, 0, {0, 0}, {100, 100, 60, 30}},
                      OverlayCase{0, 0, 1, 1, 0, 1, {0, 0}, {100, 100, 90, 60}},
                      OverlayCase{1, 0, 0, 0, 0, 1, {100, 100}, {73, 89, 40, 20}},
                      OverlayCase{0, 1, 0, 0, 1, 1, {150, 200}, {123, 189, 60, 30}},
                      // Near the corner the overlay is clipped by the window.
                      OverlayCase{0, 0, 1, 0, 0, 1, {10, 5}, {-17, -6, 90, 60}},
                      OverlayCase{0, 0, 1, 0, 1, 0, {230, 300}, {203, 289, 90, 60}}),
    [](const ::testing::TestParamInfo<OverlayCase>& info) {
        const OverlayCase& c = info.param;
        // Test names must be unique and may hold only letters, digits and underscores, so the taps
        // must not be negative. The fifth case becomes MediumBothAt150_200.
        std::string name = c.small ? "Small" : c.medium ? "Medium" : c.big ? "Big" : "NoSize";
        name += c.moustache && c.teeth ? "Both" : c.moustache ? "Moustache" : c.teeth ? "Teeth" : "Nothing";
        if (c.preview) return name + "Preview";
        return name + "At" + std::to_string(c.tap.x) + "_" + std::to_string(c.tap.y);
    });

TEST(Painting, OverlayViewWithNothingChosenShowsOnlyThePicture) {
    PictureBuffer picture = paintWith([] {
        // A size alone draws nothing; a sticker has to be chosen too.
        overlayView = overlayBig = 1;
        lastTap = {120, 160};
    });
    EXPECT_EQ(0, std::memcmp(surfacePixels(), picture.bytes, FRAME_BYTES));
}

TEST(Painting, ZoomedViewStretchesIntoTheLevelsRectangleOnBlack) {
    PictureBuffer picture = paintWith([] {
        zoomActive = 1;
        zoomLevel = 5;  // 160 x 192 at (40, 64): two thirds across, three fifths down
    });
    // The corners and one inner pixel fix the scale. Column 41 is the second of 160, so it reads 3
    // * 240 / 320 = 2, and row 65 reads 3 * 320 / 384 = 2.
    EXPECT_EQ(screenPixel(40, 64), colourOf(picture, 0, 0));
    EXPECT_EQ(screenPixel(41, 65), colourOf(picture, 2, 2));
    EXPECT_EQ(screenPixel(199, 255), colourOf(picture, 239, 319));
    // These four lie one pixel outside the rectangle, at its left, right, bottom and top, and must
    // be black rather than picture.
    EXPECT_EQ(screenPixel(39, 64), 0u);
    EXPECT_EQ(screenPixel(200, 255), 0u);
    EXPECT_EQ(screenPixel(40, 256), 0u);
    EXPECT_EQ(screenPixel(40, 63), 0u);
}

}  // namespace
