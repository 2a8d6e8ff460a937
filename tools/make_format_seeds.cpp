// make_format_seeds DIR: writes the seed corpus of the PNG, WebP, HEIF, TIFF and GIF fuzz targets
// (DIR/png, DIR/webp, DIR/heif, DIR/tiff, DIR/gif) and the run-length, 2-bit and OS/2 BMP seeds
// (DIR/bmp): small valid files of every form the readers know, made by the picture writers.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tools/picture_writers/format_writers.h"
#include "tools/picture_writers/picture_writers.h"

namespace {

namespace fs = std::filesystem;

// Ends the whole program with status 1 at the first failed write, so no later seed is attempted
// and a build step that runs the tool sees the failure. `file` serves the message alone.
void check(bool written, const fs::path& file) {
    if (written) return;
    std::fprintf(stderr, "make_format_seeds: cannot write %s\n", file.c_str());
    std::exit(1);
}

// Four bytes an entry. The first three wrap at 256 to spread the colours, while the fourth climbs
// evenly from 0 to 255: with 16 entries, entry 1 is 37, 244, 73, 17. The division by `entries - 1`
// needs at least two entries.
std::vector<uint8_t> paletteOf(int entries) {
    std::vector<uint8_t> palette;
    for (int k = 0; k < entries; ++k)
        palette.insert(palette.end(), {uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 73), uint8_t(k * 255 / (entries - 1))});
    return palette;
}

