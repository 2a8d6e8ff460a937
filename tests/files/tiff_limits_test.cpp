// The TIFF reader's bounds: pictures whose strips or tiles reach far past their own rows open in
// memory bounded by the picture, or are refused with a reason; CMYK is converted as libtiff
// converts it; grey stored with 0 as white is inverted before its alpha is laid over white.
#if ZENVARI_MORE_FORMATS
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include "core/state.h"
#include "files/file_failure.h"
#include "tests/files/files_fixtures.h"
#include "tools/picture_writers/format_writers.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using TiffLimits = FilesTest;

// The bound a TIFF may raise the reader's peak resident memory by, whatever its header claims:
// the program's own target is 256 MB over its start, of which the fitting takes a share.
[[maybe_unused]] constexpr long LARGEST_GROWTH_KB = 160 * 1024;

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

struct ChildOpen {
    bool finished = false;  // the child reported back (it did not crash or exit)
    bool opened = false;
    long growthKb = 0;      // the rise of the peak resident size while the file was read
    char reason[200] = "";
};

// Opens the file in a child process, so that the peak resident size measures this file alone
// (a fork starts its peak afresh at its current size). Outside AddressSanitizer, whose shadow
// memory needs a huge address space, the child's address space is also capped a gigabyte over
// what it holds, so that a reader that ignores its bounds fails fast instead of swapping.
ChildOpen openInChild(const std::string& path) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
#ifndef UNDER_ADDRESS_SANITIZER
        rlim_t room = rlim_t(statusKilobytes("VmSize:") + 1024 * 1024) * 1024;
        rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
#endif
        ChildOpen result;
        long before = statusKilobytes("VmHWM:");
        result.opened = readPicturePath(path);
        result.growthKb = statusKilobytes("VmHWM:") - before;
        std::snprintf(result.reason, sizeof result.reason, "%s", fileFailureReason());
        result.finished = true;
        ssize_t written = write(channel[1], &result, sizeof result);
        _exit(written == ssize_t(sizeof result) ? 0 : 1);
    }
    close(channel[1]);
    ChildOpen result;
    if (read(channel[0], &result, sizeof result) != ssize_t(sizeof result)) result = ChildOpen{};
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

}  // namespace

// The forms whose headers once made the reader allocate gigabytes for a few bytes of file, and
// the forms libtiff converts, at sizes where converting the whole picture at once took hundreds
// of megabytes: each opens within the bound or is refused with a reason.
TEST_F(TiffLimits, WorstCasesOpenInBoundedMemoryOrAreRefused) {
    struct WorstCase {
        const char* name;
        TiffBlocks blocks;
        bool opens;
    };
    const uint32_t HUGE_ROWS = 0xFFFFFFFFu;
    const std::vector<WorstCase> cases = {
        {"65535 x 1 in tiles of 16384 x 16384", {.width = 65535, .height = 1, .tileWidth = 16384, .tileHeight = 16384}, true},
        {"16384 x 16 in one tile of 16384 x 16384, 16-bit colour and alpha",
         {.width = 16384, .height = 16, .samples = 4, .bits = 16, .extraSample = 2, .tileWidth = 16384, .tileHeight = 16384,
          .deflate = true},
         true},
        {"16384 x 10000 in tiles of 16384 x 16384", {.width = 16384, .height = 10000, .tileWidth = 16384, .tileHeight = 16384, .emptyBlocks = true}, false},
        {"grey 20000 x 1000 in one strip of more rows than the picture",
         {.width = 20000, .height = 1000, .samples = 1, .photometric = 1, .rowsPerStrip = HUGE_ROWS, .deflate = true},
         true},
        {"CMYK 8000 x 8000 in strips of 16 rows",
         {.width = 8000, .height = 8000, .samples = 4, .photometric = 5, .rowsPerStrip = 16, .deflate = true},
         true},
        {"CMYK 4000 x 3000 in tiles of 512 x 512",
         {.width = 4000, .height = 3000, .samples = 4, .photometric = 5, .tileWidth = 512, .tileHeight = 512, .deflate = true},
         true},
        {"YCbCr 8000 x 6000 in strips of 16 rows",
         {.width = 8000, .height = 6000, .photometric = 6, .rowsPerStrip = 16, .deflate = true},
         true},
        {"colour multiplied by alpha 8000 x 6000 in tiles of 256 x 256",
         {.width = 8000, .height = 6000, .samples = 4, .extraSample = 1, .tileWidth = 256, .tileHeight = 256, .deflate = true,
          .wholeBlocks = true},
         true},
        {"separate planes 3000 x 2000 in one strip of more rows than the picture",
         {.width = 3000, .height = 2000, .rowsPerStrip = HUGE_ROWS, .deflate = true, .separatePlanes = true},
         true},
        {"separate planes 8000 x 6000 in one strip",
         {.width = 8000, .height = 6000, .rowsPerStrip = HUGE_ROWS, .separatePlanes = true, .emptyBlocks = true},
         false},
        {"YCbCr 100 x 100 in one tile of 16384 x 16384",
         {.width = 100, .height = 100, .photometric = 6, .tileWidth = 16384, .tileHeight = 16384, .emptyBlocks = true},
         false},
    };
    for (const WorstCase& c : cases) {
        ASSERT_TRUE(writeTiffBlocks(path("worst.tif"), c.blocks)) << c.name;
        ChildOpen open = openInChild(path("worst.tif"));
        if (!open.finished) {
            ADD_FAILURE() << c.name << ": the reader ended the process";
            continue;
        }
        EXPECT_EQ(open.opened, c.opens) << c.name << ": " << open.reason;
        if (!c.opens) {
            EXPECT_STRNE(open.reason, "") << c.name;
        }
#ifndef UNDER_ADDRESS_SANITIZER
        EXPECT_LE(open.growthKb, LARGEST_GROWTH_KB) << c.name;
#endif
    }
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "opened or refused as they should; their memory is not measured under AddressSanitizer, "
                    "whose shadow memory and freed-block quarantine count in the resident size";
#endif
}

