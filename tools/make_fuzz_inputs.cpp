// make_fuzz_inputs: writes the fuzz targets' seed corpus, or the hostile headers that start the
// regression folder.
//
//   make_fuzz_inputs seeds DIR          DIR/bmp, DIR/jpeg and DIR/batch_options (the build runs it)
//   make_fuzz_inputs regressions DIR    tests/fuzz/regressions (the output is committed)
//
// The seeds are small, valid files of every form the readers know (BMP of 1 to 32 bits, every
// info header, bit fields, top-down, cut short; JPEG baseline, progressive, greyscale, CMYK,
// restart intervals, 4:2:0 and 4:4:4) and command lines of the batch tool. Everything is made
// here from arithmetic, with libjpeg for the JPEG files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tools/picture_writers/picture_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

void writeFile(const fs::path& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_fuzz_inputs: cannot write %s\n", name.c_str());
        std::exit(1);
    }
}

// What one BMP file says about itself, and how much of its pixel data it holds.
struct BmpForm {
    int32_t width;
    int32_t height;  // negative: top-down
    int bits;
    uint32_t infoSize = 40;
    uint32_t compression = 0;
    std::vector<uint32_t> masks = {};  // after a 40-byte header, or inside a larger one
    uint32_t paletteEntries = 0;
    int64_t pixelRows = -1;        // rows of pixel data written; -1: all of them
    int64_t extraBytes = 0;        // bytes of pixel data past those rows
};

// The headers, the palette and the pixel data of `form`, the pixels a fixed pattern.
Bytes makeBmp(const BmpForm& form) {
    BmpHeader header{.width = form.width, .height = form.height, .bits = form.bits, .infoSize = form.infoSize,
                     .compression = form.compression, .pixelsPerMetre = 2835, .coloursUsed = form.paletteEntries,
                     .masks = form.masks};
    for (uint32_t k = 0; k < form.paletteEntries; ++k)
        header.palette.push_back(uint32_t(uint8_t(k * 5 + 60)) << 16 | uint32_t(uint8_t(255 - k * 11)) << 8 | uint8_t(k * 37));
    const int64_t height = form.height < 0 ? -int64_t(form.height) : form.height;
    const int64_t stride = int64_t(bmpStride(form.width, form.bits));
    const int64_t rows = form.pixelRows < 0 ? height : form.pixelRows;
    header.claimedPixelBytes = rows * stride + form.extraBytes;

    Bytes file = bmpHeaders(header);
    for (int64_t k = 0; k < header.claimedPixelBytes; ++k) file.push_back(uint8_t((k * 7 + k / stride * 13) & 0xFF));
    return file;
}

// A small colour picture (or its inks, for CMYK) of `components` samples a pixel.
// The test pattern: every sample a different mix of its column, row and channel.
Bytes makeJpeg(const JpegForm& form) {
    const int components = jpegComponents(form.colours);
    return encodeJpeg(form, [&](int y, uint8_t* row) {
        for (int x = 0; x < form.width; ++x)
            for (int c = 0; c < components; ++c) row[x * components + c] = uint8_t((x * 9 + y * 5 + c * 80) & 0xFF);
    });
}

Bytes commandLine(const std::vector<std::string>& arguments) {
    Bytes bytes;
    for (size_t k = 0; k < arguments.size(); ++k) {
        if (k > 0) bytes.push_back(0);
        bytes.insert(bytes.end(), arguments[k].begin(), arguments[k].end());
    }
    return bytes;
}

