// Canvas: the relief table, its character, and how it is laid on the picture.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include "effects/canvas.h"
#include "tests/effects/b_pictures.h"

namespace {

// Checks the relief table alone first, by known entries and by statistics, and then the effect
// that adds it to a picture. Expected pixels come from reliefAt, which maps a picture position to
// a table entry; plainCanvas applies it to whole pictures as the byte-exact reference. The frame
// effect and the one for other sizes are both held to that reference, and then to each other at
// 240 x 320. SIDE is the period of the pattern, in rows as well as in columns.
constexpr int SIDE = CANVAS_TEXTURE_SIDE;

// Neither index is checked or wrapped: a column of 128 or more would run on into the next row, so
// callers reduce their positions first.
int texture(int row, int column) {
    return CanvasTexture[SIDE * row + column];
}

// The relief value pixel (x, y) of a picture `width` wide receives: the texture column runs on
// through the whole picture, so it is (y * width + x) mod 128.
int reliefAt(int x, int y, int width = FRAME_WIDTH) {
    // The product is widened before multiplying so that it cannot overflow an int on large
    // pictures. In a frame 240 wide, pixel (5, 2) has the running index 485, and 485 mod 128 =
    // 101, so it takes row 2, column 101.
    return texture(y % SIDE, int((static_cast<long long>(y) * width + x) % SIDE));
}

// Clamps before narrowing, since a plain cast would wrap: 255 + 5 would become 4 instead of
// staying 255.
uint8_t clampByte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// The relief laid on pixel by pixel, the plain way.
void plainCanvas(const PictureRef& src, const PictureRef& dst) {
    for (int y = 0; y < src.height; y++)
        for (int x = 0; x < src.width; x++)
            for (int c = 0; c < 3; c++) pixelAt(dst, x, y)[c] = clampByte(pixelAt(src, x, y)[c] + reliefAt(x, y, src.width));
}

// Expected entries, read rightwards from (row, column); a run must end within its row.
struct KnownRun {
    int row, column;
    std::vector<int> values;
};

TEST(CanvasTexture, HoldsTheKnownEntries) {
    // The runs sample the start of the first, second, middle and last rows and the end of row 0.
    // Column 112 of row 1 is where the second row of a frame begins, as 240 mod 128 = 112.
    const KnownRun runs[] = {
        {0, 0, {0, 5, -3, -13, 13, 10, -11, 6, -11, -14, 29, 43, -18, -40, 24, 4}},
        {1, 0, {-10, -5, -24, -47, -9, -7, -39, -3, -17, -32, 24, 41, -25, -66, -12, -17}},
        {64, 0, {-12, -28, -16, -27, -56, 6, 50, -30, -43, 15, 9, -43, -22, 44, -6, -48}},
        {127, 0, {0, 21, -26, -16, 22, -23, 14, 41, -16, -35, 18, 14, -45, 5, 29, -21}},
        {0, 112, {2, -29, 10, 12, -13, -8, 0, 41, 0, -43, 5, 3, 6, 4, -8, 0}},
        {1, 112, {-19}},
    };
    for (const KnownRun& run : runs)
        for (size_t i = 0; i < run.values.size(); i++)
            EXPECT_EQ(texture(run.row, run.column + int(i)), run.values[i]) << "row " << run.row << " column " << run.column + i;
}

// The correlation coefficient between the table and itself shifted by the given steps. Pairs that
// would reach past the edge are left out rather than wrapped, so steps (0, 3) compare 128 x 125 =
// 16000 pairs. Each side keeps its own mean and variance because the two cover slightly different
// entries.
double correlation(int stepRows, int stepColumns) {
    double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int r = 0; r + stepRows < SIDE; r++)
        for (int k = 0; k + stepColumns < SIDE; k++) {
            double a = texture(r, k), b = texture(r + stepRows, k + stepColumns);
            n++, sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
    double covariance = sab / n - (sa / n) * (sb / n);
    return covariance / std::sqrt((saa / n - (sa / n) * (sa / n)) * (sbb / n - (sb / n) * (sb / n)));
}

TEST(CanvasTexture, HasTheCharacterOfAWovenCloth) {
    double sum = 0, squares = 0;
    int lowest = 0, highest = 0;
    std::vector<double> rowSums(SIDE), columnSums(SIDE);
    for (int r = 0; r < SIDE; r++)
        for (int k = 0; k < SIDE; k++) {
            int v = texture(r, k);
            sum += v, squares += double(v) * v;
            lowest = std::min(lowest, v), highest = std::max(highest, v);
            rowSums[r] += v, columnSums[k] += v;
        }
    const double count = SIDE * SIDE, mean = sum / count;
    EXPECT_GE(lowest, -75);
    EXPECT_LE(highest, 75);
    EXPECT_NEAR(mean, -0.07, 0.01);
    // The standard deviation, taken as the root of the mean square less the squared mean.
    EXPECT_NEAR(std::sqrt(squares / count - mean * mean), 28.8, 0.05);
    auto [rowLow, rowHigh] = std::minmax_element(rowSums.begin(), rowSums.end());
    // Dividing a row's sum by SIDE gives its mean. Row means spread about twice as far as column
    // means, so exchanging rows and columns in the table would fail here.
    EXPECT_NEAR(*rowLow / SIDE, -23.9, 0.05);
    EXPECT_NEAR(*rowHigh / SIDE, 25.4, 0.05);
    auto [columnLow, columnHigh] = std::minmax_element(columnSums.begin(), columnSums.end());
    EXPECT_NEAR(*columnLow / SIDE, -10.8, 0.05);
    EXPECT_NEAR(*columnHigh / SIDE, 12.7, 0.05);
    // A weave of about three pixels: strong likeness three entries on, along rows and columns,
    // more than one, two or four entries on.
    for (int step : {1, 2, 4}) {
        // The margin of 0.3 demands a distinct peak at three entries, not merely a slightly higher
        // value.
        EXPECT_GT(correlation(0, 3), correlation(0, step) + 0.3) << "along rows, step " << step;
        EXPECT_GT(correlation(3, 0), correlation(step, 0) + 0.3) << "along columns, step " << step;
    }
    EXPECT_GT(correlation(0, 3), 0.5);
    EXPECT_GT(correlation(3, 0), 0.5);
}

TEST(Canvas, SettingsGiveTheStoredOrientationAndAFactorOfOne) {
    EXPECT_EQ(CanvasSettings.direction, 0);
    EXPECT_EQ(CanvasSettings.depth, 4);
}

TEST(Canvas, LaysTheReliefShearedOverTheWholePicture) {
    // On a mid grey nothing is clamped, so every pixel shows its relief value directly.
    auto picture = uniformPicture(grey(128));
    auto shown = newPicture();
    canvasEffect(*picture, *shown);
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++)
            ASSERT_EQ(getPixel(*shown, x, y), grey(uint8_t(128 + reliefAt(x, y)))) << x << ", " << y;

