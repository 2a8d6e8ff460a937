// Facetoy from the menus to the burnt-in picture, run headless as a user would go through it.
#include <gtest/gtest.h>
#include <cstring>
#include "core/commands.h"
#include "core/memory.h"
#include "core/state.h"
#include "resources/resources.h"
#include "shell/facetoy.h"
#include "tests/effects/b_sized_pictures.h"
#include "tests/support/program.h"

namespace {

// `picture` with bitmap `id` (100 x 60) drawn over it as a user sees it: scaled by the nearest
// pixel into (x, y, width, height), its magenta ground left out, cut at the frame.
PictureBuffer withOverlay(PictureBuffer picture, UINT id, int x, int y, int width, int height) {
    // Filled row by row, so the pixel at (bx, by) stands at index by * 100 + bx, which the lookup
    // below relies on.
    std::vector<uint32_t> bitmap;
    for (int by = 0; by < 60; ++by)
        for (int bx = 0; bx < 100; ++bx) bitmap.push_back(bitmapPixel(id, bx, by));
    // The rectangle may start left of or above the frame. The loops visit only its part inside the
    // frame, while px - x still counts from the overlay's own edge, so a cut overlay isn't shifted
    // or rescaled.
    for (int py = std::max(y, 0); py < std::min(y + height, FRAME_HEIGHT); ++py)
        for (int px = std::max(x, 0); px < std::min(x + width, FRAME_WIDTH); ++px) {
            // Samples at pixel centres, which keeps the index below 100 and 60. At width 40 the
            // first column reads 1 * 100 / 80 = 1 and the last 79 * 100 / 80 = 98.
            int bx = (2 * (px - x) + 1) * 100 / (2 * width), by = (2 * (py - y) + 1) * 60 / (2 * height);
            uint32_t colour = bitmap[by * 100 + bx];
            if (colour == 0xFF00FF) continue;
            uint8_t* p = pixelAt(picture, px, py);
            // A COLORREF is split into its channels here because the picture stores each pixel as
            // blue, green, red.
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    return picture;
}

// Reads FRAME_BYTES from `a` without a length check, so the caller must pass a whole frame.
bool same(const uint8_t* a, const PictureBuffer& b) { return std::memcmp(a, b.bytes, FRAME_BYTES) == 0; }

PictureBuffer negativeOf(const PictureBuffer& picture) {
    PictureBuffer negative;
    for (int i = 0; i < FRAME_BYTES; ++i) negative.bytes[i] = static_cast<uint8_t>(255 - picture.bytes[i]);
    return negative;
}

// Opened picture, "&Facetoy", the item, the size and the help dialog: the overlay is being placed.
ScriptedHost& choose(ScriptedHost& host, const PictureBuffer& picture, UINT item, UINT size) {
    // The step holds `picture` by reference and runs only once the script is played, so the
    // caller's picture must outlive runProgram. The answers are queued in the order in which the
    // program asks: item, size, help dialog. The host is returned so that a test can go on with
    // its taps.
    return host.then([&picture] { installPicture(picture); })
        .command(ID_FACETOY)
        .choosePopup(item)
        .choosePopup(size)
        .answerDialog();
}

bool placementOver() {
    // teethChosen is left out on purpose: it is still 1 after Apply and 0 after Close, so each
    // teeth test checks it by itself.
    return !placementArmed && !overlayView && !overlaySmall && !overlayMedium && !overlayBig && !moustacheChosen &&
           !facetoyMode;
}

TEST(Facetoy, SmallMoustacheAtTheTapChangesOnlyItsFortyByTwentyArea) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    // Apply is chosen from the popup that the stylus-down opens, so the mode has already ended
    // when the stylus-up arrives.
    choose(host, picture, ID_MOUSTACHE, ID_SIZE_SMALL).stylusDown(100, 100).choosePopup(ID_APPLY).stylusUp(100, 100);
    EXPECT_EQ(runProgram(host), 0);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();

    std::vector<Recorded> popups = host.eventsOf(Recorded::Popup);
    ASSERT_EQ(popups.size(), 3u);  // the stylus-up after Apply finds no mode
    EXPECT_EQ(popups[0].text, L"&Mustach|&Teeth|&Close");
    EXPECT_EQ(popups[1].text, L"&Small|&Medium|&Big");
    EXPECT_EQ(popups[2].text, L"&Apply|~&Close");
    EXPECT_EQ(popups[2].position.x, 180);
    EXPECT_EQ(popups[2].position.y, 50);
    // The preview stands at (100, 100), 25 high, when the help dialog opens.
    std::vector<Recorded> dialogs = host.eventsOf(Recorded::Dialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, L"Facetoy Help");
    // The preview is 40 x 25, while the same small size is drawn 40 x 20 at a tap, so the two
    // heights in this test differ rightly.
    EXPECT_TRUE(same(dialogs[0].screen.data(), withOverlay(picture, IDB_MOUSTACHE, 100, 100, 40, 25)));

    // A sticker's corner lies 27 left of and 11 above the tap: 100 - 27 = 73 and 100 - 11 = 89.
    PictureBuffer expected = withOverlay(picture, IDB_MOUSTACHE, 73, 89, 40, 20);
    EXPECT_TRUE(same(shownPicture->bytes, expected));
    EXPECT_TRUE(same(resultPicture->bytes, expected));
    // Apply changes the shown and the result picture, but the source must keep the picture as it
    // was opened.
    EXPECT_TRUE(same(sourcePicture->bytes, picture));
    EXPECT_TRUE(same(surfacePixels(), expected));
    // Counts differences without using withOverlay, so a mistake in that helper can't hide a stray
    // pixel. The area is x 73 to 112 and y 89 to 108, 800 pixels in all; more than 100 must
    // change, which shows that the sticker was really drawn.
    int changed = 0, outside = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            if (std::memcmp(pixelAt(*shownPicture, x, y), pixelAt(picture, x, y), 3) == 0) continue;
            ++changed;
            if (x < 73 || x >= 113 || y < 89 || y >= 109) ++outside;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_TRUE(placementOver());
}

TEST(Facetoy, BigTeethNearTheCornerAreCutAtTheFrame) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    choose(host, picture, ID_TEETH, ID_SIZE_BIG).stylusDown(5, 5).choosePopup(ID_APPLY);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    // 5 - 27 = -22 and 5 - 11 = -6, so of the 90 x 60 sticker only 68 columns and 54 rows fall
    // inside the frame.
    PictureBuffer expected = withOverlay(picture, IDB_TEETH, -22, -6, 90, 60);
    // Guards the two checks below: if the visible part were all magenta, they would pass with
    // nothing burnt in.
    EXPECT_FALSE(same(picture.bytes, expected));
    EXPECT_TRUE(same(shownPicture->bytes, expected));
    EXPECT_TRUE(same(resultPicture->bytes, expected));
    EXPECT_TRUE(placementOver());
    EXPECT_EQ(teethChosen, 1);  // Apply clears only the moustache
}

