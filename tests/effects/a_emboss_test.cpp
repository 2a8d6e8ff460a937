#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include "effects/emboss.h"
#include "effects/pixel_ops.h"
#include "tests/effects/a_pictures.h"

namespace {

// The kernel filter pixel by pixel, straight from its definition.
void plainConvolve(const PictureBuffer& src, PictureBuffer& dst, const Kernel3x3& kernel) {
    dst = src;
    for (int y = 1; y < FRAME_HEIGHT - 1; ++y)
        for (int x = 1; x < FRAME_WIDTH - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < 9; ++j) sum += kernel.k[j] * pixelAt(src, x + j % 3 - 1, y + j / 3 - 1)[c];
                int v = sum / kernel.k[9];
                pixelAt(dst, x, y)[c] = uint8_t(v >= 255 ? 255 : v < 0 ? 0 : v);
            }
}

}  // namespace

TEST(AEmboss, ConvolveMatchesDefinition) {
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
            plainConvolve(*picture, *plain, kernel);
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
        ASSERT_EQ(sum->bytes[i], cases[i % 6].sum) << i;
        ASSERT_EQ(difference->bytes[i], cases[i % 6].difference) << i;
    }
}

TEST(AEmboss, UniformPictures) {
    struct Case { Colour in; uint8_t frame; };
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
        EXPECT_EQ(getPixel(*shown, 100, y), grey(255)) << y;  // a = 255, b = 0
        EXPECT_EQ(getPixel(*shown, 99, y), grey(0)) << y;     // a = 0, b = 255
        EXPECT_EQ(getPixel(*shown, 98, y), grey(128)) << y;
        EXPECT_EQ(getPixel(*shown, 101, y), grey(128)) << y;
    }
}

TEST(AEmboss, EveryByteFollowsTheCombinedFormula) {
    for (const auto& picture : variedPictures()) {
        auto g = newPicture();
        lightnessGrey(*picture, *g);
        auto shown = newPicture();
        embossEffect(*picture, *shown);
        auto at = [&](int x, int y) { return int(pixelAt(*g, x, y)[0]); };
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                int a = at(x, y), b = at(x, y);
                if (!onBorder(x, y)) {
                    a = std::clamp(12 * at(x, y) - 4 * (at(x - 1, y - 1) + at(x, y - 1) + at(x - 1, y)), 0, 255);
                    b = std::clamp(2 * (at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) - 6 * at(x, y), 0, 255);
                }
                uint8_t expected = uint8_t(std::max(std::min(128 + a, 255) - b, 0));
                ASSERT_EQ(getPixel(*shown, x, y), grey(expected)) << x << "," << y;
            }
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
        subtractSaturated(*raised, *lowerRight, *plain);

        auto shown = noisePicture(9);
        embossEffect(*picture, *shown);
        EXPECT_TRUE(samePicture(*shown, *plain));
        auto inPlace = newPicture();
        *inPlace = *picture;
        embossEffect(*inPlace, *inPlace);
        EXPECT_TRUE(samePicture(*inPlace, *plain));
    }
}
