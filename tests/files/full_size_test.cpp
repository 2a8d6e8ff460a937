// Pictures at other sizes than the frame: reading at the photo's own size or any W x H, the
// whole-picture turns, the writers of a picture of any size, and the memory a full-size run takes.
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "core/memory.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_target.h"
#include "files/fit_to_frame.h"
#include "files/full_size.h"
#include "files/jpeg_reader.h"
#include "files/jpeg_writer.h"
#include "files/open_save.h"
#include "tests/files/files_fixtures.h"
#if ZENVARI_MORE_FORMATS
#include "tools/picture_writers/format_writers.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define FULL_SIZE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FULL_SIZE_SANITIZED 1
#endif
#endif

namespace {

OutputSize sized(int width, int height) { return OutputSize{OutputSizeKind::Sized, width, height}; }
const OutputSize ORIGINAL{OutputSizeKind::Original, 0, 0};

// The picture read from `path` at `size` as a block; no bytes when the read failed.
Block readAt(const std::string& path, const OutputSize& size) {
    PictureRef picture{nullptr, 0, 0};
    if (!readPictureAt(wide(path).c_str(), size, picture)) return {};
    Block block{picture.width, picture.height, std::vector<uint8_t>(picture.bytes, picture.bytes + byteCountOf(picture))};
    releasePicture(picture);
    return block;
}

PictureRef refOf(Block& block) { return PictureRef{block.bytes.data(), block.width, block.height}; }

Block blockOf(const PictureRef& picture) {
    return Block{picture.width, picture.height, std::vector<uint8_t>(picture.bytes, picture.bytes + byteCountOf(picture))};
}

// The picture turned clockwise a quarter, pixel by pixel: (x, y) goes to (H - 1 - y, x).
Block quarterClockwise(const Block& in) {
    Block out{in.height, in.width, std::vector<uint8_t>(in.bytes.size())};
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) std::memcpy(out.at(in.height - 1 - y, x), in.at(x, y), 3);
    return out;
}

}  // namespace

using FullSize = FilesTest;

// The W x H fitting is the frame's definition with 240 and 320 replaced: against the plain
// transcription, shrinking, enlarging and mixed, through 3-byte rows (fitPicture) and through the
// BMP reader's 4-byte rows on both x-pass routes (a BMP's rows arrive bottom row first).
TEST_F(FullSize, AnySizeIsThePlainResamplerWithThatSize) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    } cases[] = {{97, 61, 301, 203}, {640, 480, 301, 203}, {333, 150, 640, 480}, {50, 700, 1, 9}, {301, 203, 301, 203}};
    for (const Case& c : cases) {
        Block source = noiseBlock(c.sourceWidth, c.sourceHeight, 3);
        Block expected = referenceResampleTo(source, c.width, c.height);
        PictureRef fitted = fitPicture(refOf(source), c.width, c.height);
        EXPECT_EQ(blockOf(fitted).bytes, expected.bytes) << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width;
        releasePicture(fitted);

        writeFileBytes(path("in.bmp"), bmpFileOf(source));
        Block bottomUpExpected = flipRows(referenceResampleTo(flipRows(source), c.width, c.height));
        for (bool wideVectors : {true, false}) {
            allowWideVectors(wideVectors);
            Block read = readAt(path("in.bmp"), sized(c.width, c.height));
            EXPECT_EQ(read.bytes, bottomUpExpected.bytes) << c.sourceWidth << "x" << c.sourceHeight << (wideVectors ? " wide" : "");
        }
        allowWideVectors(true);
    }
}

// 240 x 320 asked for as a size gives the frame Open installs, for a real photo on its side and a
// BMP; the frame itself is left as it was.
TEST_F(FullSize, TheFrameSizeGivesTheFrame) {
    std::vector<std::string> files = {path("in.bmp"), path("side.jpg")};
    writeFileBytes(files[0], bmpFileOf(gradientBlock(411, 287)));
    writeFileBytes(files[1], withApp1(jpegOf(gradientBlock(500, 260), JpegForm{}), exifPayload(6, false)));
    for (const std::string& file : files) {
        ASSERT_TRUE(readPicturePath(file)) << fileFailureReason();
        PictureBuffer frame = *shownPicture;
        Block read = readAt(file, sized(FRAME_WIDTH, FRAME_HEIGHT));
        ASSERT_EQ(read.bytes.size(), size_t(FRAME_BYTES)) << file;
        EXPECT_EQ(std::memcmp(read.bytes.data(), frame.bytes, FRAME_BYTES), 0) << file;
        EXPECT_EQ(std::memcmp(shownPicture->bytes, frame.bytes, FRAME_BYTES), 0) << file;
        EXPECT_EQ(pictureWidth, FRAME_WIDTH);
    }
}