void writeSeeds(const fs::path& folder) {
    fs::create_directories(folder / "bmp");
    fs::create_directories(folder / "jpeg");
    fs::create_directories(folder / "batch_options");

    const std::vector<std::pair<const char*, BmpForm>> bmps = {
        {"1bit", {.width = 13, .height = 7, .bits = 1, .paletteEntries = 2}},
        {"4bit", {.width = 13, .height = 7, .bits = 4, .paletteEntries = 16}},
        {"8bit-few-colours", {.width = 13, .height = 7, .bits = 8, .paletteEntries = 5}},
        {"8bit-top-down", {.width = 13, .height = -7, .bits = 8, .paletteEntries = 256}},
        {"16bit-555", {.width = 13, .height = 7, .bits = 16}},
        {"16bit-565-fields", {.width = 13, .height = 7, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}},
        {"24bit", {.width = 13, .height = 7, .bits = 24}},
        {"24bit-top-down", {.width = 13, .height = -7, .bits = 24}},
        {"24bit-core-header", {.width = 13, .height = 7, .bits = 24, .infoSize = 12}},
        {"8bit-core-header", {.width = 13, .height = 7, .bits = 8, .infoSize = 12, .paletteEntries = 256}},
        {"32bit", {.width = 13, .height = 7, .bits = 32}},
        {"32bit-alpha-fields", {.width = 13, .height = 7, .bits = 32, .compression = 6, .masks = {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF}}},
        {"32bit-v4-fields", {.width = 13, .height = 7, .bits = 32, .infoSize = 108, .compression = 3, .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0}}},
        {"32bit-v5", {.width = 13, .height = 7, .bits = 32, .infoSize = 124}},
        {"16bit-v3-fields", {.width = 13, .height = 7, .bits = 16, .infoSize = 56, .compression = 3, .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}}},
        {"24bit-cut-short", {.width = 13, .height = 7, .bits = 24, .pixelRows = 3, .extraBytes = 5}},
        {"24bit-frame-size", {.width = 240, .height = 320, .bits = 24, .pixelRows = 2}},
        {"24bit-wide", {.width = 700, .height = 3, .bits = 24}},
        {"24bit-tall", {.width = 2, .height = 500, .bits = 24}},
    };
    for (const auto& [name, form] : bmps) writeFile(folder / "bmp" / (std::string(name) + ".bmp"), makeBmp(form));

    const std::vector<std::pair<const char*, JpegForm>> jpegs = {
        {"baseline-420", {.width = 33, .height = 17}},
        {"baseline-444", {.width = 33, .height = 17, .fullColour = true}},
        {"progressive-420", {.width = 33, .height = 17, .progressive = true}},
        {"progressive-444", {.width = 40, .height = 24, .progressive = true, .fullColour = true}},
        {"greyscale", {.width = 21, .height = 9, .colours = JpegColours::Grey}},
        {"greyscale-progressive", {.width = 21, .height = 9, .colours = JpegColours::Grey, .progressive = true}},
        {"cmyk", {.width = 16, .height = 16, .colours = JpegColours::Cmyk}},
        {"restarts", {.width = 48, .height = 40, .restartRows = 1}},
        {"optimised", {.width = 30, .height = 30, .optimise = true}},
        {"wide", {.width = 600, .height = 8, .quality = 30}},
        {"tall", {.width = 8, .height = 600, .quality = 30}},
    };
    for (const auto& [name, form] : jpegs) writeFile(folder / "jpeg" / (std::string(name) + ".jpg"), makeJpeg(form));

    const std::vector<std::vector<std::string>> commands = {
        {"--effect", "sketch", "photo.jpg", "-o", "sketch.bmp"},
        {"--effect", "twichy", "--tap", "120,160", "--out-dir", "out", "--jobs", "2", "a.jpg", "b.bmp"},
        {"--turn", "3", "--effect", "negative", "in.bmp", "-o", "out.jpg"},
        {"--effect", "tweeny", "--second", "b.jpg", "a.jpg", "-o", "c.bmp"},
        {"--", "-odd name.jpg", "--out-dir", "x"},
        {"--help"},
        {"-o"},
    };
    for (size_t k = 0; k < commands.size(); ++k)
        writeFile(folder / "batch_options" / ("command-" + std::to_string(k)), commandLine(commands[k]));
}

// The files that made the readers work far beyond what their few bytes hold.
void writeRegressions(const fs::path& folder) {
    fs::create_directories(folder);
    writeFile(folder / "bmp-1x178956970.bmp", makeBmp({.width = 1, .height = 178956970, .bits = 24, .pixelRows = 1}));
    writeFile(folder / "bmp-178956970x1-header-only.bmp", makeBmp({.width = 178956970, .height = 1, .bits = 24, .pixelRows = 0}));
    writeFile(folder / "bmp-1x16777216.bmp", makeBmp({.width = 1, .height = 16777216, .bits = 24, .pixelRows = 1}));
    writeFile(folder / "bmp-2818123x50-header-only.bmp", makeBmp({.width = 2818123, .height = 50, .bits = 24, .pixelRows = 0}));
    writeFile(folder / "bmp-13377x13377-header-only.bmp", makeBmp({.width = 13377, .height = 13377, .bits = 24, .pixelRows = 0}));
    Bytes progressive = makeJpeg({.width = 32, .height = 32, .progressive = true, .fullColour = true, .quality = 75});
    if (!claimJpegSize(progressive, 65000, 2753)) {
        std::fprintf(stderr, "make_fuzz_inputs: no start-of-frame marker\n");
        std::exit(1);
    }
    writeFile(folder / "jpeg-progressive-444-65000x2753.jpg", progressive);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "seeds") writeSeeds(argv[2]);
    else if (mode == "regressions") writeRegressions(argv[2]);
    else {
        std::fprintf(stderr, "usage: make_fuzz_inputs seeds|regressions DIR\n");
        return 2;
    }
    return 0;
}
