/*
 * Checks the two line-drawing effects on uniform pictures and on steps, where the result follows
 * by hand. Sketch is the inverted edge magnitude of the lightness grey, so flat areas turn white;
 * outline is the edge magnitude of each colour channel, so flat areas turn black. Both carry the 3
 * x 3 border rule: the outermost pixels hold the input of the edge step instead of an edge value.
 */
#include <gtest/gtest.h>
#include "effects/outline.h"
#include "effects/pixel_ops.h"
#include "effects/sketch.h"
#include "tests/effects/a_pictures.h"

TEST(ASketch, UniformPictureIsWhiteInsideInvertedLightnessOnBorder) {
    struct Case { Colour in; uint8_t border; };
    // The border skips the edge step but is still inverted: (10, 200, 101) has lightness 105,
    // giving 255 - 105 = 150.
    const Case cases[] = {{grey(128), 127}, {{10, 200, 101}, 150}, {grey(0), 255}, {grey(255), 0}};
    for (const Case& c : cases) {
        auto src = uniformPicture(c.in);
        auto shown = noisePicture(4);
        sketchEffect(*src, *shown);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x)
                ASSERT_EQ(getPixel(*shown, x, y), grey(onBorder(x, y) ? c.border : 255)) << c.in << " at " << x << "," << y;
    }
}

TEST(ASketch, StepsGiveLinesBesideThem) {
    struct Case { Colour left, right; uint8_t line; };
    // The line is 255 minus the wrapped edge value: 255 - 253 = 2 and 255 - 44 = 211. The falling
    // step matches the rising one because the edge value uses absolute differences.
    const Case cases[] = {
        {grey(0), grey(255), 2},          // 765 modulo 256 = 253
        {grey(0), grey(100), 211},        // 300 modulo 256 = 44
        {{0, 0, 0}, {0, 200, 0}, 211},    // lightness 100
        {grey(255), grey(0), 2},
    };
    for (const Case& c : cases) {
        auto src = verticalStep(60, c.left, c.right);
        auto shown = newPicture();
        sketchEffect(*src, *shown);
        EXPECT_EQ(getPixel(*shown, 59, 100), grey(c.line)) << c.right;
        EXPECT_EQ(getPixel(*shown, 60, 100), grey(c.line)) << c.right;
        EXPECT_EQ(getPixel(*shown, 58, 100), grey(255));
        EXPECT_EQ(getPixel(*shown, 61, 100), grey(255));
    }
}

TEST(ASketch, IsInvertedEdgesOfLightness) {
    auto photo = photoLikePicture(5);
    auto greyPhoto = newPicture();
    auto edges = newPicture();
    lightnessGrey(*photo, *greyPhoto);
    edgeMagnitude(*greyPhoto, *edges);
    auto shown = newPicture();
    sketchEffect(*photo, *shown);
    // Holds on the border too, where `edges` carries the grey picture itself.
    for (int i = 0; i < FRAME_BYTES; ++i) ASSERT_EQ(shown->bytes[i], 255 - edges->bytes[i]) << i;
}

TEST(AOutline, UniformPictureIsBlackInsideAndKeepsBorderColours) {
    auto src = uniformPicture({30, 90, 220});
    auto shown = noisePicture(6);
    outlineEffect(*src, *shown);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            Colour expected = onBorder(x, y) ? getPixel(*src, x, y) : grey(0);
            ASSERT_EQ(getPixel(*shown, x, y), expected) << x << "," << y;
        }
}

TEST(AOutline, EdgesOfEachChannelOnTheirOwn) {
    // Blue steps 0 -> 255, green 0 -> 100, red stays: 253, 44 and 0 beside the step.
    auto src = verticalStep(100, {0, 0, 77}, {255, 100, 77});
    auto shown = newPicture();
    outlineEffect(*src, *shown);
    EXPECT_EQ(getPixel(*shown, 99, 50), (Colour{253, 44, 0}));
    EXPECT_EQ(getPixel(*shown, 100, 50), (Colour{253, 44, 0}));
    EXPECT_EQ(getPixel(*shown, 101, 50), grey(0));
    // Row 0 is border, so the source colour right of the step comes through although the step is
    // beside it.
    EXPECT_EQ(getPixel(*shown, 100, 0), (Colour{255, 100, 77}));
}