// `original` keeps every pixel of a lossless file, at its own size.
TEST_F(FullSize, OriginalKeepsEveryPixel) {
    Block source = noiseBlock(37, 23, 11);  // rows of 111 bytes: padded in a BMP
    writeFileBytes(path("in.bmp"), bmpFileOf(source));
    EXPECT_EQ(readAt(path("in.bmp"), ORIGINAL).bytes, source.bytes);
    // The photo's own size asked as W x H is the same.
    EXPECT_EQ(readAt(path("in.bmp"), sized(37, 23)).bytes, source.bytes);
#if ZENVARI_MORE_FORMATS
    RgbaPicture png = patternPicture(45, 31, 8, false);
    ASSERT_TRUE(writePng(path("in.png"), png, PngForm{}));
    Block read = readAt(path("in.png"), ORIGINAL);
    ASSERT_EQ(read.width, 45);
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 45; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(read.at(x, y)[c], png.at(x, y)[2 - c]) << x << "," << y;
#endif
}

// Every Exif orientation: `original` is the decoded picture turned upright (H x W on its side),
// and W x H is the plain resampler on that upright picture, through every route of the JPEG
// reader (as stored, mirrored, upside down, on its side, and on its side narrower than W).
TEST_F(FullSize, JpegsComeOutUprightAtEverySize) {
    Block stored = gradientBlock(70, 44);
    std::vector<uint8_t> plain = jpegOf(stored, JpegForm{});
    Block decoded = decodeJpegPlain(plain);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        writeFileBytes(path("in.jpg"), withApp1(plain, exifPayload(orientation, orientation % 2 == 0)));
        Block upright = uprightBlock(decoded, orientation);
        Block original = readAt(path("in.jpg"), ORIGINAL);
        EXPECT_EQ(original.width, upright.width) << orientation;
        EXPECT_EQ(original.bytes, upright.bytes) << "orientation " << orientation;
        for (auto [width, height] : {std::pair{31, 29}, std::pair{101, 151}}) {
            Block expected = referenceResampleTo(upright, width, height);
            EXPECT_EQ(readAt(path("in.jpg"), sized(width, height)).bytes, expected.bytes)
                << "orientation " << orientation << " at " << width << "x" << height;
        }
    }
}

// A file that cannot be read leaves nothing: no picture, the reason recorded, the frame untouched.
TEST_F(FullSize, AFileThatCannotBeReadGivesNoPicture) {
    writeFileBytes(path("bad.bmp"), {'B', 'M', 1, 2, 3});
    PictureRef picture{nullptr, 0, 0};
    EXPECT_FALSE(readPictureAt(wide(path("bad.bmp")).c_str(), ORIGINAL, picture));
    EXPECT_EQ(picture.bytes, nullptr);
    EXPECT_STRNE(fileFailureReason(), "");
    EXPECT_FALSE(sizedReadActive());
    EXPECT_EQ(shownPicture, nullptr);
}

// Whole-picture turns: 1 a quarter clockwise, 2 a half turn, 3 a quarter anticlockwise, on a
// picture small enough for one band and on one split over the processors.
TEST_F(FullSize, TurnsTurnTheWholePicture) {
    for (auto [width, height] : {std::pair{7, 5}, std::pair{701, 409}}) {
        Block source = noiseBlock(width, height, 5);
        Block quarter = quarterClockwise(source);
        Block half = quarterClockwise(quarter);
        Block threeQuarters = quarterClockwise(half);
        const Block* expected[] = {&source, &quarter, &half, &threeQuarters};
        for (int turn = 0; turn < 4; ++turn) {
            Block copy = source;
            PictureRef picture = allocatePicture(width, height);
            std::memcpy(picture.bytes, copy.bytes.data(), copy.bytes.size());
            turnWholePicture(picture, turn);
            Block turned = blockOf(picture);
            EXPECT_EQ(turned.width, expected[turn]->width) << turn;
            EXPECT_EQ(turned.bytes, expected[turn]->bytes) << "turn " << turn << " of " << width << "x" << height;
            releasePicture(picture);
        }
    }
}

