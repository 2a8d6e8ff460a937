// The pinch warp and its tiled reads.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include "effects/pinch_warp.h"
#include "tests/effects/b_pictures.h"
#include "tests/effects/b_sized_pictures.h"

namespace {

// The scaled squared distance of (x, y) from the tap; warped when below 2025.
double scaledDistance(int x, int y, int tapX, int tapY) {
    // Weighting columns by 1.33 makes the limit an ellipse of 45 rows by 45 / 1.33 = 33.8 columns.
    // A pixel 33 columns off gives 43.89 squared = 1926 and is warped; 34 columns off gives 45.22
    // squared = 2045 and is not.
    double dy = y - tapY, sdx = (x - tapX) * 1.33;
    return sdx * sdx + dy * dy;
}

// The warp the plain way, every pixel fetched through a fresh tile; a source
// outside the frame clamped to its nearest pixel, the tap pixel copied.
void plainPinchWarp(const PictureBuffer& src, PictureBuffer& dst, int tapX, int tapY) {
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        double dy = y - tapY, dySquared = dy * dy;
        for (int x = 0; x < FRAME_WIDTH; x++) {
            // Results are compared byte for byte and sources are truncated to whole pixels, so
            // keep the order of these operations: a different rounding can move a source across a
            // whole number.
            double sdx = (x - tapX) * 1.33, d2 = sdx * sdx + dySquared;
            // The tap pixel must be left out: its distance 0 gives sin 0 = 0, an infinite factor,
            // and infinity times 0 is not a number that can be converted to int.
            if (d2 < 2025.0 && !(x == tapX && y == tapY)) {
                // The distance, as a fraction of 45, becomes an angle from 0 to a quarter turn.
                // The factor is therefore huge near the tap and falls to 1 at the rim. Ten columns
                // from the tap the distance is 13.3 and the factor 2.73, so with the tap at 120
                // pixel 130 reads column 120 + 27.3, cut to 147.
                double factor = std::pow(std::sin((std::sqrt(d2) * 0.022222222222222223) * 1.5707963267948966), -1.25);
                int sy = int(factor * dy + tapY);
                int sx = int((factor * sdx) * 0.7518796992481203 + tapX);
                readTilePixel(src, std::clamp(sx, 0, FRAME_WIDTH - 1), std::clamp(sy, 0, FRAME_HEIGHT - 1),
                              pixelAt(dst, x, y));
            } else {
                std::memcpy(pixelAt(dst, x, y), pixelAt(src, x, y), 3);
            }
        }
    }
}

// The warp at W x H written out from its formulas, pixel by pixel over the whole picture.
SizedPicture plainPinchWarpAt(SizedPicture src, int tapX, int tapY) {
    SizedPicture dst = blankPicture(src.width, src.height);
    // The tap is given in frame coordinates and scaled with integer division, so it lands on a
    // whole pixel: at 301 x 203, tap row 160 becomes 160 x 203 / 320 = 101.
    const int px = tapX * src.width / FRAME_WIDTH, py = tapY * src.height / FRAME_HEIGHT;
    const double sx = src.width / 240.0, sy = src.height / 320.0;
    for (int y = 0; y < src.height; y++)
        for (int x = 0; x < src.width; x++) {
            // Offsets are brought back to frame units, so the limit of 2025 and the factor apply
            // unchanged at every size; the scale is multiplied in again only when the source is
            // found.
            double fdx = (x - px) / sx, fdy = (y - py) / sy;
            double sdx = fdx * 1.33, d2 = sdx * sdx + fdy * fdy;
            // A pixel outside the ellipse, or the tap itself, keeps these and is copied from its
            // own place.
            int fromX = x, fromY = y;
            if (d2 < 2025.0 && d2 != 0.0) {
                double factor = std::pow(std::sin((std::sqrt(d2) * 0.022222222222222223) * 1.5707963267948966), -1.25);
                fromX = std::clamp(int(((factor * sdx) * 0.7518796992481203) * sx + px), 0, src.width - 1);
                fromY = std::clamp(int((factor * fdy) * sy + py), 0, src.height - 1);
            }
            std::memcpy(pixelAt(dst.ref(), x, y), pixelAt(src.ref(), fromX, fromY), 3);
        }
    return dst;
}

