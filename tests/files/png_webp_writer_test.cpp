// Writing PNG and WebP files: lossless ones give back the frame's every byte when decoded by
// libpng and libwebp themselves; lossy WebP follows its quality; a full disk is reported.
#if ZENVARI_MORE_FORMATS
#include <cstring>
#include <functional>
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/png_writer.h"
#include "files/webp_writer.h"
#include "tests/files/files_fixtures.h"

namespace {

// Whether a PNG file stores 8-bit red-green-blue (colour type 2), read from its header.
bool isEightBitRgbPng(const std::vector<uint8_t>& file) {
    return file.size() > 26 && std::memcmp(file.data() + 12, "IHDR", 4) == 0 && file[24] == 8 && file[25] == 2;
}

// Whether a WebP file holds a lossless ("VP8L") or a lossy ("VP8 ") picture.
bool isLosslessWebp(const std::vector<uint8_t>& file) {
    return file.size() > 16 && std::memcmp(file.data() + 12, "VP8L", 4) == 0;
}

// Opens a frame-sized block as the program does: copied into the frame as it is.
void showBlock(const Block& block) {
    fitToFrame(block.bytes.data(), block.width, block.height, false);
    ASSERT_EQ(std::memcmp(shownPicture->bytes, block.bytes.data(), FRAME_BYTES), 0);
}

using Writer = std::function<bool(HANDLE)>;

// Writes shownPicture with `writer` to `path`; the file's bytes.
std::vector<uint8_t> writtenBy(const Writer& writer, const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writer(file)) << fileFailureReason();
    CloseHandle(file);
    return readFileBytes(path);
}

}  // namespace

using PngWebpWriting = FilesTest;

// Noise (nothing to predict), a smooth gradient, and the extremes: each comes back byte for byte.
TEST_F(PngWebpWriting, LosslessFilesDecodeToTheFramesEveryByte) {
    Block black{FRAME_WIDTH, FRAME_HEIGHT, std::vector<uint8_t>(FRAME_BYTES, 0)};
    Block white{FRAME_WIDTH, FRAME_HEIGHT, std::vector<uint8_t>(FRAME_BYTES, 255)};
    const Block pictures[] = {noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 23), gradientBlock(FRAME_WIDTH, FRAME_HEIGHT), black, white};
    const struct {
        const char* name;
        Writer writer;
        Block (*decode)(const std::vector<uint8_t>&);
    } formats[] = {
        {"frame.png", writePngPicture, decodePngPlain},
        {"frame.webp", [](HANDLE file) { return writeWebpPicture(file); }, decodeWebpPlain},
    };
    for (const Block& picture : pictures) {
        showBlock(picture);
        for (const auto& format : formats) {
            std::vector<uint8_t> file = writtenBy(format.writer, path(format.name));
            Block decoded = format.decode(file);
            EXPECT_EQ(decoded.width, FRAME_WIDTH);
            EXPECT_EQ(decoded.height, FRAME_HEIGHT);
            EXPECT_TRUE(decoded.bytes == picture.bytes) << format.name << " differs from the frame";
        }
        EXPECT_TRUE(isEightBitRgbPng(readFileBytes(path("frame.png"))));
        EXPECT_TRUE(isLosslessWebp(readFileBytes(path("frame.webp"))));
    }
}

// A quality makes the WebP lossy: close to the frame, smaller for a lower quality.
TEST_F(PngWebpWriting, AQualityMakesWebpLossyAndSetsItsSize) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    showBlock(picture);
    size_t lastSize = 0;
    for (int quality : {1, 50, 100}) {
        std::vector<uint8_t> file = writtenBy([quality](HANDLE f) { return writeWebpPicture(f, quality); },
                                              path("lossy.webp"));
        EXPECT_FALSE(isLosslessWebp(file)) << quality;
        EXPECT_GT(file.size(), lastSize) << "quality " << quality;
        lastSize = file.size();
        Block decoded = decodeWebpPlain(file);
        ASSERT_EQ(decoded.bytes.size(), size_t(FRAME_BYTES)) << quality;
        long total = 0;
        for (int i = 0; i < FRAME_BYTES; ++i) total += std::abs(int(decoded.bytes[i]) - int(picture.bytes[i]));
        EXPECT_LT(double(total) / FRAME_BYTES, quality == 1 ? 12.0 : 4.0) << quality;
    }
}

// A full disk: each writer reports failure with a reason instead of ending the program.
TEST_F(PngWebpWriting, AFailedWriteIsReported) {
    showBlock(noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 5));
    const Writer writers[] = {writePngPicture, [](HANDLE file) { return writeWebpPicture(file); },
                              [](HANDLE file) { return writeWebpPicture(file, 75); }};
    for (const Writer& writer : writers) {
        fileFailure("%s", "");
        HANDLE full = CreateFileW(L"/dev/full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(full, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(writer(full));
        CloseHandle(full);
        EXPECT_EQ(std::string(fileFailureReason()), "could not write the whole file (is the disk full?)");
    }
}
#endif
