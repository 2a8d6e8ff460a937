// Rolly-Polly: where the lens takes each pixel from.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "effects/rolly_polly.h"
#include "tests/effects/b_pictures.h"

namespace {

// The projection written out step by step: offsets, squares, c, nz and the angles that are
// stored as floats are rounded to float, everything else is double.
void referenceLensProject(double a, double b, float dx, float dy, float& px, float& py) {
    const double halfPi = 1.5707963267948966;
    float c = (float)(a < b ? a : b);
    float cSquared = c * c;
    float xSquared = dx * dx;
    float ySquared = dy * dy;
    double t = 1.0 - (double)xSquared / (a * a);
    t = t - (double)ySquared / (b * b);
    float nz = (float)std::sqrt(t * (double)cSquared);
    float nzSquared = nz * nz;
    float offsets[2] = {dx, dy}, squares[2] = {xSquared, ySquared}, projected[2];
    for (int axis = 0; axis < 2; axis++) {
        float sumOfSquares = nzSquared + squares[axis];
        float angle = (float)std::acos((double)offsets[axis] / std::sqrt((double)sumOfSquares));
        double theta1 = halfPi - (double)angle;
        float theta1Single = (float)theta1;
        float theta2 = (float)std::asin((1.0 / 1.5) * std::sin((double)theta1Single));
        float turn = (float)(theta1 - (double)theta2);
        projected[axis] = (float)((double)offsets[axis] - (double)nz * std::tan((double)turn));
    }
    px = projected[0];
    py = projected[1];
}

// The lens traced pixel by pixel, columns outermost, the plain way.
void plainRollyPolly(const PictureRef& src, const PictureRef& dst) {
    double a = src.width * 0.5, b = src.height * 0.5, aSquared = a * a, bSquared = b * b;
    for (int x = 0; x < src.width; x++) {
        float dx = float((x - a) + 0.5);
        float xSquared = dx * dx;
        double limit = bSquared - (xSquared * bSquared) / aSquared;
        for (int y = 0; y < src.height; y++) {
            float dy = -float((y - b) - 0.5);
            float ySquared = dy * dy;
            int sx = x, sy = y;
            if (ySquared < limit) {
                float px, py;
                referenceLensProject(a, b, dx, dy, px, py);
                sx = int(px + a);
                sy = int(-py + b);
            }
            std::memcpy(pixelAt(dst, x, y), pixelAt(src, sx, sy), 3);
        }
    }
}

// The lens measures a pixel's place from (x + 0.5, y - 0.5), y pointing up.
bool insideLens(int x, int y) {
    double a = FRAME_WIDTH * 0.5, b = FRAME_HEIGHT * 0.5;
    double dx = x + 0.5 - a, dy = b - y + 0.5;
    return dx * dx / (a * a) + dy * dy / (b * b) < 1.0;
}

struct LensCase {
    Position pixel, source;
};

TEST(RollyPolly, ShowsTheExampleSourcePixels) {
    const LensCase cases[] = {
        {{120, 160}, {120, 159}}, {{60, 160}, {79, 159}}, {{0, 160}, {10, 159}}, {{239, 160}, {229, 159}},
        {{120, 80}, {120, 104}},  {{30, 60}, {48, 78}},   {{0, 0}, {0, 0}},      {{239, 0}, {239, 0}},
        {{0, 319}, {0, 319}},     {{239, 319}, {239, 319}},
    };
    auto picture = positionPicture();
    auto shown = newPicture();
    rollyPollyEffect(*picture, *shown);
    for (const LensCase& c : cases) EXPECT_EQ(sourceOf(*shown, c.pixel.x, c.pixel.y), c.source) << "pixel " << c.pixel;
}

TEST(RollyPolly, LensStaysInsideTheEllipseAndTheFrame) {
    auto picture = positionPicture();
    auto shown = newPicture();
    rollyPollyEffect(*picture, *shown);
    int inside = 0, lowX = FRAME_WIDTH, highX = 0, lowY = FRAME_HEIGHT, highY = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) {
            Position from = sourceOf(*shown, x, y);
            if (!insideLens(x, y)) {
                ASSERT_EQ(from, (Position{x, y}));
                continue;
            }
            inside++;
            lowX = std::min(lowX, from.x), highX = std::max(highX, from.x);
            lowY = std::min(lowY, from.y), highY = std::max(highY, from.y);
            // The source lies between the pixel and the centre.
            EXPECT_LE(std::abs(2 * from.x + 1 - FRAME_WIDTH), std::abs(2 * x + 1 - FRAME_WIDTH) + 2) << x << ", " << y;
            EXPECT_LE(std::abs(2 * from.y + 1 - FRAME_HEIGHT), std::abs(2 * y + 1 - FRAME_HEIGHT) + 2) << x << ", " << y;
        }
    EXPECT_EQ(inside, 60278);
    EXPECT_EQ(lowX, 1);
    EXPECT_EQ(highX, 238);
    EXPECT_EQ(lowY, 4);
    EXPECT_EQ(highY, 312);
}

TEST(RollyPolly, MatchesThePlainLensOnVariedPictures) {
    auto shown = newPicture(), expected = newPicture();
    auto pictures = variedPictures();
    pictures.push_back(positionPicture());
    for (const auto& picture : pictures) {
        for (int run = 0; run < 2; run++) {  // the first run traces the lens, the second reuses it
            rollyPollyEffect(*picture, *shown);
            plainRollyPolly(frameRef(*picture), frameRef(*expected));
            EXPECT_TRUE(samePicture(*shown, *expected));
        }
    }
}

TEST(RollyPolly, AtOtherSizesMatchesThePlainLens) {
    // Besides the usual sizes, large ones: the lens is traced without trigonometry wherever
    // that decides the source pixel, and the larger the lens the more positions lie near a
    // whole number.
    std::vector<PictureSize> sizes(std::begin(OTHER_SIZES), std::end(OTHER_SIZES));
    sizes.push_back({1201, 1599});
    sizes.push_back({1800, 1000});
    for (PictureSize size : sizes)
        EXPECT_TRUE(matchesPlainEffect(rollyPollyEffectAt, plainRollyPolly, noisePictureAt(size, 41))) << size;
}

TEST(RollyPolly, AtTheFrameSizeGivesTheFrameResult) {
    EXPECT_TRUE(sizedEffectGivesFrameResult(rollyPollyEffect, rollyPollyEffectAt, *positionPicture()));
}

TEST(RollyPolly, UniformPictureIsUnchanged) {
    auto picture = uniformPicture({3, 77, 250});
    auto shown = newPicture();
    rollyPollyEffect(*picture, *shown);
    EXPECT_TRUE(samePicture(*shown, *picture));
}

}  // namespace