// Holds palette indexes instead of colours: the index sits in the first of a pixel's four samples
// and the others stay 0. The remainder keeps each index inside a palette of `entries`. At 13 x 9
// the last pixel gives 12 * 3 + 8 = 44, so index 12 with 16 entries and 44 with 256.
RgbaPicture indexPicture(int width, int height, int entries) {
    RgbaPicture picture{width, height, 8, std::vector<uint16_t>(size_t(width) * height * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.at(x, y)[0] = uint16_t((x * 3 + y) % entries);
    return picture;
}

void writePngs(const fs::path& folder) {
    struct Seed {
        const char* name;
        PngForm form;
        int bits;
        bool alpha;
    };
    // `bits` and `alpha` shape the test picture, `form` the stored file, so a new row has to state
    // the depth in both places. The width of 13 makes a 1-bit row end inside its second byte.
    const std::vector<Seed> seeds = {
        {"grey-1", {PngColour::Grey, 1}, 1, false},   {"grey-8", {PngColour::Grey, 8}, 8, false},
        {"grey-16", {PngColour::Grey, 16}, 16, false}, {"grey-alpha-8", {PngColour::GreyAlpha, 8}, 8, true},
        {"rgb-8", {PngColour::Rgb, 8}, 8, false},     {"rgb-16", {PngColour::Rgb, 16}, 16, false},
        {"rgba-8", {PngColour::Rgba, 8}, 8, true},    {"rgba-16-interlaced", {PngColour::Rgba, 16, true}, 16, true},
        {"rgb-8-turned", {PngColour::Rgb, 8, false, false, 6}, 8, false},
    };
    for (const Seed& s : seeds) {
        fs::path file = folder / (std::string(s.name) + ".png");
        check(writePng(file, patternPicture(13, 9, s.bits, s.alpha), s.form), file);
    }
    fs::path file = folder / "palette-4-alpha.png";
    // Kept out of the table because it needs an index picture and a palette. Both are built for 16
    // entries, the number a 4-bit index can address.
    check(writePng(file, indexPicture(13, 9, 16), PngForm{PngColour::Palette, 4, false, true}, paletteOf(16)), file);
}

// Takes the parent folder, unlike writePngs and writeBmps, since it fills four format folders. A
// failure message therefore names the format's folder, not the single file.
void writeOthers(const fs::path& folder) {
    RgbaPicture picture = patternPicture(13, 9, 8, true);
    check(writeWebp(folder / "webp" / "lossless.webp", picture, true), folder / "webp");
    check(writeWebp(folder / "webp" / "lossy-turned.webp", picture, false, 6), folder / "webp");
    check(writeAnimatedWebp(folder / "webp" / "animated.webp", {picture, patternPicture(13, 9, 8, false)}), folder / "webp");
    check(writeHeif(folder / "heif" / "turned.heic", quarterPicture(16, 16), false, 6), folder / "heif");
    check(writeHeif(folder / "heif" / "plain.avif", quarterPicture(16, 16), true, 1), folder / "heif");
    check(writeHeif(folder / "heif" / "odd-turned.avif", patternPicture(13, 9, 8, false), true, 8), folder / "heif");
    check(writeHeif(folder / "heif" / "alpha.avif", patternPicture(13, 9, 8, true), true, 1, true), folder / "heif");
    check(writeHeif(folder / "heif" / "deep.avif", patternPicture(13, 9, 10, false), true), folder / "heif");
    check(writeTiff(folder / "tiff" / "rgb-strips.tif", picture, TiffForm{TiffColour::Rgb, 8}), folder / "tiff");
    check(writeTiff(folder / "tiff" / "rgba-16-tiles.tif", patternPicture(20, 18, 16, true),
                    TiffForm{TiffColour::Rgba, 16, true, 1, true}), folder / "tiff");
    check(writeTiff(folder / "tiff" / "grey-1-turned.tif", patternPicture(13, 9, 1, false),
                    TiffForm{TiffColour::Grey, 1, false, 8}), folder / "tiff");
    check(writeTiff(folder / "tiff" / "palette-8.tif", indexPicture(13, 9, 256), TiffForm{TiffColour::Palette, 8},
                    paletteOf(256)), folder / "tiff");
    // GIF colours take three bytes each, so the four-byte entries of paletteOf do not fit here.
    std::vector<uint8_t> colours;
    for (int k = 0; k < 16; ++k) colours.insert(colours.end(), {uint8_t(k * 16), uint8_t(k * 7), uint8_t(255 - k)});
    // Covers columns 2 to 10 and rows 1 to 7 of the 13 x 9 screen, leaving a border on every side.
    GifFrame frame{2, 1, 9, 7, std::vector<uint8_t>(9 * 7)};
    for (size_t k = 0; k < frame.indices.size(); ++k) frame.indices[k] = uint8_t(k % 16);
    frame.transparent = 5;
    check(writeGif(folder / "gif" / "transparent.gif", 13, 9, colours, {frame}), folder / "gif");
    GifFrame interlaced{0, 0, 13, 9, std::vector<uint8_t>(13 * 9, 3), -1, true};
    // `frame` is used again as the second picture, after one that fills the screen with index 3.
    check(writeGif(folder / "gif" / "animated-interlaced.gif", 13, 9, colours, {interlaced, frame}), folder / "gif");
}

// A BMP with a 40- or 64-byte header, a palette and the given pixel data.
std::vector<uint8_t> bmpOf(int infoSize, int width, int height, int bits, int compression,
                           const std::vector<uint8_t>& pixels) {
    // The claimed size is taken from the data itself, so header and contents agree even for
    // run-length data.
    BmpHeader header{.width = width, .height = height, .bits = bits, .infoSize = uint32_t(infoSize),
                     .compression = uint32_t(compression), .claimedPixelBytes = int64_t(pixels.size())};
    // One entry for every value a pixel can hold, 4 at 2 bits and 256 at 8, so no index falls
    // outside the palette. Meant for depths of 8 bits or fewer.
    for (int k = 0; k < 1 << bits; ++k) header.palette.push_back(uint32_t(k * 0x030507));
    std::vector<uint8_t> file = bmpHeaders(header);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

void writeBmps(const fs::path& folder) {
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("rle8.bmp", bmpOf(40, 13, 9, 8, 1, {3, 1, 0, 3, 7, 8, 9, 0, 0, 2, 2, 4, 0, 0, 0, 12, 200, 0, 0, 2, 1, 1, 5, 5, 0, 1}));
    // Five pixels alternate 1 and 2, then five literal ones, 3 to 7, take three bytes and a
    // padding byte. After the end of the line, a jump of two columns and two rows leads to nine
    // pixels alternating 10 and 11, in columns 2 to 10, and the end mark.
    write("rle4.bmp", bmpOf(40, 13, 9, 4, 2, {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 2, 2, 9, 0xAB, 0, 1}));
    // BMP rows are padded to four bytes: 13 pixels of 2 bits need 26 bits, hence 4 bytes a row,
    // and 13 pixels of 8 bits need 16 below.
    std::vector<uint8_t> twoBits(4 * 9);
    for (size_t k = 0; k < twoBits.size(); ++k) twoBits[k] = uint8_t(k * 29);
    write("2bit.bmp", bmpOf(40, 13, 9, 2, 0, twoBits));
    std::vector<uint8_t> eightBits(16 * 9);
    for (size_t k = 0; k < eightBits.size(); ++k) eightBits[k] = uint8_t(k * 7);
    write("8bit-os2-header.bmp", bmpOf(64, 13, 9, 8, 0, eightBits));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_format_seeds DIR\n");
        return 2;
    }
    fs::path folder = argv[1];
    // The folders must exist before the writers open files in them. Existing ones are accepted, so
    // the tool can run again over an older corpus.
    for (const char* kind : {"png", "webp", "heif", "tiff", "gif", "bmp"}) fs::create_directories(folder / kind);
    writePngs(folder / "png");
    writeOthers(folder);
    writeBmps(folder / "bmp");
    return 0;
}