TEST(Facetoy, CloseDuringPlacementLeavesThePicturesAndTheOverlayUntilTheNextPaint) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
    bool overlayStillShown = false;
    size_t popupsAfterClose = 0;
    // Dismissing the first popup leaves placement running with the overlay at the tap. Only the
    // second visit to the menu, with its Close item, ends it.
    choose(host, picture, ID_TEETH, ID_SIZE_MEDIUM)
        .stylusDown(150, 200)
        .dismissPopup()
        .command(ID_FACETOY)
        .choosePopup(ID_CLOSE_FACETOY)
        .then([&] {
            // Taken before anything repaints the window, so the surface still holds the overlay
            // from the tap at (150, 200): 150 - 27 = 123, 200 - 11 = 189.
            overlayStillShown = same(surfacePixels(), withOverlay(picture, IDB_TEETH, 123, 189, 60, 30));
            // Counted after Close and before the next tap, so that the comparison at the end
            // covers that tap alone.
            popupsAfterClose = host.eventsOf(Recorded::Popup).size();
        })
        .tap(150, 200)
        .then([] {
            // InvalidateRect only marks the window; UpdateWindow makes it paint at once, so the
            // surface is up to date when the program ends.
            InvalidateRect(mainWindow, nullptr, TRUE);
            UpdateWindow(mainWindow);
        });
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    EXPECT_TRUE(overlayStillShown);
    EXPECT_EQ(host.eventsOf(Recorded::Popup).size(), popupsAfterClose);  // taps open nothing now
    EXPECT_TRUE(placementOver());
    EXPECT_EQ(teethChosen, 0);
    EXPECT_TRUE(same(surfacePixels(), picture));
    EXPECT_TRUE(same(shownPicture->bytes, picture));
    EXPECT_TRUE(same(resultPicture->bytes, picture));
}

