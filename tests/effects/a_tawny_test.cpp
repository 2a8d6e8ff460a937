/*
 * Checks the tawny effect, which reduces a pixel to its lightness v, then raises red and lowers
 * blue by amounts looked up from v while green stays v. A helper runs all 256 grey levels through
 * the effect in one picture, so the tests can compare them with fixed examples and with the curve
 * tables. Further tests check those tables directly and show that only lightness decides the
 * output.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "effects/pixel_ops.h"
#include "effects/tawny.h"
#include "tests/effects/a_pictures.h"

namespace {

// Tawny's output for every grey level 0..255, laid out along the first two rows.
std::vector<Colour> tawnyOfEveryGreyLevel() {
    auto src = newPicture();
    // A grey pixel has its own level as lightness, (v + v) / 2 = v, so each level reaches the
    // tables unchanged.
    for (int v = 0; v < 256; ++v) setPixel(*src, v % FRAME_WIDTH, v / FRAME_WIDTH, grey(uint8_t(v)));
    auto shown = newPicture();
    tawnyEffect(*src, *shown);
    std::vector<Colour> out;
    for (int v = 0; v < 256; ++v) out.push_back(getPixel(*shown, v % FRAME_WIDTH, v / FRAME_WIDTH));
    return out;
}

}  // namespace

TEST(ATawny, ToneTableExamples) {
    struct Case { int v; uint8_t red, green, blue; };
    // For 128, red gains int(20.009) = 20 and blue loses int(28.89) = 28, giving 148 and 100.
    const Case cases[] = {
        {0, 0, 0, 0},         {16, 20, 16, 0},      {31, 39, 31, 1},      {64, 79, 64, 35},
        {100, 119, 100, 71},  {128, 148, 128, 100}, {160, 178, 160, 133}, {192, 206, 192, 166},
        {224, 232, 224, 202}, {254, 254, 254, 250}, {255, 255, 255, 253},
    };
    std::vector<Colour> out = tawnyOfEveryGreyLevel();
    for (const Case& c : cases) EXPECT_EQ(out[c.v], (Colour{c.blue, c.green, c.red})) << "grey " << c.v;
}

TEST(ATawny, EveryLevelFollowsTheShadowCurves) {
    std::vector<Colour> out = tawnyOfEveryGreyLevel();
    for (int v = 0; v < 256; ++v) {
        // The conversion to int cuts towards zero. At 255 the curve is slightly negative, 30 x
        // -0.010545 = -0.32, which becomes 0 and leaves red at 255, not below green.
        int red = std::min(v + int(30 * shadowsUp[v]), 255);
        int blue = std::max(v - int(30 * shadowsDown[v]), 0);
        EXPECT_EQ(out[v], (Colour{uint8_t(blue), uint8_t(v), uint8_t(red)})) << "grey " << v;
        EXPECT_TRUE(out[v].red >= out[v].green && out[v].green >= out[v].blue) << "grey " << v;
        // Up to level 30 the cut loss is 30, so blue stays at 0; level 31 is the first to keep
        // some, 31 - 30 = 1.
        if (v <= 30) {
            EXPECT_EQ(out[v].blue, 0) << "grey " << v;
        }
    }
    EXPECT_EQ(out[31].blue, 1);
}

TEST(ATawny, ToneTransferTables) {
    // Fills the tables explicitly, as no effect runs in this test.
    buildToneTransfers();
    EXPECT_DOUBLE_EQ(highsUp[0], 0.075);
    EXPECT_NEAR(highsUp[255], 1.01596, 1e-5);
    EXPECT_DOUBLE_EQ(shadowsDown[255], 0.075);
    EXPECT_NEAR(shadowsDown[0], 1.01596, 1e-5);
    // The two curves mirror each other, entry i of one being entry 255 - i of the other.
    EXPECT_EQ(shadowsDown[100], highsUp[155]);
    EXPECT_EQ(midsUp[0], 0.0);
    EXPECT_DOUBLE_EQ(midsUp[127], 0.667);
    EXPECT_NEAR(midsUp[255], -0.010545, 1e-6);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(midsDown[i], midsUp[i]);
        EXPECT_EQ(shadowsUp[i], midsUp[i]);
        EXPECT_EQ(highsDown[i], midsUp[i]);
    }
}

TEST(ATawny, UniformGreyPictures) {
    struct Case { uint8_t level; Colour out; };
    const Case cases[] = {{0, grey(0)}, {128, {100, 128, 148}}, {255, {253, 255, 255}}};
    for (const Case& c : cases) {
        auto src = uniformPicture(grey(c.level));
        auto shown = noisePicture(3);  // what was on screen before must not matter
        tawnyEffect(*src, *shown);
        EXPECT_TRUE(samePicture(*shown, *uniformPicture(c.out))) << int(c.level);
    }
}

TEST(ATawny, EqualLightnessGivesEqualOutputWhateverTheHue) {
    // Each has largest plus smallest equal to 254 or 255, and both halve to 127.
    const Colour lightness127[] = {{255, 0, 0}, {0, 255, 1}, {200, 54, 100}, {127, 127, 127}};
    auto src = newPicture();
    for (int i = 0; i < 4; ++i) setPixel(*src, i, 0, lightness127[i]);
    auto shown = newPicture();
    tawnyEffect(*src, *shown);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(getPixel(*shown, i, 0), getPixel(*shown, 0, 0)) << lightness127[i];

    // A whole picture gives what its grey version gives.
    auto photo = photoLikePicture(21);
    auto greyPhoto = newPicture();
    lightnessGrey(*photo, *greyPhoto);
    auto fromGrey = newPicture();
    tawnyEffect(*photo, *shown);
    tawnyEffect(*greyPhoto, *fromGrey);
    EXPECT_TRUE(samePicture(*shown, *fromGrey));
}
