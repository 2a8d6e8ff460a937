// Pictures for the effect tests: uniform grounds, steps and varied, deterministic content.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>
#include "core/picture.h"

struct Colour {
    uint8_t blue, green, red;
};

inline std::unique_ptr<PictureBuffer> newPicture() {
    return std::make_unique<PictureBuffer>();
}

inline void setPixel(PictureBuffer& picture, int x, int y, Colour colour) {
    uint8_t* p = pixelAt(picture, x, y);
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
}

inline Colour getPixel(const PictureBuffer& picture, int x, int y) {
    const uint8_t* p = pixelAt(picture, x, y);
    return {p[0], p[1], p[2]};
}

inline bool operator==(Colour a, Colour b) {
    return a.blue == b.blue && a.green == b.green && a.red == b.red;
}

inline std::ostream& operator<<(std::ostream& out, Colour c) {
    return out << "(blue " << int(c.blue) << ", green " << int(c.green) << ", red " << int(c.red) << ")";
}

inline Colour grey(uint8_t v) {
    return {v, v, v};
}

inline std::unique_ptr<PictureBuffer> uniformPicture(Colour colour) {
    auto picture = newPicture();
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) setPixel(*picture, x, y, colour);
    return picture;
}

// Columns left of `stepX` are `left`, the rest `right`.
inline std::unique_ptr<PictureBuffer> verticalStep(int stepX, Colour left, Colour right) {
    auto picture = newPicture();
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) setPixel(*picture, x, y, x < stepX ? left : right);
    return picture;
}

// Rows above `stepY` are `top`, the rest `bottom`.
inline std::unique_ptr<PictureBuffer> horizontalStep(int stepY, Colour top, Colour bottom) {
    auto picture = newPicture();
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) setPixel(*picture, x, y, y < stepY ? top : bottom);
    return picture;
}

// A small deterministic generator, the same on every machine.
inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// A picture of any size that owns its bytes.
struct SizedPicture {
    int width, height;
    std::vector<uint8_t> bytes;
    SizedPicture(int w, int h, uint8_t fill = 0) : width(w), height(h), bytes(size_t(3) * w * h, fill) {}
    PictureRef ref() const { return {const_cast<uint8_t*>(bytes.data()), width, height}; }
};

inline void setPixel(const PictureRef& picture, int x, int y, Colour colour) {
    uint8_t* p = pixelAt(picture, x, y);
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
}

// Photograph-like: smooth gradients across the picture, a few hard-edged shapes and sensor noise.
inline void drawPhotoLike(const PictureRef& picture, uint32_t seed) {
    const int width = picture.width, height = picture.height;
    uint32_t state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int b = x * 255 / width, g = y * 255 / height, r = (x + y) * 255 / (width + height);
            int dx = x - 120, dy = y - 150;
            if (dx * dx + dy * dy < 60 * 60) { b = 230 - b / 2; g = 40; r = 200; }
            if (x > 30 && x < 90 && y > 220 && y < 300) { b = 10; g = 220 - y / 4; r = 15; }
            if ((x / 16 + y / 16) % 7 == 0) { b = 255; g = 255; r = 255; }
            int noise = int(nextRandom(state) % 21) - 10;
            auto clampByte = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            setPixel(picture, x, y, {clampByte(b + noise), clampByte(g - noise), clampByte(r + noise / 2)});
        }
}

inline std::unique_ptr<PictureBuffer> photoLikePicture(uint32_t seed) {
    auto picture = newPicture();
    drawPhotoLike(frameRef(*picture), seed);
    return picture;
}

// Each channel drawn from only `levels` values `spacing` apart: windows full of equal distance
// sums, where the order of candidates decides.
inline void drawFewColours(const PictureRef& picture, uint32_t seed, int levels, int spacing) {
    uint32_t state = seed;
    for (size_t i = 0; i < byteCountOf(picture); ++i) picture.bytes[i] = uint8_t(nextRandom(state) % levels * spacing);
}

inline std::unique_ptr<PictureBuffer> fewColourPicture(uint32_t seed, int levels, int spacing) {
    auto picture = newPicture();
    drawFewColours(frameRef(*picture), seed, levels, spacing);
    return picture;
}

// Every byte uniformly random.
inline void drawNoise(const PictureRef& picture, uint32_t seed) {
    uint32_t state = seed;
    for (size_t i = 0; i < byteCountOf(picture); ++i) picture.bytes[i] = uint8_t(nextRandom(state));
}

inline std::unique_ptr<PictureBuffer> noisePicture(uint32_t seed) {
    auto picture = newPicture();
    drawNoise(frameRef(*picture), seed);
    return picture;
}

// The varied pictures the fast routes are checked on.
inline std::vector<std::unique_ptr<PictureBuffer>> variedPictures() {
    std::vector<std::unique_ptr<PictureBuffer>> pictures;
    pictures.push_back(photoLikePicture(1));
    pictures.push_back(noisePicture(2));
    pictures.push_back(fewColourPicture(3, 2, 255));
    pictures.push_back(fewColourPicture(4, 3, 20));
    return pictures;
}

// The one-pixel frame that the 3 x 3 operations copy from their source.
inline bool onBorder(int x, int y) {
    return x == 0 || y == 0 || x == FRAME_WIDTH - 1 || y == FRAME_HEIGHT - 1;
}

inline bool samePicture(const PictureBuffer& a, const PictureBuffer& b) {
    return std::memcmp(a.bytes, b.bytes, FRAME_BYTES) == 0;
}
