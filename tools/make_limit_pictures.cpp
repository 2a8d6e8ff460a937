// Writes the pictures at the readers' limits into a folder, for the worst-case benchmark
// (bench/limits.sh): make_limit_pictures FOLDER [hostile|tiff]
//
// Without "hostile": BMPs of the two longest shapes the readers accept (65535 x 2730 and
// 2730 x 65535) at 1, 8, 24 and 32 bits, each with its headers only, cut short after 4096 bytes
// of pixels, and complete; and JPEGs of the longest shapes JPEG allows (65500 x 2730 and
// 2730 x 65500), baseline and progressive, 4:4:4, complete and cut short, and the baseline ones
// again with an Exif orientation of 3 (upside down) and of 6 (on its side).
// With "hostile": the handful of header fields that once made the program work for minutes
// (sides far beyond the limits, headers without pixels, a progressive JPEG claiming a huge
// picture in 1.5 KB).
// Where the build reads more formats, TIFFs too: in both sets a 16 x 16 picture first, whose
// figures are the program's own start; then at the limits, 65535 x 2730 in every way of storing
// it the reader has (strips, tiles, one strip of more rows than the picture, CMYK, and the forms
// libtiff converts); hostile, tiles far larger than the picture, with and without their pixels.
// With "tiff": the TIFFs at the limits alone.
// Everything is drawn from a fixed pattern, so the files are the same on every machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tools/picture_writers/picture_writers.h"
#if ZENVARI_MORE_FORMATS
#include "tools/picture_writers/format_writers.h"
#endif