struct WarpCase {
    Position pixel, source;
};

TEST(PinchWarp, TapInTheMiddleShowsTheExampleSources) {
    // Row 204 is 44 rows off and inside, row 205 exactly 45 off and outside, as the limit is
    // strict. Truncation always cuts towards 0, not towards the tap: (110, 150) comes from 98.8,
    // 138.8 and reads (98, 138).
    const WarpCase cases[] = {
        {{121, 160}, {166, 160}}, {{120, 161}, {120, 226}}, {{130, 160}, {147, 160}}, {{120, 170}, {120, 198}},
        {{110, 150}, {98, 138}},  {{120, 204}, {120, 204}}, {{153, 160}, {153, 160}}, {{120, 205}, {120, 205}},
        {{154, 160}, {154, 160}}, {{120, 160}, {120, 160}},  // the tap itself shows its own colour
    };
    auto picture = positionPicture();
    auto shown = newPicture();
    pinchWarp(*picture, *shown, 120, 160);
    for (const WarpCase& c : cases) EXPECT_EQ(sourceOf(*shown, c.pixel.x, c.pixel.y), c.source) << "pixel " << c.pixel;
    EXPECT_EQ(currentTile, nullptr);
}

// The pixel beside the tap reaches furthest, about 46.4 columns or 66.3 rows. Taps at column 46
// and row 66, or 193 and 253, thus still keep their sources inside the frame, while 45 and 65, or
// 194 and 254, need clamping.
TEST(PinchWarp, TouchesOnlyTheEllipseAndReadsOnlyInsideTheFrame) {
    // Taps at the frame's corners and edges, just inside them, at the limits where sources
    // start to fall outside, and across tile boundaries.
    const Position taps[] = {{0, 0},     {239, 0},   {0, 319},   {239, 319}, {1, 160},   {238, 160}, {120, 1},
                             {120, 318}, {5, 40},    {234, 290}, {45, 65},   {46, 66},   {193, 253}, {194, 254},
                             {128, 128}, {127, 256}, {120, 160}};
    auto picture = positionPicture();
    auto shown = newPicture();
    for (Position tap : taps) {
        pinchWarp(*picture, *shown, tap.x, tap.y);
        int warped = 0;
        for (int y = 0; y < FRAME_HEIGHT; y++)
            for (int x = 0; x < FRAME_WIDTH; x++) {
                Position from = sourceOf(*shown, x, y);
                // The three bytes could decode to columns up to 255 and rows far beyond 319, so
                // colours not taken from the picture can show up here.
                ASSERT_TRUE(from.x >= 0 && from.x < FRAME_WIDTH && from.y >= 0 && from.y < FRAME_HEIGHT) << x << ", " << y;
                if (scaledDistance(x, y, tap.x, tap.y) < 2025.0) {
                    warped++;
                } else {
                    ASSERT_EQ(from, (Position{x, y})) << "tap " << tap << " pixel " << x << ", " << y;
                }
            }
        // Around the middle the frame cuts nothing off the ellipse, so the count is near its area,
        // 2025 x pi / 1.33, about 4783. The tap pixel is counted too.
        if (tap == Position{120, 160}) {
            EXPECT_EQ(warped, 4779);
        }
    }
}

TEST(PinchWarp, MatchesThePlainWarpOnVariedPictures) {
    const Position taps[] = {{120, 160}, {0, 0}, {239, 319}, {20, 300}, {230, 10}, {128, 128}, {64, 250}, {200, 130}};
    auto shown = newPicture(), expected = newPicture();
    auto pictures = variedPictures();
    pictures.push_back(positionPicture());
    for (const auto& picture : pictures)
        for (Position tap : taps) {
            pinchWarp(*picture, *shown, tap.x, tap.y);
            plainPinchWarp(*picture, *expected, tap.x, tap.y);
            EXPECT_TRUE(samePicture(*shown, *expected)) << "tap " << tap;
        }
}