    struct Example {
        int x, y, relief;
    };
    // Worked by hand from the known entries: (0, 1) has index 240, column 112, relief -19; (16, 1)
    // has index 256, column 0, relief -10. Row 128 starts at 128 x 240, a multiple of 128, so it
    // begins at column 0 again.
    const Example examples[] = {{0, 0, 0}, {1, 0, 5}, {2, 0, -3}, {0, 1, -19}, {16, 1, -10}, {0, 128, 0}, {1, 128, 5}};
    for (const Example& e : examples)
        EXPECT_EQ(getPixel(*shown, e.x, e.y), grey(uint8_t(128 + e.relief))) << e.x << ", " << e.y;
    // Row 128 of the picture is textured like row 0.
    for (int x = 0; x < FRAME_WIDTH; x++) EXPECT_EQ(getPixel(*shown, x, 128), getPixel(*shown, x, 0));
}

TEST(Canvas, ClampsEachChannelOnItsOwn) {
    std::vector<std::unique_ptr<PictureBuffer>> pictures;
    pictures.push_back(uniformPicture(grey(255)));
    pictures.push_back(uniformPicture(grey(0)));
    // With relief between -75 and 75, blue 30 can only be cut at 0 and red 240 only at 255, while
    // green 128 is never cut, so one pixel shows the channels clamped separately.
    pictures.push_back(uniformPicture({30, 128, 240}));
    pictures.push_back(photoLikePicture(5));
    auto shown = newPicture(), expected = newPicture();
    for (const auto& picture : pictures) {
        canvasEffect(*picture, *shown);
        plainCanvas(frameRef(*picture), frameRef(*expected));
        EXPECT_TRUE(samePicture(*shown, *expected));
    }
}

TEST(Canvas, AtOtherSizesTheCountersRunOnThroughThePicture) {
    for (PictureSize size : OTHER_SIZES)
        EXPECT_TRUE(matchesPlainEffect(canvasEffectAt, plainCanvas, photoLikePictureAt(size, 21))) << size;
    // 301 pixels a row: row 1 starts 301 mod 128 = 45 texture columns on, row 2 at 90.
    PictureAtSize picture = blankPictureAt({301, 3}), shown = blankPictureAt({301, 3});
    std::fill(picture.bytes.begin(), picture.bytes.end(), 128);
    canvasEffectAt(picture.ref(), shown.ref());
    EXPECT_EQ(pixelAt(shown.ref(), 0, 1)[0], 128 + texture(1, 45));
    EXPECT_EQ(pixelAt(shown.ref(), 0, 2)[2], 128 + texture(2, 90));
    // Pixel 83 of row 1 has index 301 + 83 = 384 = 3 x 128, so the texture wraps to column 0 in
    // the middle of a picture row.
    EXPECT_EQ(pixelAt(shown.ref(), 83, 1)[1], 128 + texture(1, 0));
}

TEST(Canvas, AtTheFrameSizeGivesTheFrameResult) {
    EXPECT_TRUE(sizedEffectGivesFrameResult(canvasEffect, canvasEffectAt, *photoLikePicture(8)));
}

}  // namespace