namespace {

constexpr int BMP_LONG = 65535;
constexpr int JPEG_LONG = 65500;
constexpr int SHORT_SIDE = 2730;
constexpr size_t SHORT_PIXEL_BYTES = 4096;

std::string folder;

// A picture-like pattern: smooth ramps with some texture, blue-green-red.
void patternPixel(int x, int y, uint8_t* out) {
    out[0] = uint8_t((x / 3 + y / 5) & 0xFF);
    out[1] = uint8_t((x * 7 / 11 + ((x ^ y) & 15)) & 0xFF);
    out[2] = uint8_t((y / 2 + (x >> 6)) & 0xFF);
}

// The 14-byte file header and the 40-byte info header, then the grey palette of a 1- or 8-bit
// file. The pixel offset says the pixels follow the headers.
std::vector<uint8_t> limitBmpHeaders(int32_t width, int32_t height, int bits) {
    BmpHeader header{.width = width, .height = height, .bits = bits};
    int entries = bits <= 8 ? 1 << bits : 0;
    for (int k = 0; k < entries; ++k) header.palette.push_back(uint32_t(k * 0x010101 * (255 / (entries - 1))));
    return bmpHeaders(header);
}

// One stored row of the pattern.
void bmpRow(int width, int y, int bits, std::vector<uint8_t>& row) {
    std::fill(row.begin(), row.end(), 0);
    uint8_t pixel[3];
    for (int x = 0; x < width; ++x) {
        patternPixel(x, y, pixel);
        if (bits == 1) row[x / 8] |= uint8_t((pixel[1] >> 7) << (7 - x % 8));
        else if (bits == 8) row[x] = pixel[1];
        else std::memcpy(&row[size_t(x) * (bits / 8)], pixel, 3);
    }
}

bool writeBmp(const std::string& name, int width, int height, int bits, const char* form) {
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<uint8_t> headers = limitBmpHeaders(width, height, bits);
    std::fwrite(headers.data(), 1, headers.size(), file);
    size_t stride = bmpStride(width, bits);
    size_t total = stride * size_t(height);
    size_t wanted = std::strcmp(form, "headers") == 0 ? 0 : std::strcmp(form, "short") == 0 ? SHORT_PIXEL_BYTES : total;
    std::vector<uint8_t> row(stride);
    for (int y = 0; wanted > 0; ++y) {
        bmpRow(width, height - 1 - y, bits, row);
        size_t count = wanted < stride ? wanted : stride;
        std::fwrite(row.data(), 1, count, file);
        wanted -= count;
    }
    return std::fclose(file) == 0;
}

// A 4:4:4 JPEG of the pattern in memory.
std::vector<uint8_t> encodePatternJpeg(int width, int height, bool progressive) {
    JpegForm form{.width = width, .height = height, .progressive = progressive, .fullColour = true, .quality = 90};
    return encodeJpeg(form, [width](int y, uint8_t* row) {
        uint8_t pixel[3];
        for (int x = 0; x < width; ++x) {
            patternPixel(x, y, pixel);
            row[size_t(x) * 3] = pixel[2], row[size_t(x) * 3 + 1] = pixel[1], row[size_t(x) * 3 + 2] = pixel[0];
        }
    });
}

bool writeBytes(const std::string& name, const std::vector<uint8_t>& bytes, size_t count) {
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    std::fwrite(bytes.data(), 1, count < bytes.size() ? count : bytes.size(), file);
    return std::fclose(file) == 0;
}

// The file with an APP1 Exif block (little-endian) whose IFD0 holds only the orientation.
std::vector<uint8_t> withOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
    const uint8_t block[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                             1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes(jpeg.size() + sizeof block);
    std::memcpy(bytes.data(), jpeg.data(), 2);
    std::memcpy(bytes.data() + 2, block, sizeof block);
    std::memcpy(bytes.data() + 2 + sizeof block, jpeg.data() + 2, jpeg.size() - 2);
    return bytes;
}

#if ZENVARI_MORE_FORMATS
struct TiffPicture {
    const char* name;
    TiffBlocks blocks;
};

bool writeTiffs(const std::vector<TiffPicture>& pictures) {
    bool ok = writeTiffBlocks(folder + "/tiff-16x16-start.tif", TiffBlocks{.width = 16, .height = 16});
    for (const TiffPicture& p : pictures) ok = writeTiffBlocks(folder + "/" + p.name, p.blocks) && ok;
    return ok;
}

bool writeTiffLimits() {
    const uint32_t TIFF_LONG = 65535, TIFF_SHORT = 2730, ALL_ROWS = 0xFFFFFFFFu;
    return writeTiffs({
        {"tiff-65535x2730-rgb-strips.tif", {.width = TIFF_LONG, .height = TIFF_SHORT, .rowsPerStrip = 16, .deflate = true}},
        {"tiff-2730x65535-rgb-tiles.tif",
         {.width = TIFF_SHORT, .height = TIFF_LONG, .tileWidth = 256, .tileHeight = 256, .deflate = true, .wholeBlocks = true}},
        {"tiff-65535x2730-grey-one-strip.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .samples = 1, .photometric = 1, .rowsPerStrip = ALL_ROWS, .deflate = true}},
        {"tiff-65535x2730-cmyk-strips.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .samples = 4, .photometric = 5, .rowsPerStrip = 16, .deflate = true}},
        {"tiff-65535x2730-ycbcr-strips.tif", {.width = TIFF_LONG, .height = TIFF_SHORT, .photometric = 6, .rowsPerStrip = 16, .deflate = true}},
        {"tiff-65535x2730-separate-planes-strips.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .rowsPerStrip = 16, .deflate = true, .separatePlanes = true}},
        // The largest bands the reader accepts: a row of tiles, and a strip libtiff converts.
        {"tiff-65535x2730-rgb-tiles-of-336-rows.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .tileWidth = 256, .tileHeight = 336, .deflate = true, .wholeBlocks = true}},
        {"tiff-65535x2730-separate-planes-strips-of-208-rows.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .rowsPerStrip = 208, .deflate = true, .separatePlanes = true}},
        // The largest converted strip on a picture the fitting holds whole (on its side and
        // less than 240 rows high).
        {"tiff-65535x208-separate-planes-one-strip-orientation6.tif",
         {.width = TIFF_LONG, .height = 208, .rowsPerStrip = ALL_ROWS, .deflate = true, .separatePlanes = true, .orientation = 6}},
        {"tiff-65535x2730-multiplied-alpha-tiles.tif",
         {.width = TIFF_LONG, .height = TIFF_SHORT, .samples = 4, .extraSample = 1, .tileWidth = 256, .tileHeight = 256,
          .deflate = true, .wholeBlocks = true}},
    });
}

bool writeTiffHostile() {
    const uint32_t SIDE = 16384;
    return writeTiffs({
        {"hostile-tiff-65535x1-tiles-16384.tif", {.width = 65535, .height = 1, .tileWidth = SIDE, .tileHeight = SIDE}},
        {"hostile-tiff-65535x1-tiles-16384-headers.tif",
         {.width = 65535, .height = 1, .tileWidth = SIDE, .tileHeight = SIDE, .emptyBlocks = true}},
        {"hostile-tiff-16384x16-tile-16384-rgba16.tif",
         {.width = SIDE, .height = 16, .samples = 4, .bits = 16, .extraSample = 2, .tileWidth = SIDE, .tileHeight = SIDE,
          .deflate = true}},
        {"hostile-tiff-16384x10000-tiles-16384-headers.tif",
         {.width = SIDE, .height = 10000, .tileWidth = SIDE, .tileHeight = SIDE, .emptyBlocks = true}},
        {"hostile-tiff-100x100-ycbcr-tile-16384-headers.tif",
         {.width = 100, .height = 100, .photometric = 6, .tileWidth = SIDE, .tileHeight = SIDE, .emptyBlocks = true}},
    });
}
#else
bool writeTiffLimits() { return true; }
bool writeTiffHostile() { return true; }
#endif

bool writeLimits() {
    bool ok = writeTiffLimits();
    const int shapes[2][2] = {{BMP_LONG, SHORT_SIDE}, {SHORT_SIDE, BMP_LONG}};
    for (const auto& shape : shapes) {
        for (int bits : {1, 8, 24, 32}) {
            for (const char* form : {"headers", "short", "complete"}) {
                std::string name = "bmp-" + std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + "-" +
                                   std::to_string(bits) + "bit-" + form + ".bmp";
                ok = writeBmp(name, shape[0], shape[1], bits, form) && ok;
            }
        }
    }
    const int jpegShapes[2][2] = {{JPEG_LONG, SHORT_SIDE}, {SHORT_SIDE, JPEG_LONG}};
    for (const auto& shape : jpegShapes) {
        for (bool progressive : {false, true}) {
            std::vector<uint8_t> jpeg = encodePatternJpeg(shape[0], shape[1], progressive);
            std::string name = "jpeg-" + std::to_string(shape[0]) + "x" + std::to_string(shape[1]) + "-" +
                               (progressive ? "progressive" : "baseline");
            ok = writeBytes(name + "-complete.jpg", jpeg, jpeg.size()) && ok;
            ok = writeBytes(name + "-short.jpg", jpeg, SHORT_PIXEL_BYTES) && ok;
            for (int orientation : {3, 6}) {
                if (progressive) continue;
                std::vector<uint8_t> turned = withOrientation(jpeg, orientation);
                ok = writeBytes(name + "-orientation" + std::to_string(orientation) + ".jpg", turned, turned.size()) && ok;
            }
        }
    }
    return ok;
}

bool writeHostile() {
    bool ok = writeTiffHostile();
    struct Header {
        const char* name;
        int32_t width, height;
        size_t pixelBytes;  // bytes of pixel data after the headers
    } headers[] = {
        {"hostile-bmp-1x178956970.bmp", 1, 178956970, 4},
        {"hostile-bmp-178956970x1.bmp", 178956970, 1, 0},
        {"hostile-bmp-1x16777216.bmp", 1, 16777216, 4},
        {"hostile-bmp-2818123x50-headers.bmp", 2818123, 50, 0},
        {"hostile-bmp-13377x13377-headers.bmp", 13377, 13377, 0},
    };
    for (const Header& h : headers) {
        std::vector<uint8_t> bytes = limitBmpHeaders(h.width, h.height, 24);
        bytes.resize(bytes.size() + h.pixelBytes, 0x80);
        ok = writeBytes(h.name, bytes, bytes.size()) && ok;
    }
    // A small progressive 4:4:4 picture whose frame header claims 65000 x 2753 pixels.
    std::vector<uint8_t> jpeg = encodePatternJpeg(24, 24, true);
    claimJpegSize(jpeg, 65000, 2753);
    return writeBytes("hostile-jpeg-progressive-65000x2753.jpg", jpeg, jpeg.size()) && ok;
}

}  // namespace

int main(int argc, char** argv) {
    const char* set = argc == 3 ? argv[2] : "";
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(set, "hostile") != 0 && std::strcmp(set, "tiff") != 0)) {
        std::fprintf(stderr, "usage: make_limit_pictures FOLDER [hostile|tiff]\n");
        return 2;
    }
    folder = argv[1];
    bool ok = std::strcmp(set, "hostile") == 0 ? writeHostile() : std::strcmp(set, "tiff") == 0 ? writeTiffLimits() : writeLimits();
    if (!ok) std::fprintf(stderr, "make_limit_pictures: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