TEST(PinchWarp, WarpsDoNotAccumulate) {
    auto picture = photoLikePicture(3);
    auto once = newPicture(), twice = newPicture();
    pinchWarp(*picture, *once, 100, 150);
    // A filled target exposes bytes that the warp leaves unwritten.
    std::memset(twice->bytes, 0x5A, FRAME_BYTES);
    pinchWarp(*picture, *twice, 100, 150);
    pinchWarp(*picture, *twice, 100, 150);
    EXPECT_TRUE(samePicture(*once, *twice));
    // A second warp elsewhere shows only that warp.
    pinchWarp(*picture, *once, 170, 220);
    // The target still holds the ellipse around (100, 150), which the next warp must replace with
    // plain picture.
    pinchWarp(*picture, *twice, 100, 150);
    pinchWarp(*picture, *twice, 170, 220);
    EXPECT_TRUE(samePicture(*once, *twice));
}

TEST(PinchWarp, UniformPictureIsUnchanged) {
    auto picture = uniformPicture({200, 10, 99});
    auto shown = newPicture();
    // The second tap lies near a corner, where many sources need clamping.
    for (Position tap : {Position{120, 160}, Position{3, 316}}) {
        pinchWarp(*picture, *shown, tap.x, tap.y);
        EXPECT_TRUE(samePicture(*shown, *picture));
    }
}

// Sizes with sx != sy, smaller and larger than the frame; 640 x 480 is split over the processors.
const PictureSize OTHER_SIZES[] = {{301, 203}, {640, 480}, {1200, 1600}, {17, 9}};
const Position FRAME_TAPS[] = {{120, 160}, {0, 0}, {239, 319}, {3, 300}, {236, 12}, {46, 66}, {200, 130}};

TEST(PinchWarpAt, FollowsTheScaledFormulasAtOtherSizes) {
    // Inside this namespace the name means the array above, which hides the one in b_pictures.h.
    for (PictureSize size : OTHER_SIZES) {
        SizedPicture pictures[] = {positionPictureOf(size.width, size.height), noisePictureOf(size.width, size.height, 7)};
        for (SizedPicture& picture : pictures)
            for (Position tap : FRAME_TAPS) {
                SizedPicture shown = blankPicture(size.width, size.height);
                // The tap stays in frame coordinates whatever the size: at 17 x 9, tap (120, 160)
                // stands for pixel (8, 4).
                pinchWarpAt(picture.ref(), shown.ref(), tap.x, tap.y);
                EXPECT_TRUE(shown.bytes == plainPinchWarpAt(picture, tap.x, tap.y).bytes) << size << " tap " << tap;
            }
    }
}

