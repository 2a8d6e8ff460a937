// Writing test pictures: BMP headers of every form the readers know, and JPEG files encoded with
// libjpeg in memory. Shared by the tests, the input generators and the benchmarks, so that each
// kind of file is made in one place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// ---- BMP -------------------------------------------------------------------------------------

// What a BMP file's headers say. Fields left at their defaults are written as 0, as many
// writers leave them.
struct BmpHeader {
    int32_t width = 0;
    int32_t height = 0;  // negative: rows stored top-down
    int bits = 24;
    uint32_t infoSize = 40;  // 12 (the old core header), 40, or a larger one with the masks inside
    uint32_t compression = 0;  // 3 and 6: bit fields
    uint32_t imageSize = 0;
    uint32_t pixelsPerMetre = 0;  // both resolutions (2835 is 72 dots an inch)
    uint32_t coloursUsed = 0;
    // Red, green, blue (and alpha) masks: after a 40-byte header as given, inside a larger one
    // (at byte 40 of it, four of them, missing ones 0).
    std::vector<uint32_t> masks = {};
    std::vector<uint32_t> palette = {};  // 0x00RRGGBB; 3 bytes an entry after a core header, else 4
    uint32_t gap = 0;                    // bytes of 0xEE between the palette and the pixels
    // The file header's size field: the headers plus this many bytes of pixels; -1 leaves it 0.
    int64_t claimedPixelBytes = -1;
};

// Bytes of one stored row: width x bits, padded to whole 4-byte words.
size_t bmpStride(int64_t width, int bits);

// The file header (with the pixel offset just past everything written here), the info header,
// the masks that follow a 40-byte header, the palette and the gap.
std::vector<uint8_t> bmpHeaders(const BmpHeader& header);

// A whole 24-bit file of `header` (bits is taken as 24; its size field claims the rows): the
// headers, then the rows of `pixels` (blue-green-red, 3 x width bytes a row, top row first)
// stored bottom-up, or top-down when the height is negative.
std::vector<uint8_t> bmpFile(BmpHeader header, const uint8_t* pixels);

// ---- JPEG ------------------------------------------------------------------------------------

// The samples a row holds and how the file stores them.
enum class JpegColours {
    Rgb,   // red, green, blue
    Grey,  // one sample
    Cmyk,  // four inks, stored as CMYK
    Ycck,  // four inks, stored as YCCK
};

struct JpegForm {
    int width = 0;
    int height = 0;
    JpegColours colours = JpegColours::Rgb;
    bool progressive = false;
    bool fullColour = false;  // 4:4:4 instead of 4:2:0
    int restartRows = 0;
    bool optimise = false;  // optimised Huffman tables
    bool fastDct = false;   // the fast integer DCT (the program saves with both)
    int quality = 80;
};

// Samples a pixel for the colours: 1 grey, 4 CMYK or YCCK, 3 red-green-blue.
int jpegComponents(JpegColours colours);

// Fills row `y`: width x jpegComponents(colours) samples.
using JpegRowMaker = std::function<void(int y, uint8_t* row)>;

// The whole file, encoded with libjpeg into memory, every other setting its default.
std::vector<uint8_t> encodeJpeg(const JpegForm& form, const JpegRowMaker& makeRow);

// Rewrites the height and width in the file's first start-of-frame marker (baseline, extended or
// progressive: C0 to C2), so that a small file claims a large picture. False when there is none.
bool claimJpegSize(std::vector<uint8_t>& file, int width, int height);
