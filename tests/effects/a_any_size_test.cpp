#include <gtest/gtest.h>
#include <cstring>
#include "core/effect_table.h"
#include "tests/effects/a_pictures.h"
#include "tests/effects/a_plain.h"

namespace {

using PlainEffect = void (*)(const PictureRef& source, const PictureRef& shown);

// The effects by their batch names, each with its plain transcription.
struct EffectCase {
    const char* name;
    PlainEffect plain;
};
constexpr EffectCase effectCases[] = {
    {"negative", plainNegative}, {"tawny", plainTawny},     {"sketch", plainSketch}, {"outline", plainOutline},
    {"emboss", plainEmboss},     {"gemboss", plainGemboss}, {"watery", plainWatery},
};

struct Size {
    int width, height;
};

// Odd shapes; 640 x 480 is large enough to be split over the processors and Watery's strips
// meet inside 301, 473 and 640 columns; the thin and tiny shapes are where the border rules
// decide everything; 240 x 320 is the frame's own size.
constexpr Size sizes[] = {{301, 203}, {640, 480}, {473, 5}, {241, 3}, {1, 9}, {9, 1},
                          {2, 2},     {3, 3},     {1, 1},   {2, 7},   {240, 320}};

// `shown` starts as noise: Gemboss leaves some pixels as they were, and nothing else may show.
void expectFollowsDefinition(const EffectCase& effect, const SizedPicture& source, uint32_t seed) {
    SizedPicture shown(source.width, source.height);
    drawNoise(shown.ref(), seed);
    SizedPicture expected = shown;
    effectNamed(effect.name)->effectAt(source.ref(), shown.ref());
    effect.plain(source.ref(), expected.ref());
    EXPECT_TRUE(shown.bytes == expected.bytes) << effect.name << " at " << source.width << " x " << source.height;
}

}  // namespace

TEST(AAnySize, EveryEffectFollowsItsDefinition) {
    for (const Size size : sizes) {
        SizedPicture photo(size.width, size.height), fewColours(size.width, size.height);
        drawPhotoLike(photo.ref(), 21);
        drawFewColours(fewColours.ref(), 22, 3, 40);
        for (const EffectCase& effect : effectCases) {
            expectFollowsDefinition(effect, photo, 31);
            expectFollowsDefinition(effect, fewColours, 32);
        }
    }
}

TEST(AAnySize, EveryBuildOfTheLoopsGivesTheSameBytes) {
    const Size shapes[] = {{301, 203}, {7, 3}, {500, 4}};
    for (const Build& build : builds) {
        useBuild(build);
        for (const Size size : shapes) {
            SizedPicture noise(size.width, size.height);
            drawNoise(noise.ref(), 41);
            for (const EffectCase& effect : effectCases) expectFollowsDefinition(effect, noise, 42);
        }
    }
    useBuild(builds[0]);
}

// At 240 x 320 every effect at any size gives the frame procedure's bytes.
TEST(AAnySize, AtTheFrameSizeEqualsTheFrameProcedure) {
    auto source = photoLikePicture(51);
    for (const EffectCase& effect : effectCases) {
        const EffectRow* row = effectNamed(effect.name);
        ASSERT_NE(row->effectAt, nullptr) << effect.name;
        auto framed = noisePicture(52);
        auto sized = newPicture();
        *sized = *framed;
        row->effect(*source, *framed);
        row->effectAt(frameRef(*source), frameRef(*sized));
        EXPECT_TRUE(samePicture(*framed, *sized)) << effect.name;
    }
}