// A picture of any size written as BMP and PNG reads back whole; its JPEG at the frame's size is
// the frame's own file, byte for byte.
TEST_F(FullSize, WritersTakeAPictureOfAnySize) {
    Block source = noiseBlock(37, 23, 9);
    std::vector<SaveFormat> exact = {SAVE_AS_BMP};
#if ZENVARI_MORE_FORMATS
    exact.push_back(SAVE_AS_PNG);
    exact.push_back(SAVE_AS_WEBP);  // lossless by default
#endif
    for (SaveFormat format : exact) {
        ASSERT_EQ(savePictureFileOf(wide(path("out")).c_str(), refOf(source), format), SAVE_DONE) << fileFailureReason();
        EXPECT_EQ(readAt(path("out"), ORIGINAL).bytes, source.bytes) << "format " << format;
    }
    Block frame = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 4);
    fitToFrame(frame.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    ASSERT_EQ(savePictureFile(wide(path("frame.jpg")).c_str(), SAVE_AS_JPEG, 50), SAVE_DONE);
    ASSERT_EQ(savePictureFileOf(wide(path("sized.jpg")).c_str(), refOf(frame), SAVE_AS_JPEG, 50), SAVE_DONE);
    EXPECT_EQ(readFileBytes(path("sized.jpg")), readFileBytes(path("frame.jpg")));
}

// A full-size run holds at most four pictures of its size: read at its own size, turned and
// written as JPEG, a photo raises the peak memory of a fresh child process by less than
// 4 x 3 x W x H bytes, on every route (as stored, and on its side).
TEST_F(FullSize, AFullSizeRunHoldsAtMostFourPictures) {
#if FULL_SIZE_SANITIZED
    GTEST_SKIP() << "the sanitizer's own memory hides the picture's";
#endif
    const int width = 1600, height = 1200;
    for (int orientation : {1, 6}) {
        writeFileBytes(path("big.jpg"), withApp1(jpegOf(gradientBlock(width, height), JpegForm{}), exifPayload(orientation, false)));
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        pid_t child = fork();
        if (child == 0) {
            auto peak = [] {
                std::FILE* status = std::fopen("/proc/self/status", "r");
                char line[256];
                long kilobytes = -1;
                while (status && std::fgets(line, sizeof line, status))
                    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
                if (status) std::fclose(status);
                return kilobytes;
            };
            if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", refs);
                std::fclose(refs);
            }
            long before = peak();
            PictureRef picture{nullptr, 0, 0};
            bool done = readPictureAt(wide(path("big.jpg")).c_str(), ORIGINAL, picture);
            turnWholePicture(picture, 1);
            done = done && savePictureFileOf(wide(path("out.jpg")).c_str(), picture, SAVE_AS_JPEG, 90) == SAVE_DONE;
            long growth = done ? peak() - before : -1;
            ssize_t ignored = write(channel[1], &growth, sizeof growth);
            (void)ignored;
            _exit(0);
        }
        close(channel[1]);
        long growth = -1;
        ASSERT_EQ(read(channel[0], &growth, sizeof growth), ssize_t(sizeof growth));
        close(channel[0]);
        waitpid(child, nullptr, 0);
        ASSERT_GE(growth, 0) << "orientation " << orientation;
        EXPECT_LT(growth * 1024, 4L * 3 * width * height) << "orientation " << orientation;
    }
}

