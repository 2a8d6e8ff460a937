// Pictures for the effect tests of group b: one that tells where each pixel came from, and
// pictures of any size.
#pragma once
#include <memory>
#include <ostream>
#include <vector>
#include "tests/effects/a_pictures.h"

struct Position {
    int x, y;
    bool operator==(const Position&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Position p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

// Pixel (x, y) holds blue x, green y mod 256 and red y / 256: every pixel differs.
inline std::unique_ptr<PictureBuffer> positionPicture() {
    auto picture = newPicture();
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) setPixel(*picture, x, y, {uint8_t(x), uint8_t(y % 256), uint8_t(y / 256)});
    return picture;
}

// Where the colour of pixel (x, y) of a picture made from positionPicture() was taken from.
inline Position sourceOf(const PictureBuffer& shown, int x, int y) {
    Colour c = getPixel(shown, x, y);
    return {c.blue, c.green + 256 * c.red};
}

// A picture of any size that owns its bytes, for the effects at other sizes than the frame.
struct PictureAtSize {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    PictureRef ref() { return {bytes.data(), width, height}; }
};

struct PictureSize {
    int width, height;
};

inline std::ostream& operator<<(std::ostream& out, PictureSize size) {
    return out << size.width << " x " << size.height;
}

// Sizes other than the frame's: odd and even, wide and tall, large enough to be split over the
// processors (640 x 480), and the thin and tiny shapes where every pixel meets a border.
inline const PictureSize OTHER_SIZES[] = {{301, 203}, {640, 480}, {203, 301}, {1, 9}, {9, 1}, {2, 2}, {1, 1}, {3, 5}, {6, 4}};

inline PictureAtSize blankPictureAt(PictureSize size) {
    return {std::vector<uint8_t>(size_t(3) * size_t(size.width) * size_t(size.height)), size.width, size.height};
}

// Photograph-like at any size: gradients over the whole picture, a round object, a band of
// few colours and sensor noise, so that flat areas, edges and ties all occur.
inline PictureAtSize photoLikePictureAt(PictureSize size, uint32_t seed) {
    PictureAtSize picture = blankPictureAt(size);
    uint32_t state = seed;
    const int w = size.width, h = size.height;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int b = x * 255 / w, g = y * 255 / h, r = (x + y) * 255 / (w + h);
            int dx = x - w / 2, dy = y - h / 2;
            if (4 * (dx * dx + dy * dy) < w * h / 4) b = 230 - b / 2, g = 40, r = 200;
            if (y > h * 3 / 4) b = g = r = int(nextRandom(state) % 3) * 100;
            int noise = int(nextRandom(state) % 21) - 10;
            auto clampByte = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            uint8_t* p = pixelAt(picture.ref(), x, y);
            p[0] = clampByte(b + noise), p[1] = clampByte(g - noise), p[2] = clampByte(r + noise / 2);
        }
    return picture;
}

// Every byte uniformly random.
inline PictureAtSize noisePictureAt(PictureSize size, uint32_t seed) {
    PictureAtSize picture = blankPictureAt(size);
    uint32_t state = seed;
    for (uint8_t& byte : picture.bytes) byte = uint8_t(nextRandom(state));
    return picture;
}

// A copy of a frame as a picture of 240 x 320.
inline PictureAtSize pictureAtSizeOf(const PictureBuffer& frame) {
    return {std::vector<uint8_t>(frame.bytes, frame.bytes + FRAME_BYTES), FRAME_WIDTH, FRAME_HEIGHT};
}

// Whether the effect at any size, run on `picture` as a picture of 240 x 320, gives the bytes
// the frame procedure gives.
inline bool sizedEffectGivesFrameResult(void (*effect)(const PictureBuffer&, PictureBuffer&),
                                        void (*effectAt)(const PictureRef&, const PictureRef&), const PictureBuffer& picture) {
    auto shown = newPicture();
    effect(picture, *shown);
    PictureAtSize source = pictureAtSizeOf(picture), sized = blankPictureAt({FRAME_WIDTH, FRAME_HEIGHT});
    effectAt(source.ref(), sized.ref());
    return std::memcmp(sized.bytes.data(), shown->bytes, FRAME_BYTES) == 0;
}

// Whether the effect at any size and the plain per-pixel transcription of its algorithm give the
// same bytes from `picture`.
inline bool matchesPlainEffect(void (*effectAt)(const PictureRef&, const PictureRef&),
                                   void (*plain)(const PictureRef&, const PictureRef&), PictureAtSize picture) {
    PictureSize size = {picture.width, picture.height};
    PictureAtSize shown = blankPictureAt(size), expected = blankPictureAt(size);
    effectAt(picture.ref(), shown.ref());
    plain(picture.ref(), expected.ref());
    return shown.bytes == expected.bytes;
}