TEST(PinchWarpAt, WarpsAnEllipseScaledWithThePicture) {
    // At 640 x 480 (sx 2.67, sy 1.5) around the middle: the warped pixels reach about 33.8 x 2.67
    // columns and 45 x 1.5 rows from the tap at (320, 240), and the tap pixel keeps its colour.
    SizedPicture picture = positionPictureOf(640, 480), shown = blankPicture(640, 480);
    pinchWarpAt(picture.ref(), shown.ref(), 120, 160);
    // The bounds start inverted, so the first changed pixel sets all four, and a picture without
    // any change fails the checks below.
    int left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (std::memcmp(pixelAt(shown.ref(), x, y), pixelAt(picture.ref(), x, y), 3) != 0) {
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(std::memcmp(pixelAt(shown.ref(), 320, 240), pixelAt(picture.ref(), 320, 240), 3), 0);
    // 90 columns off is 33.75 frame columns and still inside, 91 is outside; likewise 67 rows are
    // inside and 68 outside. The lower bounds leave slack because near the rim the factor is
    // almost 1 and a warped pixel may read its own place.
    EXPECT_TRUE(left >= 320 - 91 && left <= 320 - 80) << left;
    EXPECT_TRUE(right >= 320 + 80 && right <= 320 + 91) << right;
    EXPECT_TRUE(top >= 240 - 68 && top <= 240 - 60) << top;
    EXPECT_TRUE(bottom >= 240 + 60 && bottom <= 240 + 68) << bottom;
}

TEST(PinchWarpAt, AtTheFrameSizeEqualsTheFrameWarp) {
    const Position taps[] = {{120, 160}, {0, 0}, {239, 319}, {20, 300}, {230, 10}, {128, 128}, {45, 65}, {194, 254}};
    auto pictures = variedPictures();
    pictures.push_back(positionPicture());
    auto expected = newPicture();
    for (const auto& picture : pictures)
        for (Position tap : taps) {
            // At this size both scales are exactly 1 and the tap is not moved, so equal bytes can
            // be demanded.
            SizedPicture source = sizedCopyOf(*picture), shown = blankPicture(FRAME_WIDTH, FRAME_HEIGHT);
            pinchWarpAt(source.ref(), shown.ref(), tap.x, tap.y);
            pinchWarp(*picture, *expected, tap.x, tap.y);
            EXPECT_EQ(std::memcmp(shown.bytes.data(), expected->bytes, FRAME_BYTES), 0) << "tap " << tap;
        }
}

TEST(PictureTile, LoadsItsPartOfThePictureCutAtTheEdges) {
    struct TileCase {
        int row, column, rows, columns;
    };
    // Tiles are 128 x 128, so in a frame of 240 x 320 the second column keeps 112 pixels and the
    // third row 64.
    const TileCase cases[] = {{0, 0, 128, 128}, {0, 1, 128, 112}, {1, 0, 128, 128}, {2, 1, 64, 112}, {2, 0, 64, 128}};
    auto picture = positionPicture();
    std::vector<uint8_t> store(TILE_STORE_BYTES);
    for (const TileCase& c : cases) {
        // The marker cannot be mistaken for a pixel, since red in the position picture is only 0
        // or 1.
        std::fill(store.begin(), store.end(), uint8_t(0xEE));
        PictureTile tile = {store.data(), 0, 0, 0};
        // The tile must be current before loading, as loadTile is expected to fill and return it.
        // It is unset again before the ASSERT checks, which can leave the test and would otherwise
        // keep a pointer to a dead local.
        currentTile = &tile;
        EXPECT_EQ(loadTile(*picture, c.row, c.column), &tile);
        currentTile = nullptr;
        EXPECT_EQ(tile.bytesPerPixel, 3);
        // The width stays 128 for tiles cut at the edge too, which keeps every stored row 3 x 128
        // = 384 bytes long.
        EXPECT_EQ(tile.tileWidth, 128);
        EXPECT_EQ(tile.tileHeight, 128);
        for (int r = 0; r <= 170; r++)  // the store's rows of 384 bytes, and the bytes beyond them
            for (int k = 0; k < 128 && 384 * r + 3 * k + 2 < TILE_STORE_BYTES; k++) {
                const uint8_t* p = store.data() + 384 * r + 3 * k;
                if (r < c.rows && k < c.columns) {
                    ASSERT_EQ(p[0], 128 * c.column + k);
                    ASSERT_EQ(p[1] + 256 * p[2], 128 * c.row + r);
                } else {
                    ASSERT_TRUE(p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE) << "tile " << c.row << ", " << c.column;
                }
            }
    }
}

TEST(PictureTile, ReadTilePixelCopiesThePixelAndLeavesNoTile) {
    auto picture = positionPicture();
    // The positions include the frame's corners and both sides of tile boundaries, such as 127 and
    // 128, where a wrong tile or offset would show.
    for (Position p : {Position{0, 0}, Position{239, 319}, Position{127, 127}, Position{128, 128}, Position{200, 300},
                       Position{5, 255}, Position{239, 0}}) {
        uint8_t out[3];
        readTilePixel(*picture, p.x, p.y, out);
        EXPECT_EQ((Position{out[0], out[1] + 256 * out[2]}), p);
        EXPECT_EQ(currentTile, nullptr);
    }
}

}  // namespace