#if ZENVARI_MORE_FORMATS
// Every format reads at other sizes: `original` is the upright size, and W x H is the plain
// resampler on the original, whatever route the format's reader takes (streamed rows, whole
// decodes, on its side).
TEST_F(FullSize, EveryFormatReadsAtOtherSizes) {
    RgbaPicture picture = patternPicture(53, 37, 8, false);
    std::vector<uint8_t> palette;
    for (int k = 0; k < 256; ++k) palette.insert(palette.end(), {uint8_t(k), uint8_t(255 - k), uint8_t(k * 7)});
    GifFrame frame{0, 0, 53, 37, std::vector<uint8_t>(53 * 37), -1, false};
    for (size_t k = 0; k < frame.indices.size(); ++k) frame.indices[k] = uint8_t(k * 13);
    struct Case {
        const char* name;
        bool written;
        int width, height;  // upright
    } cases[] = {
        {"in.jpg", (writeFileBytes(path("in.jpg"), withApp1(jpegOf(gradientBlock(53, 37), JpegForm{}), exifPayload(8, false))), true), 37, 53},
        {"in.bmp", (writeFileBytes(path("in.bmp"), bmpFileOf(gradientBlock(53, 37))), true), 53, 37},
        {"in.png", writePng(path("in.png"), picture, PngForm{.orientation = 6}), 37, 53},
        {"interlaced.png", writePng(path("interlaced.png"), picture, PngForm{.interlaced = true}), 53, 37},
        {"in.webp", writeWebp(path("in.webp"), picture, true, 5), 37, 53},
        {"in.tif", writeTiff(path("in.tif"), picture, TiffForm{.tiled = true, .orientation = 3}), 53, 37},
        {"in.gif", writeGif(path("in.gif"), 53, 37, palette, {frame}), 53, 37},
        {"in.heic", writeHeif(path("in.heic"), picture, false, 6), 37, 53},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.written) << c.name;
        Block original = readAt(path(c.name), ORIGINAL);
        ASSERT_EQ(original.width, c.width) << c.name << ": " << fileFailureReason();
        ASSERT_EQ(original.height, c.height) << c.name;
        for (auto [width, height] : {std::pair{301, 203}, std::pair{20, 30}}) {
            Block expected = referenceResampleTo(original, width, height);
            EXPECT_EQ(readAt(path(c.name), sized(width, height)).bytes, expected.bytes) << c.name << " at " << width << "x" << height;
        }
        ASSERT_TRUE(readPicturePath(path(c.name))) << c.name;
        Block frameSize = readAt(path(c.name), sized(FRAME_WIDTH, FRAME_HEIGHT));
        EXPECT_EQ(std::memcmp(frameSize.bytes.data(), shownPicture->bytes, FRAME_BYTES), 0) << c.name;
    }
}
#endif

// makePictureAt reads, changes and turns as the steps do one by one, reports each step, and a
// cancel at any step leaves no picture and says so.
TEST_F(FullSize, AFullSizeRunReportsEachStepAndCanBeCancelled) {
    Block source = noiseBlock(29, 17, 6);
    writeFileBytes(path("in.bmp"), bmpFileOf(source));
    struct Progress {
        int cancelAt;  // the step whose report cancels; 0: none
        std::vector<int> reported;
    };
    auto report = [](void* context, int done, int steps) {
        auto* progress = static_cast<Progress*>(context);
        EXPECT_EQ(steps, 3);
        progress->reported.push_back(done);
        return done != progress->cancelAt;
    };
    for (int cancelAt = 0; cancelAt <= 3; ++cancelAt) {
        Progress progress{cancelAt, {}};
        PictureRef picture{nullptr, 0, 0};
        bool made = makePictureAt(wide(path("in.bmp")).c_str(), ORIGINAL, EffectAtSize{}, 3, picture, report, &progress);
        EXPECT_EQ(made, cancelAt == 0) << cancelAt;
        EXPECT_EQ(progress.reported.size(), size_t(cancelAt == 0 ? 3 : cancelAt)) << cancelAt;
        if (!made) {
            EXPECT_EQ(picture.bytes, nullptr);
            EXPECT_STREQ(fileFailureReason(), CANCELLED_REASON);
            continue;
        }
        Block expected = quarterClockwise(quarterClockwise(quarterClockwise(source)));
        EXPECT_EQ(blockOf(picture).bytes, expected.bytes);
        EXPECT_EQ(picture.width, 17);
        releasePicture(picture);
    }
}
