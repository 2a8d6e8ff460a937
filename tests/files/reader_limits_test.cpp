// What opening the worst files the PNG, WebP, HEIF and GIF readers meet costs: each file opens
// (or is refused, with its reason) in a child process, which reports how far its peak resident
// size rose above where it stood before the open. Files whose header promises little but whose
// content claims a huge picture (an animation canvas, a grid or an overlay) must cost what the
// picture they hold costs, never what the claim would.
#if ZENVARI_MORE_FORMATS
#include <libheif/heif.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "tests/files/files_fixtures.h"
#include "tools/picture_writers/format_writers.h"

#if defined(__SANITIZE_ADDRESS__)
#define READER_LIMITS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READER_LIMITS_SANITIZED 1
#endif
#endif

namespace {

// ---- Measuring an open in a child process

long peakKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
    if (status != nullptr) std::fclose(status);
    return kilobytes;
}

// Sets the peak resident size back to the present one (Linux 4.0 and later).
void resetPeak() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return;
    std::fputs("5", refs);
    std::fclose(refs);
}

struct OpenCost {
    bool finished = false;  // the child reported back
    bool opened = false;
    long growthKilobytes = 0;
    char reason[FILE_FAILURE_LENGTH] = "";
};

// Opens `file` as Open does in a child process. A runaway reader is stopped by a processor-time
// limit far above any real open, so it fails here instead of hanging the tests.
OpenCost openInChild(const std::string& file) {
    OpenCost cost;
    int channel[2];
    if (pipe(channel) != 0) return cost;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        rlimit processorTime{120, 120};
        setrlimit(RLIMIT_CPU, &processorTime);
        resetPeak();
        long before = peakKilobytes();
        OpenCost found;
        found.finished = true;
        found.opened = readPicturePath(file);
        found.growthKilobytes = peakKilobytes() - before;
        std::snprintf(found.reason, sizeof found.reason, "%s", fileFailureReason());
        ssize_t written = write(channel[1], &found, sizeof found);
        _exit(written == ssize_t(sizeof found) ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0 && read(channel[0], &cost, sizeof cost) != ssize_t(sizeof cost)) cost = OpenCost{};
    close(channel[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return cost;
}

// ---- Files

// A GIF of the given screen with one frame at its top left, every index zero.
bool writeFlatGif(const std::string& path, int screenWidth, int screenHeight, int frameWidth, int frameHeight,
                  bool interlaced) {
    GifFrame frame{0, 0, frameWidth, frameHeight, std::vector<uint8_t>(size_t(frameWidth) * frameHeight, 0), -1,
                   interlaced};
    return writeGif(path, screenWidth, screenHeight, {0, 0, 0, 255, 255, 255}, {frame});
}

// The coded 64 x 64 picture the HEIF grids and overlays are built around.
std::string heifTile(const std::string& folder) {
    std::string tile = folder + "/tile.heic";
    return writeHeif(tile, quarterPicture(64, 64), false) ? tile : std::string();
}

using ReaderLimits = FilesTest;

}  // namespace

// Every case: opened or refused (a refusal naming its reason), and the rise of the peak
// resident size within the case's bound (a file that opens costs at most what its picture's
// rows and the fitting need; at most 256 MB for the largest picture a reader takes).
TEST_F(ReaderLimits, WorstFilesCostWhatTheirPictureCosts) {
    std::string tile = heifTile(folder);
    ASSERT_FALSE(tile.empty());
    struct LimitCase {
        const char* name;
        std::function<bool(const std::string&)> write;
        bool opens;
        const char* reason;  // part of the refusal's reason
        long boundMegabytes;
    };
    auto bytes = [](std::vector<uint8_t> content) {
        return [content](const std::string& file) {
            writeFileBytes(file, content);
            return true;
        };
    };
    auto derived = [tile](DerivedHeif form) {
        return [tile, form](const std::string& file) { return writeDerivedHeif(file, tile, form); };
    };
    const std::vector<LimitCase> cases = {
        {"interlaced PNG, 6000 x 6000 colour and alpha",
         [](const std::string& file) { return writeFlatPng(file, 6000, 6000, true); }, true, "", 100},
        {"interlaced PNG beyond its own limit", bytes(pngHeaderOnly(10001, 10000, true)), false, "at most", 16},
        {"WebP animation: a 1 x 1 frame on a 16383 x 10923 canvas",
         [](const std::string& file) { return writePlacedWebpFrame(file, 16383, 10923, patternPicture(1, 1, 8, false), 0, 0); },
         true, "", 32},
        {"WebP still beyond its own limit", bytes(webpHeaderOnly(16383, 10923)), false, "at most", 16},
        {"HEIF grid claiming 24832 x 15616 under a 97 x 61 header",
         derived({.tiles = 1, .outputWidth = 24832, .outputHeight = 15616, .headerWidth = 97, .headerHeight = 61}),
         false, "24832 x 15616 pixels is too large", 32},
        {"HEIF overlay claiming 24832 x 15616 under a 97 x 61 header",
         derived({.overlay = true, .tiles = 1, .outputWidth = 24832, .outputHeight = 15616, .headerWidth = 97,
                  .headerHeight = 61}),
         false, "24832 x 15616 pixels is too large", 32},
        {"HEIF grid whose alpha is an overlay claiming 24832 x 15616",
         derived({.tiles = 2, .outputWidth = 128, .outputHeight = 64, .headerWidth = 128, .headerHeight = 64,
                  .alphaOverlay = true, .alphaWidth = 24832, .alphaHeight = 15616}),
         false, "24832 x 15616 pixels is too large", 32},
        {"HEIF grid claiming no size", derived({.tiles = 1, .headerWidth = 64, .headerHeight = 64}), false,
         "out of range", 32},
        {"HEIF grid of two tiles", derived({.tiles = 2, .outputWidth = 128, .outputHeight = 64, .headerWidth = 128,
                                            .headerHeight = 64}),
         true, "", 64},
        {"GIF: a 1 x 1 frame on a 65535 x 2730 screen",
         [](const std::string& file) { return writeFlatGif(file, 65535, 2730, 1, 1, false); }, true, "", 32},
        {"GIF: an interlaced 65535 x 512 frame on a 16 x 16 screen",
         [](const std::string& file) { return writeFlatGif(file, 16, 16, 65535, 512, true); }, true, "", 16},
    };
    for (const LimitCase& c : cases) {
        std::string file = path("worst");
        ASSERT_TRUE(c.write(file)) << c.name;
        OpenCost cost = openInChild(file);
        ASSERT_TRUE(cost.finished) << c.name << ": the child did not report";
        EXPECT_EQ(cost.opened, c.opens) << c.name << ": " << cost.reason;
        if (!c.opens) {
            EXPECT_NE(std::strstr(cost.reason, c.reason), nullptr) << c.name << ": " << cost.reason;
        }
#ifndef READER_LIMITS_SANITIZED
        EXPECT_LE(cost.growthKilobytes, c.boundMegabytes * 1024) << c.name;
#endif
    }
#ifdef READER_LIMITS_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes the peak sizes meaningless: only opened or refused is checked";
#endif
}

// An interlaced PNG's even rows are held and its odd rows fitted as the last pass brings them:
// at every height and width where passes are empty or rows few, it shows what the same
// picture stored plainly shows.
TEST_F(ReaderLimits, InterlacedPngOfAnyShapeOpensAsItsPlainTwin) {
    const int shapes[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 5}, {8, 1}, {1, 9}, {9, 9}, {17, 3}, {5, 300}, {241, 322}};
    for (const auto& shape : shapes) {
        RgbaPicture picture = patternPicture(shape[0], shape[1], 16, true);
        std::string name = std::to_string(shape[0]) + " x " + std::to_string(shape[1]);
        ASSERT_TRUE(writePng(path("plain.png"), picture, PngForm{PngColour::Rgba, 16, false})) << name;
        ASSERT_TRUE(writePng(path("interlaced.png"), picture, PngForm{PngColour::Rgba, 16, true})) << name;
        ASSERT_TRUE(readPicturePath(path("plain.png"))) << name << ": " << fileFailureReason();
        PictureBuffer plain = *shownPicture;
        ASSERT_TRUE(readPicturePath(path("interlaced.png"))) << name << ": " << fileFailureReason();
        EXPECT_EQ(largestDifference(*shownPicture, plain), 0) << name;
    }
}

