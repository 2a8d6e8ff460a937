// A picture that tells where each pixel came from.
#pragma once
#include <memory>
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
