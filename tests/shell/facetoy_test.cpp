// Facetoy from the menus to the burnt-in picture, run headless as a user would go through it.
#include <gtest/gtest.h>
#include <cstring>
#include "core/commands.h"
#include "core/state.h"
#include "resources/resources.h"
#include "tests/support/program.h"

namespace {

// `picture` with bitmap `id` (100 x 60) drawn over it as a user sees it: scaled by the nearest
// pixel into (x, y, width, height), its magenta ground left out, cut at the frame.
PictureBuffer withOverlay(PictureBuffer picture, UINT id, int x, int y, int width, int height) {
    std::vector<uint32_t> bitmap;
    for (int by = 0; by < 60; ++by)
        for (int bx = 0; bx < 100; ++bx) bitmap.push_back(bitmapPixel(id, bx, by));
    for (int py = std::max(y, 0); py < std::min(y + height, FRAME_HEIGHT); ++py)
        for (int px = std::max(x, 0); px < std::min(x + width, FRAME_WIDTH); ++px) {
            int bx = (2 * (px - x) + 1) * 100 / (2 * width), by = (2 * (py - y) + 1) * 60 / (2 * height);
            uint32_t colour = bitmap[by * 100 + bx];
            if (colour == 0xFF00FF) continue;
            uint8_t* p = pixelAt(picture, px, py);
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    return picture;
}

bool same(const uint8_t* a, const PictureBuffer& b) { return std::memcmp(a, b.bytes, FRAME_BYTES) == 0; }

PictureBuffer negativeOf(const PictureBuffer& picture) {
    PictureBuffer negative;
    for (int i = 0; i < FRAME_BYTES; ++i) negative.bytes[i] = static_cast<uint8_t>(255 - picture.bytes[i]);
    return negative;
}

// Opened picture, "&Facetoy", the item, the size and the help dialog: the overlay is being placed.
ScriptedHost& choose(ScriptedHost& host, const PictureBuffer& picture, UINT item, UINT size) {
    return host.then([&picture] { installPicture(picture); })
        .command(ID_FACETOY)
        .choosePopup(item)
        .choosePopup(size)
        .answerDialog();
}

bool placementOver() {
    return !placementArmed && !overlayView && !overlaySmall && !overlayMedium && !overlayBig && !moustacheChosen &&
           !facetoyMode;
}

TEST(Facetoy, SmallMoustacheAtTheTapChangesOnlyItsFortyByTwentyArea) {
    PictureBuffer picture = patternPicture();
    ScriptedHost host;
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
    EXPECT_TRUE(same(dialogs[0].screen.data(), withOverlay(picture, IDB_MOUSTACHE, 100, 100, 40, 25)));

    PictureBuffer expected = withOverlay(picture, IDB_MOUSTACHE, 73, 89, 40, 20);
    EXPECT_TRUE(same(shownPicture->bytes, expected));
    EXPECT_TRUE(same(resultPicture->bytes, expected));
    EXPECT_TRUE(same(sourcePicture->bytes, picture));
    EXPECT_TRUE(same(surfacePixels(), expected));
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
    PictureBuffer expected = withOverlay(picture, IDB_TEETH, -22, -6, 90, 60);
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
    choose(host, picture, ID_TEETH, ID_SIZE_MEDIUM)
        .stylusDown(150, 200)
        .dismissPopup()
        .command(ID_FACETOY)
        .choosePopup(ID_CLOSE_FACETOY)
        .then([&] {
            overlayStillShown = same(surfacePixels(), withOverlay(picture, IDB_TEETH, 123, 189, 60, 30));
            popupsAfterClose = host.eventsOf(Recorded::Popup).size();
        })
        .tap(150, 200)
        .then([] {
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
            overlayOverNegative = same(surfacePixels(), withOverlay(negative, IDB_MOUSTACHE, 123, 189, 60, 30));
        })
        .stylusDown(40, 250)
        .choosePopup(ID_APPLY);
    runProgram(host);
    EXPECT_TRUE(host.problems.empty()) << host.problems.front();
    EXPECT_TRUE(overlayOverNegative);
    PictureBuffer expected = withOverlay(negative, IDB_MOUSTACHE, 13, 239, 60, 30);
    EXPECT_TRUE(same(shownPicture->bytes, expected));
    EXPECT_TRUE(same(resultPicture->bytes, expected));
    EXPECT_TRUE(placementOver());
}

}  // namespace
