/*
 * Checks the relief shading of gembossEffect from the light values up to whole pictures.
 * setEmbossLight fills the shared EmbossLight, which embossRow and shadeNormals then read, so the
 * tests that call those two directly set the light first. embossRow takes the blue bytes of three
 * neighbouring rows as heights, derives a slope for each inner pixel and writes its shade as grey.
 * The picture tests then pin down where each shade lands and which pixels stay unwritten.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "effects/gemboss.h"
#include "effects/pixel_ops.h"
#include "tests/effects/a_pictures.h"

namespace {

constexpr double AZIMUTH = 0.5235987755982988;
constexpr double ELEVATION = 0.7853981633974483;

// Shade of the middle pixel of a 3 x 3 window of blue heights (rows top to bottom, columns left
// to right); green and red hold other values, which must not matter.
uint8_t shadeOfWindow(const uint8_t heights[3][3]) {
    uint8_t rows[3][9];
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 3; ++x) {
            rows[r][3 * x] = heights[r][x];
            rows[r][3 * x + 1] = uint8_t(37 * r + 11 * x);
            rows[r][3 * x + 2] = uint8_t(250 - 41 * x);
        }
    // The 7s mark bytes that were not written. A row of width 3 has one inner pixel, bytes 3 to 5.
    uint8_t out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    setEmbossLight(AZIMUTH, ELEVATION, 20);
    embossRow(rows[0], rows[1], rows[2], out, 3);
    EXPECT_TRUE(out[3] == out[4] && out[4] == out[5]) << "grey";
    EXPECT_TRUE(out[0] == 7 && out[8] == 7) << "columns 0 and width - 1 untouched";
    return out[3];
}

}  // namespace

TEST(AGemboss, LightValues) {
    setEmbossLight(AZIMUTH, ELEVATION, 20);
    EXPECT_NEAR(EmbossLight.lightX, 156.7061, 1e-4);
    EXPECT_NEAR(EmbossLight.lightY, 90.4743, 1e-4);
    EXPECT_NEAR(EmbossLight.lightZ, 180.9486, 1e-4);
    // The division is an integer one: 1530 / 20 gives 76, not 76.5. The values are whole numbers,
    // so exact comparison works.
    EXPECT_EQ(EmbossLight.normalZ, 76.0);
    EXPECT_EQ(EmbossLight.normalZSquared, 5776.0);
    EXPECT_NEAR(EmbossLight.normalZLightZ, 13752.0955, 1e-4);
    EXPECT_EQ(EmbossLight.flatShade, EmbossLight.lightZ);
    setEmbossLight(AZIMUTH, ELEVATION, 7);
    EXPECT_EQ(EmbossLight.normalZ, 218.0);  // 1530 / 7, integer division
}

TEST(AGemboss, ShadesOfNormals) {
    struct Case { int nx, ny; uint8_t heights[3][3]; uint8_t shade; };
    // Nx is the left column's sum minus the right's, Ny the bottom row's minus the top's. The
    // shade is (Nx * lightX + Ny * lightY + normalZLightZ) / sqrt(Nx * Nx + Ny * Ny +
    // normalZSquared), truncated, and 0 where the numerator is negative. For Nx = 255 that is
    // 53712.2 / 266.1 = 201.9, so 201; for Nx = -765 the numerator is below 0.
    const Case cases[] = {
        {0, 0, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, 180},
        {0, 0, {{0, 50, 0}, {0, 255, 0}, {0, 50, 0}}, 180},  // flat though not uniform
        {1, 0, {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 182},
        {-1, 0, {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}}, 178},
        {0, 1, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, 182},
        {0, -1, {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}, 179},
        {255, 0, {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}}, 201},
        {0, 255, {{0, 0, 0}, {0, 0, 0}, {0, 255, 0}}, 138},
        {765, 0, {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, 173},
        {-765, 0, {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}}, 0},
        {0, 765, {{0, 0, 0}, {0, 0, 0}, {255, 255, 255}}, 107},
        {0, -765, {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shadeOfWindow(c.heights), c.shade) << "Nx " << c.nx << " Ny " << c.ny;
}

// The wide build shades four normals at a time in vector registers: every normal there can be
// gets the plain build's shade (rows of 1531 normals, so each row ends with a partial step).
TEST(AGemboss, EveryNormalShadesAlikeInEveryBuild) {
    setEmbossLight(AZIMUTH, ELEVATION, 20);
    std::vector<int32_t> nx(1531), ny(1531);
    std::vector<uint8_t> wide(1531), plain(1531);
    // Three heights of at most 255 bound a normal to -765 .. 765, which is 1531 values. In steps
    // of four that leaves 3 over.
    for (int k = 0; k < 1531; ++k) nx[k] = k - 765;
    for (int y = -765; y <= 765; ++y) {
        std::fill(ny.begin(), ny.end(), y);
        allowWideEffectRoute(true);
        shadeNormals(nx.data(), ny.data(), 1531, wide.data());
        allowWideEffectRoute(false);
        shadeNormals(nx.data(), ny.data(), 1531, plain.data());
        // Restored before the ASSERT, which leaves the test on failure and would otherwise keep
        // the wide build switched off for later tests.
        allowWideEffectRoute(true);
        ASSERT_EQ(wide, plain) << "Ny " << y;
    }
}

TEST(AGemboss, StepsInTheBlueChannel) {
    struct Case { bool vertical; Colour first, second; uint8_t atStep; };
    const Case cases[] = {
        {true, {255, 0, 0}, {0, 0, 0}, 173},    // 255 left of 0: Nx = 765
        {true, {0, 9, 9}, {255, 9, 9}, 0},      // Nx = -765
        {false, {0, 0, 0}, {255, 0, 0}, 107},   // 255 below 0: Ny = 765
        {false, {255, 40, 0}, {0, 0, 40}, 0},   // Ny = -765
    };
    for (const Case& c : cases) {
        auto src = c.vertical ? verticalStep(100, c.first, c.second) : horizontalStep(150, c.first, c.second);
        auto shown = newPicture();
        gembossEffect(*src, *shown);
        if (c.vertical) {
            for (int y : {0, 100, 317}) {
                // Columns 99 and 100 both have the step among their neighbours, 98 to 100 and 99
                // to 101, so the edge is two pixels wide. Row 317 is the last one written.
                EXPECT_EQ(getPixel(*shown, 99, y), grey(c.atStep)) << c.first << " row " << y;
                EXPECT_EQ(getPixel(*shown, 100, y), grey(c.atStep)) << c.first << " row " << y;
                EXPECT_EQ(getPixel(*shown, 101, y), grey(180));
            }
        } else {
            // The shade of source rows i .. i + 2 lands in row i: one row above the middle.
            for (int x : {1, 120, 238}) {
                EXPECT_EQ(getPixel(*shown, x, 147), grey(180));
                // Source rows 148 to 150 and 149 to 151 straddle the step at 150, so the shades
                // land in rows 148 and 149. Rows 147 and 150 see only flat blue.
                EXPECT_EQ(getPixel(*shown, x, 148), grey(c.atStep)) << c.first << " column " << x;
                EXPECT_EQ(getPixel(*shown, x, 149), grey(c.atStep)) << c.first << " column " << x;
                EXPECT_EQ(getPixel(*shown, x, 150), grey(180));
            }
        }
    }
}

TEST(AGemboss, UniformBlueGivesFlatShadeAndUnwrittenPixelsKeepTheScreen) {
    auto src = noisePicture(12);
    for (int i = 0; i < FRAME_BYTES; i += 3) src->bytes[i] = 77;  // green and red vary
    auto before = photoLikePicture(13);
    auto shown = newPicture();
    *shown = *before;
    gembossEffect(*src, *shown);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            // The last two rows lack a full window of three rows below their start, and the outer
            // columns lack a neighbour on one side, so these keep the earlier picture.
            bool written = y <= FRAME_HEIGHT - 3 && x >= 1 && x <= FRAME_WIDTH - 2;
            Colour expected = written ? grey(180) : getPixel(*before, x, y);
            ASSERT_EQ(getPixel(*shown, x, y), expected) << x << "," << y;
        }
}