// Grey with alpha stored as MinIsWhite shows over white as the same picture stored MinIsBlack
// with its grey inverted: a fully transparent picture is white either way.
TEST_F(TiffLimits, MinIsWhiteGreyIsInvertedBeforeItsAlphaIsLaidOverWhite) {
    struct GreyCase {
        TiffColour colour;
        int bits;
    };
    for (GreyCase g : {GreyCase{TiffColour::GreyAlpha, 8}, {TiffColour::GreyAlpha, 16}, {TiffColour::Grey, 8}, {TiffColour::Grey, 16}}) {
        bool alpha = g.colour == TiffColour::GreyAlpha;
        std::string name = std::string(alpha ? "grey and alpha, " : "grey, ") + std::to_string(g.bits) + " bits";
        RgbaPicture picture = patternPicture(240, 320, g.bits, alpha);
        int largest = (1 << g.bits) - 1;
        RgbaPicture inverted = picture;
        for (size_t k = 0; k < inverted.samples.size(); k += 4) inverted.samples[k] = uint16_t(largest - picture.samples[k]);
        ASSERT_TRUE(writeTiff(path("black.tif"), inverted, TiffForm{.colour = g.colour, .bits = g.bits}));
        ASSERT_TRUE(readPicturePath(path("black.tif"))) << name << ": " << fileFailureReason();
        PictureBuffer asMinIsBlack = *shownPicture;
        ASSERT_TRUE(writeTiff(path("white.tif"), picture, TiffForm{.colour = g.colour, .bits = g.bits, .minIsWhite = true}));
        ASSERT_TRUE(readPicturePath(path("white.tif"))) << name << ": " << fileFailureReason();
        EXPECT_EQ(largestDifference(*shownPicture, asMinIsBlack), 0) << name;
    }
    for (bool minIsWhite : {false, true}) {
        RgbaPicture clear = patternPicture(64, 48, 8, true);
        for (size_t k = 0; k < clear.samples.size(); k += 4) clear.samples[k + 3] = 0;
        ASSERT_TRUE(writeTiff(path("clear.tif"), clear, TiffForm{.colour = TiffColour::GreyAlpha, .minIsWhite = minIsWhite}));
        ASSERT_TRUE(readPicturePath(path("clear.tif"))) << fileFailureReason();
        for (size_t k = 0; k < FRAME_BYTES; ++k) ASSERT_EQ(shownPicture->bytes[k], 255) << "MinIsWhite " << minIsWhite << ", byte " << k;
    }
}

// CMYK ink and JPEG-compressed YCbCr are converted exactly as libtiff's own conversion shows
// them: CMYK in strips and tiles, with and without a fifth sample; JPEG in one strip and in tiles
// whose last row reaches past the picture.
TEST_F(TiffLimits, CmykAndJpegYcbcrOpenAsLibtiffConvertsThem) {
    auto expectAsLibtiff = [&](const std::string& name) {
        TIFF* tiff = TIFFOpen(path("form.tif").c_str(), "r");
        ASSERT_NE(tiff, nullptr) << name;
        uint32_t width = 0, height = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        std::vector<uint32_t> raster(size_t(width) * height);
        ASSERT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1), 1) << name;
        TIFFClose(tiff);
        Block seen{int(width), int(height), std::vector<uint8_t>(raster.size() * 3)};
        for (size_t k = 0; k < raster.size(); ++k) {
            seen.bytes[k * 3] = uint8_t(TIFFGetB(raster[k]));
            seen.bytes[k * 3 + 1] = uint8_t(TIFFGetG(raster[k]));
            seen.bytes[k * 3 + 2] = uint8_t(TIFFGetR(raster[k]));
        }
        ASSERT_TRUE(readPicturePath(path("form.tif"))) << name << ": " << fileFailureReason();
        EXPECT_EQ(largestDifference(*shownPicture, referenceResample(seen)), 0) << name;
    };
    struct InkCase {
        const char* name;
        TiffBlocks blocks;
    };
    const std::vector<InkCase> inks = {
        {"CMYK, strips", {.width = 300, .height = 203, .samples = 4, .photometric = 5, .rowsPerStrip = 7}},
        {"CMYK, tiles",
         {.width = 300, .height = 203, .samples = 4, .photometric = 5, .tileWidth = 64, .tileHeight = 48, .deflate = true,
          .wholeBlocks = true}},
        {"CMYK and a fifth sample", {.width = 131, .height = 97, .samples = 5, .photometric = 5, .extraSample = 2, .rowsPerStrip = 10}},
    };
    for (const InkCase& c : inks) {
        ASSERT_TRUE(writeTiffBlocks(path("form.tif"), c.blocks)) << c.name;
        expectAsLibtiff(c.name);
    }
    for (bool tiled : {false, true}) {
        ASSERT_TRUE(writeTiff(path("form.tif"), patternPicture(45, 38, 8, false), TiffForm{.tiled = tiled, .jpeg = true}));
        expectAsLibtiff(tiled ? "JPEG YCbCr, tiles" : "JPEG YCbCr, one strip");
    }
}

#endif
