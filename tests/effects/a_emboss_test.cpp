/*
 * Checks the emboss effect and its building blocks, byte for byte, against plain reference loops
 * and fixed expected shades. The effect reduces a picture to its lightness, runs two 3 x 3 kernels
 * over that, then adds the first response to 128 and subtracts the second, clamping each time. The
 * kernel and clamping steps are also tested alone, and the last test chains them over whole
 * pictures and expects the bytes that embossEffect gives.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "effects/emboss.h"
#include "effects/pixel_ops.h"
#include "tests/effects/a_pictures.h"
#include "tests/effects/a_plain.h"

TEST(AEmboss, ConvolveMatchesDefinition) {
    // Nine weights, then the divisor. In the last kernel, white under the positive weights and
    // black under -128 sum to 255 * (127 + 127 + 5) = 66045, too much even for an unsigned 16-bit
    // value.
    const Kernel3x3 kernels[] = {
        upperLeftKernel,
        lowerRightKernel,
        {{1, 2, 1, 2, 4, 2, 1, 2, 1, 16}},                // blur: division truncates
        {{-1, -1, -1, -1, 8, -1, -1, -1, -1, -3}},        // negative divisor
        {{127, -128, 0, 5, -7, 0, 0, 3, -1, 7}},          // extreme weights
        {{127, -128, 127, 0, 5, 0, 0, 0, 0, 1}},          // divisor 1, sums beyond 16 bits
    };
    for (const auto& picture : variedPictures())
        for (const Kernel3x3& kernel : kernels) {
            auto fast = newPicture();
            auto plain = newPicture();
            convolve3x3(*picture, *fast, kernel);
            plainConvolve(frameRef(*picture), frameRef(*plain), kernel);
            EXPECT_TRUE(samePicture(*fast, *plain)) << "kernel divisor " << int(kernel.k[9]);
        }
}

TEST(AEmboss, SaturatedByteOperations) {
    struct Case { uint8_t a, b, sum, difference; };
    const Case cases[] = {{100, 100, 200, 0}, {200, 100, 255, 100}, {255, 255, 255, 0},
                          {30, 100, 130, 0},  {0, 255, 255, 0},     {128, 0, 128, 128}};
    auto a = newPicture();
    auto b = newPicture();
    for (int i = 0; i < FRAME_BYTES; ++i) {
        a->bytes[i] = cases[i % 6].a;
        b->bytes[i] = cases[i % 6].b;
    }
    auto sum = newPicture();
    auto difference = newPicture();
    addSaturated(*a, *b, *sum);
    subtractSaturated(*a, *b, *difference);
    for (int i = 0; i < FRAME_BYTES; ++i) {
        // ASSERT stops at the first wrong byte; EXPECT could report every one of the frame's
        // bytes.
        ASSERT_EQ(sum->bytes[i], cases[i % 6].sum) << i;
        ASSERT_EQ(difference->bytes[i], cases[i % 6].difference) << i;
    }
}

TEST(AEmboss, UniformPictures) {
    struct Case { Colour in; uint8_t frame; };
    // Border pixels keep their grey v in both responses, so the frame gets min(255, 128 + v) - v:
    // for 200 that is 255 - 200 = 55. Inside, both responses are 0 and 128 remains. The last
    // colour has lightness 127, halved from 255 and truncated; 128 would give a frame of 127.
    const Case cases[] = {{grey(0), 128}, {grey(127), 128}, {grey(128), 127}, {grey(200), 55},
                          {grey(255), 0}, {{10, 200, 101}, 128}, {{0, 255, 255}, 128}};
    for (const Case& c : cases) {
        auto src = uniformPicture(c.in);
        auto shown = noisePicture(8);
        embossEffect(*src, *shown);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x)
                ASSERT_EQ(getPixel(*shown, x, y), grey(onBorder(x, y) ? c.frame : 128)) << c.in << " at " << x << "," << y;
    }
}

TEST(AEmboss, VerticalEdgeFromBlackToGrey200) {
    auto src = verticalStep(100, grey(0), grey(200));
    auto shown = newPicture();
    embossEffect(*src, *shown);
    for (int y : {1, 150, 318}) {
        // The sum 128 + 255 clamps to 255 here; one column to the left, 128 - 255 clamps to 0.
        EXPECT_EQ(getPixel(*shown, 100, y), grey(255)) << y;  // a = 255, b = 0
        EXPECT_EQ(getPixel(*shown, 99, y), grey(0)) << y;     // a = 0, b = 255
        EXPECT_EQ(getPixel(*shown, 98, y), grey(128)) << y;
        EXPECT_EQ(getPixel(*shown, 101, y), grey(128)) << y;
    }
}

TEST(AEmboss, EveryByteFollowsTheCombinedFormula) {
    for (const auto& picture : variedPictures()) {
        auto shown = newPicture();
        embossEffect(*picture, *shown);
        auto plain = newPicture();
        plainEmboss(frameRef(*picture), frameRef(*plain));
        EXPECT_TRUE(samePicture(*shown, *plain));
    }
}

// The effect works row by row; the same bytes come from its steps run whole picture after whole
// picture, and from running it in place over its own source.
TEST(AEmboss, RowByRowEqualsWholePicturePasses) {
    for (const auto& picture : variedPictures()) {
        auto grey = newPicture(), upperLeft = newPicture(), lowerRight = newPicture(), raised = newPicture();
        lightnessGrey(*picture, *grey);
        convolve3x3(*grey, *upperLeft, upperLeftKernel);
        convolve3x3(*grey, *lowerRight, lowerRightKernel);
        auto plain = newPicture();
        std::memset(plain->bytes, 128, FRAME_BYTES);
        addSaturated(*plain, *upperLeft, *raised);
        // Adding has to come first because both steps clamp: with 200 in both responses, 128
        // becomes 255 and then 55, while subtracting first would give 0 and then 200.
        subtractSaturated(*raised, *lowerRight, *plain);

        auto shown = noisePicture(9);
        embossEffect(*picture, *shown);
        EXPECT_TRUE(samePicture(*shown, *plain));
        auto inPlace = newPicture();
        *inPlace = *picture;
        // Neighbouring rows feed each output row, so this holds only if the effect keeps what it
        // still needs of a row before overwriting it.
        embossEffect(*inPlace, *inPlace);
        EXPECT_TRUE(samePicture(*inPlace, *plain));
    }
}
