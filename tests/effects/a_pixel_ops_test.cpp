/*
 * Checks the picture operations in two ways: against plain per-pixel functions over varied
 * pictures, and on small cases whose results can be worked out by hand. The 3 x 3 operations go
 * through one helper, which takes an operation and its plain counterpart and compares every byte.
 * Operations that need no neighbours are checked against formulas and tables written in the tests.
 * Pixels are stored blue, green, red, and expected colours follow that order.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include "effects/pixel_ops.h"
#include "tests/effects/a_pictures.h"
#include "tests/effects/a_plain.h"

namespace {

using Operation3x3 = void (*)(const PictureBuffer&, PictureBuffer&);

// Border copied from the source, interior equal to the per-pixel definition.
void expectFollowsDefinition(Operation3x3 operation, PlainByte plain, const PictureBuffer& src) {
    auto dst = newPicture();
    // Makes a byte that the operation leaves unwritten stand out, unless its expected value
    // happens to be 77.
    std::memset(dst->bytes, 77, FRAME_BYTES);
    operation(src, *dst);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            for (int c = 0; c < 3; ++c) {
                // The border has to be sorted out first: `plain` reads all eight neighbours, which
                // for x = 0 or y = 0 would lie outside the picture.
                uint8_t expected = onBorder(x, y) ? pixelAt(src, x, y)[c] : plain(frameRef(src), x, y, c);
                ASSERT_EQ(pixelAt(*dst, x, y)[c], expected) << "x " << x << " y " << y << " channel " << c;
            }
}

}  // namespace

TEST(APixelOps, LightnessGreyIsHalfOfLargestPlusSmallest) {
    struct Case { Colour in; uint8_t grey; };
    // Halves are dropped: (200 + 10) / 2 = 105, but (255 + 0) / 2 = 127. The middle channel plays
    // no part.
    const Case cases[] = {
        {{10, 200, 101}, 105}, {{0, 0, 1}, 0},     {{255, 255, 255}, 255},
        {{0, 255, 0}, 127},    {{90, 90, 90}, 90}, {{255, 0, 254}, 127},
    };
    for (const Case& c : cases) {
        auto picture = uniformPicture(c.in);
        setPixel(*picture, 239, 319, c.in);
        auto out = newPicture();
        lightnessGrey(*picture, *out);
        EXPECT_EQ(getPixel(*out, 0, 0), grey(c.grey)) << c.in;
        EXPECT_EQ(getPixel(*out, 239, 319), grey(c.grey)) << c.in;
        // Overwrites its source, so it has to follow the run into `out`, which is the reference
        // here.
        lightnessGrey(*picture, *picture);  // in place gives the same
        EXPECT_TRUE(samePicture(*picture, *out));
    }
}

TEST(APixelOps, SharpenMatchesDefinitionAndKeepsBorder) {
    for (const auto& picture : variedPictures()) expectFollowsDefinition(sharpen3x3, plainSharpen, *picture);
}

TEST(APixelOps, EdgeMagnitudeMatchesDefinitionAndKeepsBorder) {
    for (const auto& picture : variedPictures()) expectFollowsDefinition(edgeMagnitude, plainEdge, *picture);
}

TEST(APixelOps, SharpenBrightPixelOnDarkGround) {
    auto src = uniformPicture(grey(20));
    setPixel(*src, 100, 100, grey(200));
    auto dst = newPicture();
    // The bright pixel gives 9 x 200 - 8 x 20 = 1640. Each neighbour has it in its window and
    // gives 9 x 20 - (7 x 20 + 200) = -160.
    sharpen3x3(*src, *dst);
    EXPECT_EQ(getPixel(*dst, 100, 100), grey(255));  // 1640 clamped
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0) {
                EXPECT_EQ(getPixel(*dst, 100 + dx, 100 + dy), grey(0));  // -160 clamped
            }
    EXPECT_EQ(getPixel(*dst, 102, 100), grey(20));
    EXPECT_EQ(getPixel(*dst, 100, 98), grey(20));
}

TEST(APixelOps, UniformPictureThrough3x3Operations) {
    auto src = uniformPicture({30, 140, 250});
    auto sharpened = newPicture();
    auto edges = newPicture();
    sharpen3x3(*src, *sharpened);
    edgeMagnitude(*src, *edges);
    // With all nine pixels equal, sharpening gives 9v - 8v = v, while the edge differences cancel
    // to 0.
    EXPECT_TRUE(samePicture(*src, *sharpened));
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            ASSERT_EQ(getPixel(*edges, x, y), onBorder(x, y) ? (Colour{30, 140, 250}) : grey(0)) << x << "," << y;
}

TEST(APixelOps, EdgeMagnitudeOfStepsKeepsLowEightBits) {
    struct Case { uint8_t right; uint8_t beside; };
    const Case cases[] = {{255, 253}, {100, 44}, {85, 255}, {86, 2}};  // 765, 300, 255, 258
    for (const Case& c : cases) {
        // The windows of columns 119 and 120 straddle the step, so the horizontal difference is 3
        // x `right` and the vertical one 0: 3 x 100 = 300, kept as 300 - 256 = 44. Columns 118 and
        // 121 see a single grey.
        auto src = verticalStep(120, grey(0), grey(c.right));
        auto dst = newPicture();
        edgeMagnitude(*src, *dst);
        for (int y : {1, 160, 318}) {
            EXPECT_EQ(getPixel(*dst, 119, y), grey(c.beside)) << int(c.right);
            EXPECT_EQ(getPixel(*dst, 120, y), grey(c.beside)) << int(c.right);
            EXPECT_EQ(getPixel(*dst, 118, y), grey(0));
            EXPECT_EQ(getPixel(*dst, 121, y), grey(0));
        }
    }
}

TEST(APixelOps, InvertComplementsAndTwiceRestores) {
    auto src = photoLikePicture(7);
    setPixel(*src, 0, 0, {0, 255, 1});
    auto once = newPicture();
    auto twice = newPicture();
    invertPicture(*src, *once);
    invertPicture(*once, *twice);
    EXPECT_EQ(getPixel(*once, 0, 0), (Colour{255, 0, 254}));
    for (int i = 0; i < FRAME_BYTES; ++i) ASSERT_EQ(once->bytes[i], 255 - src->bytes[i]) << i;
    EXPECT_TRUE(samePicture(*src, *twice));
}

TEST(APixelOps, ApplyChannelTablesTakesRedGreenBlue) {
    ChannelTable red, green, blue;
    for (int v = 0; v < 256; ++v) {
        red.value[v] = uint8_t(v / 2);
        green.value[v] = uint8_t(255 - v);
        blue.value[v] = uint8_t(v ^ 0x0F);
    }
    auto src = noisePicture(11);
    auto dst = newPicture();
    applyChannelTables(*src, *dst, red, green, blue);
    // The tables are passed red, green, blue but the bytes lie blue, green, red. Three different
    // tables make a swapped pair show.
    for (int i = 0; i < FRAME_BYTES; i += 3) {
        ASSERT_EQ(dst->bytes[i], blue.value[src->bytes[i]]);
        ASSERT_EQ(dst->bytes[i + 1], green.value[src->bytes[i + 1]]);
        ASSERT_EQ(dst->bytes[i + 2], red.value[src->bytes[i + 2]]);
    }
}

TEST(APixelOps, MapRowChannelsMapsOnlyCountedPixels) {
    ChannelTable red, green, blue;
    for (int v = 0; v < 256; ++v) {
        red.value[v] = 1;
        green.value[v] = 2;
        blue.value[v] = 3;
    }
    // Four pixels of three bytes; with a count of 3 the last pixel must keep its 9s.
    uint8_t row[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    mapRowChannels(3, red, green, blue, row);
    const uint8_t expected[12] = {3, 2, 1, 3, 2, 1, 3, 2, 1, 9, 9, 9};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(row[i], expected[i]) << i;
}

TEST(APixelOps, GammaSevenTenthsTable) {
    struct Case { uint8_t v, mapped; };
    // Results are cut, not rounded: 64 gives about 96.9 and is expected as 96.
    const Case cases[] = {{0, 0},     {1, 5},     {2, 8},     {16, 36},   {32, 59},   {64, 96},
                          {100, 132}, {128, 157}, {192, 209}, {254, 254}, {255, 255}};
    auto src = newPicture();
    // The first 256 bytes hold each value once, so `dst->bytes[v]` is what v maps to. As 256 is
    // not a multiple of 3, a value changes channel at each repeat: 0 falls on bytes 0, 256 and
    // 512, which are blue, green and red.
    for (int i = 0; i < FRAME_BYTES; ++i) src->bytes[i] = uint8_t(i % 256);
    auto dst = newPicture();
    gammaPicture(*src, *dst, 0.7);
    for (const Case& c : cases) EXPECT_EQ(dst->bytes[c.v], c.mapped) << int(c.v);
    for (int i = 0; i < FRAME_BYTES; ++i) {
        ASSERT_EQ(dst->bytes[i], dst->bytes[i % 256]) << "same table for every channel and place";
        ASSERT_GE(dst->bytes[i], src->bytes[i]) << "never darkens";
    }
}