// An animation's first frame lies on a transparent canvas: white around it, its own pixels laid
// over white where it has alpha.
TEST_F(ReaderLimits, WebpAnimationFrameLiesOnAWhiteCanvas) {
    RgbaPicture frame = patternPicture(20, 10, 8, true);
    ASSERT_TRUE(writePlacedWebpFrame(path("placed.webp"), 60, 40, frame, 10, 6));
    Block seen{60, 40, std::vector<uint8_t>(60 * 40 * 3, 255)};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint16_t* p = frame.at(x, y);
            for (int c = 0; c < 3; ++c) seen.at(10 + x, 6 + y)[2 - c] = uint8_t((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
        }
    ASSERT_TRUE(readPicturePath(path("placed.webp"))) << fileFailureReason();
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(seen)), 0);
}

// A grid's tiles side by side: the frame is the fitting of what libheif decodes.
TEST_F(ReaderLimits, HeifGridOpensAsLibheifDecodesIt) {
    std::string tile = heifTile(folder);
    ASSERT_FALSE(tile.empty());
    ASSERT_TRUE(writeDerivedHeif(path("grid.heic"), tile,
                                 {.tiles = 3, .outputWidth = 192, .outputHeight = 64, .headerWidth = 192, .headerHeight = 64}));
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    ASSERT_EQ(heif_context_read_from_file(context, path("grid.heic").c_str(), nullptr).code, heif_error_Ok);
    ASSERT_EQ(heif_context_get_primary_image_handle(context, &handle).code, heif_error_Ok);
    ASSERT_EQ(heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
              heif_error_Ok);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    Block decoded{heif_image_get_width(image, heif_channel_interleaved), heif_image_get_height(image, heif_channel_interleaved), {}};
    decoded.bytes.resize(size_t(decoded.width) * decoded.height * 3);
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width; ++x)
            for (int c = 0; c < 3; ++c) decoded.at(x, y)[2 - c] = plane[size_t(y) * stride + x * 3 + c];
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    ASSERT_EQ(decoded.width, 192);
    ASSERT_TRUE(readPicturePath(path("grid.heic"))) << fileFailureReason();
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(decoded)), 0);
}

#endif
