/*
 * Checks the vector median and the watery effect built on it. The fast routes are run on every
 * build of their loops and compared byte for byte with plain routes over whole pictures; small
 * cases pin down ties, lone pixels, borders and flat colours. The choice of build stays in force
 * after it is made, so tests that change it put the widest one back.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <vector>
#include "effects/pixel_ops.h"
#include "effects/watery.h"
#include "tests/effects/a_pictures.h"
#include "tests/effects/a_plain.h"

TEST(AWatery, VectorMedianFastRouteEqualsPlainRoute) {
    auto pictures = variedPictures();
    // Channels of only 0 or 1 make equal distance sums frequent, so a build that breaks ties
    // differently would show.
    pictures.push_back(fewColourPicture(5, 2, 1));
    for (const Build build : builds)
        for (size_t i = 0; i < pictures.size(); ++i) {
            auto fast = newPicture();
            auto plain = newPicture();
            useBuild(build);
            vectorMedian3x3(*pictures[i], *fast);
            useBuild(builds[0]);
            plainVectorMedian(frameRef(*pictures[i]), frameRef(*plain));
            EXPECT_TRUE(samePicture(*fast, *plain)) << "picture " << i << ", build " << build.name;
        }
}

TEST(AWatery, VectorMedianTieGoesToLaterCandidate) {
    auto src = uniformPicture({0, 0, 0});
    const Colour dark{0, 0, 0}, blue{20, 0, 0};
    // Upper row and left neighbour dark, right neighbour and lower row blue 20, centre (10, 30, 0):
    // both outer colours sum to 120, the centre to 320.
    for (int dx = -1; dx <= 1; ++dx) {
        setPixel(*src, 50 + dx, 49, dark);
        setPixel(*src, 50 + dx, 51, blue);
    }
    setPixel(*src, 49, 50, dark);
    setPixel(*src, 51, 50, blue);
    setPixel(*src, 50, 50, {10, 30, 0});
    auto dst = newPicture();
    vectorMedian3x3(*src, *dst);
    // Candidates run centre, upper row, left, right, lower row, and an equal sum replaces the best
    // so far. The dark left neighbour reaches 120 first, then the blue ones take over; a strict
    // comparison would give dark.
    EXPECT_EQ(getPixel(*dst, 50, 50), blue);
}

TEST(AWatery, VectorMedianRemovesSingleOddPixelAndKeepsBorder) {
    auto src = uniformPicture({60, 70, 80});
    setPixel(*src, 120, 160, {250, 0, 9});
    setPixel(*src, 0, 5, {1, 2, 3});
    setPixel(*src, 239, 319, {4, 5, 6});
    auto dst = newPicture();
    // Each background pixel differs only from the odd one, a sum of 190 + 70 + 71 = 331, while the
    // odd one sums to 8 x 331 = 2648 and loses.
    vectorMedian3x3(*src, *dst);
    EXPECT_EQ(getPixel(*dst, 120, 160), (Colour{60, 70, 80}));
    EXPECT_EQ(getPixel(*dst, 0, 5), (Colour{1, 2, 3}));
    EXPECT_EQ(getPixel(*dst, 239, 319), (Colour{4, 5, 6}));
}

// The effect runs its steps together row by row, on every build of its loops, even over its own
// source; the bytes are those of the steps run one after another over whole pictures.
TEST(AWatery, EffectEqualsPlainComposition) {
    auto pictures = variedPictures();
    pictures.push_back(fewColourPicture(6, 3, 40));
    for (const auto& picture : pictures) {
        auto shown = newPicture();
        wateryEffect(*picture, *shown);
        std::vector<std::unique_ptr<PictureBuffer>> otherBuilds;
        for (const Build& build : builds) {
            otherBuilds.push_back(newPicture());
            useBuild(build);
            wateryEffect(*picture, *otherBuilds.back());
        }
        useBuild(builds[0]);
        auto inPlace = newPicture();
        *inPlace = *picture;
        // Later rows must not read source rows already overwritten by the output, or this result
        // would differ from `a`.
        wateryEffect(*inPlace, *inPlace);

        auto a = newPicture();
        auto b = newPicture();
        // The order matters: brighten, three medians swapping between `a` and `b`, then sharpen.
        // The third median ends in `b`, so the finished reference lands in `a`.
        gammaPicture(*picture, *a, 0.7);
        plainVectorMedian(frameRef(*a), frameRef(*b));
        plainVectorMedian(frameRef(*b), frameRef(*a));
        plainVectorMedian(frameRef(*a), frameRef(*b));
        sharpen3x3(*b, *a);
        EXPECT_TRUE(samePicture(*shown, *a));
        for (size_t i = 0; i < otherBuilds.size(); ++i) EXPECT_TRUE(samePicture(*otherBuilds[i], *a)) << builds[i].name;
        EXPECT_TRUE(samePicture(*inPlace, *a));

        // The one-pixel border is the gamma-brightened source.
        gammaPicture(*picture, *b, 0.7);
        // The medians and the sharpening copy their border, so gamma is the only step that changes
        // these pixels.
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            ASSERT_EQ(getPixel(*shown, x, 0), getPixel(*b, x, 0));
            ASSERT_EQ(getPixel(*shown, x, FRAME_HEIGHT - 1), getPixel(*b, x, FRAME_HEIGHT - 1));
        }
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            ASSERT_EQ(getPixel(*shown, 0, y), getPixel(*b, 0, y));
            ASSERT_EQ(getPixel(*shown, FRAME_WIDTH - 1, y), getPixel(*b, FRAME_WIDTH - 1, y));
        }
    }
}

TEST(AWatery, UniformPictures) {
    struct Case { Colour in, out; };
    // Medians and sharpening leave a flat colour alone, so only gamma shows: 16 to 36, 128 to 157,
    // 254 unchanged.
    const Case cases[] = {{grey(0), grey(0)}, {grey(255), grey(255)}, {{16, 128, 254}, {36, 157, 254}}};
    for (const Case& c : cases) {
        auto src = uniformPicture(c.in);
        auto shown = noisePicture(9);
        wateryEffect(*src, *shown);
        EXPECT_TRUE(samePicture(*shown, *uniformPicture(c.out))) << c.in;
    }
}
