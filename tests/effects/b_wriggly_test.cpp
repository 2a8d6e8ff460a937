// Wriggly: the two whirls, the bilinear blend, and the kept geometry against a plain whirl.
#include <gtest/gtest.h>
#include <cmath>
#include "effects/wriggly.h"
#include "tests/effects/b_pictures.h"

namespace {

// The whirl worked out pixel by pixel, the plain way.
void plainWhirl(const PictureRef& src, const PictureRef& dst, double centreFactor, double degrees) {
    // The two pictures must not share bytes, because a turned pixel may read src at a place whose
    // dst pixel is already written.
    const int W = src.width, H = src.height;
    double xc = W * centreFactor, yc = H * 0.5, xh = W * 0.25, yh = H * 0.25;
    double sx = 1.0, sy = 1.0;
    // The shorter axis is stretched so that the oval can be treated as a circle. At 240 x 320 the
    // half axes are 60 and 80, so sx is 4/3 and a 60-pixel offset in x counts as 80, the radius.
    if (xh < yh) sx = yh / xh;
    else if (xh > yh) sy = xh / yh;
    double radius = xh > yh ? xh : yh;
    double r2 = radius * radius;
    double a = degrees * 0.017453292519943295;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double dy = (y - yc) * sy, dx = (x - xc) * sx, d = dx * dx + dy * dy;
            uint8_t* out = pixelAt(dst, x, y);
            // The rim itself (d == r2) counts as outside and is copied, so every dst pixel gets
            // written.
            if (!(d < r2)) {
                for (int c = 0; c < 3; c++) out[c] = pixelAt(src, x, y)[c];
                continue;
            }
            // The squared falloff gives the full angle at the centre and none at the rim, so no
            // seam shows. Halfway out f is 0.5 and a -160 degree whirl turns by only -40.
            double f = 1.0 - std::sqrt(d) / radius;
            double t = f * f * a, s = std::sin(t), co = std::cos(t);
            // The turn happens in circle space; dividing by sx and sy undoes the stretch before
            // the centre is added back.
            double u = (co * dx - s * dy) / sx + xc, v = (s * dx + co * dy) / sy + yc;
            int iu = int(u), iv = int(v);
            // Samples outside the picture read as 0 instead of touching memory past a row. The
            // right oval needs this: at 240 wide its u can exceed 239, which makes iu + 1 equal
            // 240.
            auto sample = [&](int px, int py, int c) -> uint8_t {
                return px < 0 || px >= W || py < 0 || py >= H ? 0 : pixelAt(src, px, py)[c];
            };
            for (int c = 0; c < 3; c++)
                out[c] = bilinearSample(u, v, sample(iu, iv, c), sample(iu + 1, iv, c), sample(iu, iv + 1, c),
                                        sample(iu + 1, iv + 1, c));
        }
}

void plainWriggly(const PictureRef& source, const PictureRef& shown) {
    std::vector<uint8_t> bytes(byteCountOf(source));
    const PictureRef temporary = {bytes.data(), source.width, source.height};
    // The second whirl must read the first one's output, hence the temporary between them.
    plainWhirl(source, temporary, 0.25, -160.0);
    plainWhirl(temporary, shown, 0.75, 140.0);
}

// p0 and p1 are the upper left and right samples, p2 and p3 the lower pair, in the order
// plainWhirl passes them.
struct BlendCase {
    double u, v;
    uint8_t p0, p1, p2, p3;
    int expected;
};

// plainWhirl calls bilinearSample itself, so the blend needs these hand-worked values as an
// independent check. Rounding to nearest would fail several of them.
TEST(WrigglyBilinear, BlendsTheFourSamplesAndDropsTheFraction) {
    const BlendCase cases[] = {
        {10.0, 20.0, 7, 200, 200, 200, 7},       // whole position: p0 alone
        {10.5, 20.0, 0, 100, 255, 255, 50},      // halfway across the top pair
        {10.0, 20.5, 0, 255, 101, 255, 50},      // halfway down: 50.5 drops to 50
        {10.5, 20.25, 0, 100, 200, 40, 67},      // top 50, bottom 120: 67.5
        {3.75, 0.0, 4, 8, 0, 0, 7},              // 1 + 6
        {239.9, 160.0, 255, 0, 255, 0, 25},      // right-hand samples past the frame arrive as 0
        {0.125, 0.875, 255, 255, 255, 255, 255}, // a uniform ground stays
    };
    for (const BlendCase& c : cases)
        EXPECT_EQ(bilinearSample(c.u, c.v, c.p0, c.p1, c.p2, c.p3), c.expected) << "u " << c.u << " v " << c.v;
}

