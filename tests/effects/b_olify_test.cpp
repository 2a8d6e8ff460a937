// Olify: the mode filter, its windows at the edges and its tie-break.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "effects/olify.h"
#include "effects/pixel_ops.h"
#include "tests/effects/b_pictures.h"

namespace {

// The filter counted afresh for every pixel, the plain way.
void plainOlify(const PictureRef& src, const PictureRef& dst) {
    const int W = src.width, H = src.height;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            int32_t histogram[3][256];
            std::memset(histogram, 0, sizeof histogram);
            int32_t best[3] = {0, 0, 0};
            uint8_t chosen[3] = {0, 0, 0};
            for (int wy = std::max(y - 2, 0); wy <= std::min(y + 2, H - 1); wy++)
                for (int wx = std::max(x - 2, 0); wx <= std::min(x + 2, W - 1); wx++)
                    for (int c = 0; c < 3; c++) {
                        uint8_t v = pixelAt(src, wx, wy)[c];
                        if (++histogram[c][v] > best[c]) best[c] = histogram[c][v], chosen[c] = v;
                    }
            std::memcpy(pixelAt(dst, x, y), chosen, 3);
        }
}

// A ground where every pixel of the 5 x 5 block at (left, top) has its own value in each
// channel, the blue, green and red values running in different orders.
std::unique_ptr<PictureBuffer> distinctBlock(int left, int top) {
    auto picture = uniformPicture(grey(0));
    for (int i = 0; i < 25; i++)
        setPixel(*picture, left + i % 5, top + i / 5, {uint8_t(100 + i), uint8_t(200 - i), uint8_t(50 + 7 * i % 25)});
    return picture;
}

TEST(Olify, MatchesThePlainFilterOnVariedPictures) {
    auto shown = newPicture(), expected = newPicture();
    auto pictures = variedPictures();
    pictures.push_back(fewColourPicture(9, 5, 1));   // many ties of two and three
    pictures.push_back(fewColourPicture(10, 12, 1));
    for (bool wide : {true, false})
        for (const auto& picture : pictures) {
            allowWideEffectRoute(wide);
            olifyEffect(*picture, *shown);
            allowWideEffectRoute(true);
            plainOlify(frameRef(*picture), frameRef(*expected));
            EXPECT_TRUE(samePicture(*shown, *expected)) << "wide route " << wide;
        }
}

TEST(Olify, AtOtherSizesMatchesThePlainFilter) {
    for (bool wide : {true, false})
        for (PictureSize size : OTHER_SIZES)
            for (PictureAtSize picture : {photoLikePictureAt(size, 31), noisePictureAt(size, 32)}) {
                allowWideEffectRoute(wide);
                EXPECT_TRUE(matchesPlainEffect(olifyEffectAt, plainOlify, picture)) << size << ", wide route " << wide;
                allowWideEffectRoute(true);
            }
}

TEST(Olify, AtTheFrameSizeGivesTheFrameResult) {
    EXPECT_TRUE(sizedEffectGivesFrameResult(olifyEffect, olifyEffectAt, *fewColourPicture(12, 4, 1)));
}

TEST(Olify, UniformPictureAndSpecksVanish) {
    Colour ground{12, 140, 230};
    auto picture = uniformPicture(ground);
    auto shown = newPicture();
    olifyEffect(*picture, *shown);
    EXPECT_TRUE(samePicture(*shown, *picture));

    setPixel(*picture, 100, 100, {255, 0, 0});
    setPixel(*picture, 0, 0, {255, 0, 0});
    setPixel(*picture, 239, 319, {0, 0, 0});
    olifyEffect(*picture, *shown);
    EXPECT_TRUE(samePicture(*shown, *uniformPicture(ground)));
}

TEST(Olify, AllDifferentGivesTheFirstVisitedPixel) {
    auto picture = distinctBlock(98, 98);
    auto shown = newPicture();
    olifyEffect(*picture, *shown);
    EXPECT_EQ(getPixel(*shown, 100, 100), getPixel(*picture, 98, 98));
}

struct TieCase {
    int positions[4];  // visit positions 0..24 in the window of pixel (2, 2)
    uint8_t values[4];
    uint8_t expected;
};

TEST(Olify, TiesGoToTheValueThatReachedTheCountFirst) {
    const TieCase cases[] = {
        {{0, 6, 12, 24}, {10, 20, 20, 10}, 20},
        {{0, 6, 12, 24}, {10, 20, 10, 20}, 10},
        {{3, 4, 5, 9}, {20, 10, 10, 20}, 10},
        {{1, 17, 18, 23}, {10, 20, 10, 20}, 10},
        {{2, 7, 20, 21}, {20, 10, 20, 10}, 20},
    };
    auto shown = newPicture();
    for (const TieCase& c : cases) {
        auto picture = distinctBlock(0, 0);  // the window of (2, 2) is exactly this block
        for (int i = 0; i < 4; i++) pixelAt(*picture, c.positions[i] % 5, c.positions[i] / 5)[0] = c.values[i];
        olifyEffect(*picture, *shown);
        Colour out = getPixel(*shown, 2, 2);
        EXPECT_EQ(out.blue, c.expected) << "first position " << c.positions[0];
        // Green and red have no repeats: the first visited pixel's values win.
        EXPECT_EQ(out.green, getPixel(*picture, 0, 0).green);
        EXPECT_EQ(out.red, getPixel(*picture, 0, 0).red);
    }
}

TEST(Olify, CornerWindowsAreCutByTheFrame) {
    // In each corner window one value appears twice; just beyond the window, in the next row
    // and the next column, other values appear three times and would win if it reached them.
    const int R = FRAME_WIDTH - 1, B = FRAME_HEIGHT - 1;
    const int corners[][2] = {{0, 0}, {R, 0}, {0, B}, {R, B}};
    auto shown = newPicture();
    for (const auto& corner : corners) {
        const int cx = corner[0], cy = corner[1];
        auto towardsInside = [](int edge, int last, int step) { return edge == 0 ? step : last - step; };
        auto picture = uniformPicture(grey(0));
        for (int dy = 0; dy < 9; dy++)
            for (int dx = 0; dx < 9; dx++)
                setPixel(*picture, towardsInside(cx, R, dx), towardsInside(cy, B, dy), grey(uint8_t(10 + 9 * dy + dx)));
        int windowX[3], windowY[3];
        for (int i = 0; i < 3; i++) windowX[i] = towardsInside(cx, R, i), windowY[i] = towardsInside(cy, B, i);
        setPixel(*picture, windowX[0], windowY[1], grey(7));
        setPixel(*picture, windowX[2], windowY[2], grey(7));
        for (int i = 0; i < 3; i++) {
            setPixel(*picture, windowX[i], towardsInside(cy, B, 3), grey(3));
            setPixel(*picture, towardsInside(cx, R, 3), windowY[i], grey(4));
        }
        olifyEffect(*picture, *shown);
        EXPECT_EQ(getPixel(*shown, cx, cy), grey(7)) << "corner " << cx << ", " << cy;
    }
}

}  // namespace
