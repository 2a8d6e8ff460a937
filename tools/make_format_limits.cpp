// Writes the PNG, WebP, HEIF and GIF pictures at those readers' limits, and the small files that
// once made them build pictures far beyond what they hold, for the worst-case benchmark
// (bench/limits.sh): make_format_limits FOLDER
//
// At the limits (opened): an interlaced PNG at its own limit, WebP lossless and lossy at theirs,
// a HEIC grid just under its own, GIF interlaced at the program's limit. Hostile (refused or
// opened in little memory): headers just over those limits, an animation of one pixel on the
// largest canvas, HEIC grids and an alpha overlay claiming sizes their header does not give,
// a GIF of one pixel on the largest screen.
#include <cstdio>
#include <string>
#include <vector>
#include "tools/picture_writers/format_writers.h"
#include "tools/picture_writers/picture_writers.h"

namespace {

std::string folder;

bool writeBytesTo(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && whole;
}

bool writeHeicGrids() {
    std::string tile = folder + "/.tile-512.heic";
    if (!writeHeif(tile, quarterPicture(512, 512), false)) return false;
    DerivedHeif atLimit{.tiles = 10, .rows = 9, .outputWidth = 5120, .outputHeight = 4608, .headerWidth = 5120,
                        .headerHeight = 4608};
    DerivedHeif manyTiles{.tiles = 32, .rows = 22, .outputWidth = 16383, .outputHeight = 10923, .headerWidth = 16383,
                          .headerHeight = 10923};
    DerivedHeif lyingGrid{.tiles = 1, .outputWidth = 24832, .outputHeight = 15616, .headerWidth = 97, .headerHeight = 61};
    DerivedHeif alphaOverlay{.tiles = 2, .outputWidth = 1024, .outputHeight = 512, .headerWidth = 1024,
                             .headerHeight = 512, .alphaOverlay = true, .alphaWidth = 24832, .alphaHeight = 15616};
    bool written = writeDerivedHeif(folder + "/heic-grid-10x9-tiles-5120x4608.heic", tile, atLimit) &&
                   writeDerivedHeif(folder + "/hostile-heic-grid-704-tiles-16383x10923.heic", tile, manyTiles) &&
                   writeDerivedHeif(folder + "/hostile-heic-grid-claims-24832x15616-header-97x61.heic", tile, lyingGrid) &&
                   writeDerivedHeif(folder + "/hostile-heic-alpha-overlay-claims-24832x15616.heic", tile, alphaOverlay);
    std::remove(tile.c_str());
    return written;
}

bool writeGifs() {
    GifFrame whole{0, 0, 65535, 2730, std::vector<uint8_t>(size_t(65535) * 2730), -1, true};
    for (size_t k = 0; k < whole.indices.size(); ++k) whole.indices[k] = uint8_t((k / 7 + k / 65535) & 3);
    std::vector<uint8_t> palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
    GifFrame pixel{0, 0, 1, 1, {1}, -1, false};
    return writeGif(folder + "/gif-interlaced-65535x2730.gif", 65535, 2730, palette, {whole}) &&
           writeGif(folder + "/hostile-gif-1x1-frame-on-65535x2730.gif", 65535, 2730, palette, {pixel});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_format_limits FOLDER\n");
        return 2;
    }
    folder = argv[1];
    RgbaPicture picture = patternPicture(4096, 4096, 8, true);
    bool written = writeFlatPng(folder + "/png-interlaced-rgba-10000x10000.png", 10000, 10000, true) &&
                   writeBytesTo("hostile-png-interlaced-10001x10000-header-only.png", pngHeaderOnly(10001, 10000, true)) &&
                   writeWebp(folder + "/webp-lossless-4096x4096.webp", picture, true) &&
                   writeWebp(folder + "/webp-lossy-4096x4096.webp", picture, false) &&
                   writeBytesTo("hostile-webp-16383x10923-header-only.webp", webpHeaderOnly(16383, 10923)) &&
                   writePlacedWebpFrame(folder + "/hostile-webp-animation-1x1-on-16383x10923.webp", 16383, 10923,
                                        patternPicture(1, 1, 8, false), 0, 0) &&
                   writeHeicGrids() && writeGifs();
    if (!written) std::fprintf(stderr, "make_format_limits: a picture could not be written in %s\n", folder.c_str());
    return written ? 0 : 1;
}