TEST(Wriggly, MatchesThePlainWhirlsOnVariedPictures) {
    auto shown = newPicture(), expected = newPicture();
    for (const auto& picture : variedPictures()) {
        wrigglyEffect(*picture, *shown);
        plainWriggly(frameRef(*picture), frameRef(*expected));
        EXPECT_TRUE(samePicture(*shown, *expected));
    }
}

TEST(Wriggly, KeptGeometryServesOtherCentresAndAnglesToo) {
    // More whirls than the geometries kept, then the first again: each must still be exact.
    const double whirls[][2] = {{0.5, 30.0}, {0.4, -90.0}, {0.6, 200.0}, {0.25, -160.0}, {0.75, 140.0}, {0.5, 30.0}};
    auto picture = photoLikePicture(7);
    auto shown = newPicture(), expected = newPicture();
    for (const auto& w : whirls) {
        whirl(*picture, *shown, w[0], w[1]);
        plainWhirl(frameRef(*picture), frameRef(*expected), w[0], w[1]);
        EXPECT_TRUE(samePicture(*shown, *expected)) << "centre " << w[0] << " angle " << w[1];
    }
}

TEST(Wriggly, AtOtherSizesMatchesThePlainWhirls) {
    for (PictureSize size : OTHER_SIZES)
        EXPECT_TRUE(matchesPlainEffect(wrigglyEffectAt, plainWriggly, photoLikePictureAt(size, 51))) << size;
    // Another whirl at another size: the geometry follows the size, not the frame.
    PictureAtSize picture = noisePictureAt({500, 700}, 52), shown = blankPictureAt({500, 700}), expected = blankPictureAt({500, 700});
    // Here the half axes are 125 and 175, a stretch of 1.4 against the frame's 4/3, so even a
    // scaled-up frame geometry would not match.
    whirlAt(picture.ref(), shown.ref(), 0.4, 75.0);
    plainWhirl(picture.ref(), expected.ref(), 0.4, 75.0);
    EXPECT_EQ(shown.bytes, expected.bytes);
}

TEST(Wriggly, AtTheFrameSizeGivesTheFrameResult) {
    EXPECT_TRUE(sizedEffectGivesFrameResult(wrigglyEffect, wrigglyEffectAt, *photoLikePicture(13)));
}

TEST(Wriggly, LeavesEverythingOutsideTheOvalsAlone) {
    auto picture = photoLikePicture(11);
    auto shown = newPicture();
    wrigglyEffect(*picture, *shown);
    // The ovals reach 80 rows either side of row 160 and touch at column 120. Their rims are left
    // alone, so rows 80 and 240 belong to the untouched part.
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++)
            if (y <= 80 || y >= 240 || x == 0 || x == 120) {
                ASSERT_EQ(getPixel(*shown, x, y), getPixel(*picture, x, y)) << x << ", " << y;
            }
    // Each oval's centre shows its own colour.
    EXPECT_EQ(getPixel(*shown, 60, 160), getPixel(*picture, 60, 160));
    EXPECT_EQ(getPixel(*shown, 180, 160), getPixel(*picture, 180, 160));
    // And the ovals are really turned.
    EXPECT_NE(getPixel(*shown, 60, 130), getPixel(*picture, 60, 130));
    // Thirty rows from the centre f is 1 - 30/80 = 0.625, so the right oval turns this pixel by
    // 140 x 0.390625, about 55 degrees, and it samples near (161.6, 177.3).
    EXPECT_NE(getPixel(*shown, 180, 190), getPixel(*picture, 180, 190));
}

TEST(Wriggly, UniformPictureLosesOneOnlyWhereTheRightOvalSamplesPastTheFrame) {
    for (Colour ground : {Colour{40, 130, 250}, Colour{0, 255, 1}}) {
        auto picture = uniformPicture(ground);
        auto shown = newPicture();
        wrigglyEffect(*picture, *shown);
        int changed = 0;
        for (int y = 0; y < FRAME_HEIGHT; y++)
            for (int x = 0; x < FRAME_WIDTH; x++) {
                Colour c = getPixel(*shown, x, y);
                if (c == ground) continue;
                changed++;
                EXPECT_EQ(x, FRAME_WIDTH - 1) << "row " << y;
                // A 0 channel has nothing to lose, and plain subtraction would wrap it to 255.
                auto lowered = [](uint8_t v) { return uint8_t(v == 0 ? 0 : v - 1); };
                EXPECT_EQ(c, (Colour{lowered(ground.blue), lowered(ground.green), lowered(ground.red)}));
            }
        // In column 239 the oval covers rows 146 to 174. The positive turn pushes u past 239 only
        // above the centre, in rows 146 to 159. The missing sample's weight stays near 0.002 at
        // most, so even 255 loses less than one before the fraction is dropped.
        EXPECT_EQ(changed, 14);
    }
}

}  // namespace