TEST(Facetoy, AnEffectDuringPlacementKeepsTheOverlayAndApplyBurnsItIntoTheResult) {
    PictureBuffer picture = patternPicture();
    PictureBuffer negative = negativeOf(picture);
    ScriptedHost host;
    bool overlayOverNegative = false;
    choose(host, picture, ID_MOUSTACHE, ID_SIZE_MEDIUM)
        .stylusDown(150, 200)
        .dismissPopup()
        .command(ID_NEGATIVE)
        .then([&] {
            // The overlay keeps its own colours: the effect changes the picture beneath, and the
            // sticker is drawn over the negative afterwards.
            overlayOverNegative = same(surfacePixels(), withOverlay(negative, IDB_MOUSTACHE, 123, 189, 60, 30));
        })
        .stylusDown(40, 250)
        .choosePopup(ID_APPLY);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    EXPECT_TRUE(overlayOverNegative);
    // The second tap moves the sticker, so the place of the first one must show plain negative: 40
    // - 27 = 13, 250 - 11 = 239.
    PictureBuffer expected = withOverlay(negative, IDB_MOUSTACHE, 13, 239, 60, 30);
    EXPECT_TRUE(same(shownPicture->bytes, expected));
    EXPECT_TRUE(same(resultPicture->bytes, expected));
    EXPECT_TRUE(placementOver());
}

// ---- The sticker at other sizes -----------------------------------------------------------

struct StickerCase {
    Sticker sticker;
    UINT bitmap;
    StickerSize size;
    int width, height;  // drawn at the tap in the frame
};
// Width and height must agree with what the program draws for that size at a tap, because
// plainStickerAt takes them from here and not from the StickerSize.
const StickerCase STICKERS[] = {
    {Sticker::Moustache, IDB_MOUSTACHE, StickerSize::Small, 40, 20},
    {Sticker::Moustache, IDB_MOUSTACHE, StickerSize::Big, 90, 60},
    {Sticker::Teeth, IDB_TEETH, StickerSize::Medium, 60, 30},
    {Sticker::Teeth, IDB_TEETH, StickerSize::Big, 90, 60},
};
// In frame coordinates, 240 x 320, whatever the size of the picture that is burnt into.
struct Tap {
    int x, y;
};
// (27, 11) puts the sticker's corner exactly at (0, 0). (0, 0) and (5, 5) cut it at the left and
// top, (150, 2) at the top only, and (239, 319) leaves just 28 x 12 pixels of the frame for it.
const Tap TAPS[] = {{100, 100}, {0, 0}, {239, 319}, {5, 5}, {27, 11}, {200, 300}, {150, 2}};

// The colours of bitmap `id`, 100 x 60, row by row.
std::vector<uint32_t> bitmapColours(UINT id) {
    std::vector<uint32_t> colours;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) colours.push_back(bitmapPixel(id, x, y));
    return colours;
}

// The sticker burnt into `picture` at W x H, written out from its formulas pixel by pixel.
SizedPicture plainStickerAt(SizedPicture picture, const StickerCase& c, const std::vector<uint32_t>& bitmap, Tap tap) {
    // `picture` is a copy, so the caller's picture stays untouched and can be handed to the code
    // under test.
    const int w = picture.width, h = picture.height;
    // Tap and offset are scaled and rounded down separately. With w = 301 and a tap at 100 this
    // gives 125 - 33 = 92, while scaling the difference 73 in one go would give 91.
    const int left = tap.x * w / 240 - 27 * w / 240, top = tap.y * h / 320 - 11 * h / 320;
    for (int y = std::max(top, 0); y < h; ++y)
        for (int x = std::max(left, 0); x < w; ++x) {
            // Goes back from the picture to the frame sticker, so enlarging leaves no holes. At w
            // = 301 a 40 wide sticker covers 51 columns: offset 50 gives 39, offset 51 gives 40
            // and is skipped below.
            const int i = (x - left) * 240 / w, j = (y - top) * 320 / h;  // the frame sticker's pixel
            if (i >= c.width || j >= c.height) continue;
            // The division must come before the * 100, as it yields a whole row number. For i = j
            // = 0 at 40 x 20 that is row 1, column 1, so index 101.
            const uint32_t colour = bitmap[(2 * j + 1) * 60 / (2 * c.height) * 100 + (2 * i + 1) * 100 / (2 * c.width)];
            if (colour == 0xFF00FF) continue;
            uint8_t* p = pixelAt(picture.ref(), x, y);
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    return picture;
}

TEST(FacetoyAt, BurnsTheScaledStickerInAtOtherSizes) {
    // Width and height are scaled by different factors in each of these. At 17 x 9 the small
    // sticker shrinks to three columns and one row.
    const PictureSize sizes[] = {{301, 203}, {640, 480}, {233, 1000}, {17, 9}};
    // No program is run in this test, so it sets the instance itself before any sticker is drawn.
    appInstance = &programResources;
    for (const StickerCase& c : STICKERS) {
        const std::vector<uint32_t> bitmap = bitmapColours(c.bitmap);
        for (PictureSize size : sizes)
            for (Tap tap : TAPS) {
                // Made anew for each case because burnInStickerAt draws into the picture it is
                // given.
                SizedPicture picture = positionPictureOf(size.width, size.height);
                const SizedPicture expected = plainStickerAt(picture, c, bitmap, tap);
                burnInStickerAt(picture.ref(), c.sticker, c.size, tap.x, tap.y);
                EXPECT_TRUE(picture.bytes == expected.bytes) << size << " bitmap " << c.bitmap << " tap " << tap.x << ", " << tap.y;
            }
    }
    resetProgram();
}

// The batch tool's burn-in on a fresh program whose shown picture is `frame`: the result is in
// shownPicture.
void burnInStickerOnFrame(const PictureBuffer& frame, const StickerCase& c, Tap tap) {
    resetProgram();
    appInstance = &programResources;
    // The pictures must exist before the memcpy, which writes through shownPicture.
    ensurePicture(shownPicture);
    ensurePicture(resultPicture);
    std::memcpy(shownPicture->bytes, frame.bytes, FRAME_BYTES);
    burnInSticker(c.sticker, c.size, tap.x, tap.y);
}

TEST(FacetoyAt, AtTwiceTheFrameSizeEveryPixelOfTheFrameResultIsDoubled) {
    const PictureBuffer frame = patternPicture();
    for (const StickerCase& c : STICKERS)
        for (Tap tap : TAPS) {
            burnInStickerOnFrame(frame, c, tap);
            const PictureBuffer burnt = *shownPicture;
            // At 480 x 640 the scaling is exact: tap and offset just double, and (x - left) * 240
            // / 480 halves again without shifting. So each frame pixel must become a 2 x 2 block.
            SizedPicture doubled = blankPicture(480, 640);
            for (int y = 0; y < 640; ++y)
                for (int x = 0; x < 480; ++x) std::memcpy(pixelAt(doubled.ref(), x, y), pixelAt(frame, x / 2, y / 2), 3);
            burnInStickerAt(doubled.ref(), c.sticker, c.size, tap.x, tap.y);
            for (int y = 0; y < 640; ++y)
                for (int x = 0; x < 480; ++x)
                    ASSERT_EQ(std::memcmp(pixelAt(doubled.ref(), x, y), pixelAt(burnt, x / 2, y / 2), 3), 0)
                        << "bitmap " << c.bitmap << " tap " << tap.x << ", " << tap.y << " pixel " << x << ", " << y;
        }
    resetProgram();
}

TEST(FacetoyAt, AtTheFrameSizeEqualsTheBurnInThroughTheDrawingLayer) {
    const PictureBuffer frame = patternPicture();
    for (const StickerCase& c : STICKERS)
        for (Tap tap : TAPS) {
            burnInStickerOnFrame(frame, c, tap);
            SizedPicture picture = sizedCopyOf(frame);
            // At 240 x 320 the scale factors cancel out, so both ways must agree byte for byte.
            burnInStickerAt(picture.ref(), c.sticker, c.size, tap.x, tap.y);
            EXPECT_EQ(std::memcmp(picture.bytes.data(), shownPicture->bytes, FRAME_BYTES), 0)
                << "bitmap " << c.bitmap << " tap " << tap.x << ", " << tap.y;
            // Without this, two burn-ins that both draw nothing would count as equal.
            EXPECT_FALSE(same(picture.bytes.data(), frame)) << "the sticker shows";
        }
    resetProgram();
}

}  // namespace
