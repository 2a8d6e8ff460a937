// Pictures, files and a plain resampler for the picture-file tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>
#include "core/picture.h"
#include "platform/winapi.h"
#include "tools/picture_writers/picture_writers.h"

// A decoded picture: blue-green-red, rows of 3 x width bytes, in the order the file stores them.
struct Block {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    uint8_t* at(int x, int y) { return bytes.data() + (size_t(y) * width + x) * 3; }
    const uint8_t* at(int x, int y) const { return bytes.data() + (size_t(y) * width + x) * 3; }
};

// A smooth, real-looking gradient with some texture (deterministic).
Block gradientBlock(int width, int height);
// Every byte from a fixed pseudo-random sequence: the hardest case for a resampler.
Block noiseBlock(int width, int height, uint32_t seed);
Block cropBlock(const Block& block, int x, int y, int width, int height);
Block flipRows(const Block& block);
Block frameAsBlock(const PictureBuffer& picture);

// The frame the resampler must give, transcribed plainly from its definition: the weight
// tables built in doubles, every source row filtered in x afresh, no ring and no padding.
PictureBuffer referenceResample(const Block& block);
// The same to width x height (the frame's definition with 240 and 320 replaced).
Block referenceResampleTo(const Block& block, int width, int height);

// libjpeg used directly, with default settings, as a reference decoder.
Block decodeJpegPlain(const std::vector<uint8_t>& file);
#if ZENVARI_MORE_FORMATS
// libpng and libwebp used directly, as reference decoders: the picture as blue-green-red rows,
// no bytes when the library refuses the file.
Block decodePngPlain(const std::vector<uint8_t>& file);
Block decodeWebpPlain(const std::vector<uint8_t>& file);
#endif
// The block as a JPEG file of `form` (whose size is the block's): its red, green and blue, or
// for Grey its green alone.
std::vector<uint8_t> jpegOf(const Block& block, JpegForm form);
// A CMYK or YCCK file (`colours`) of one ink colour everywhere, at quality 100.
std::vector<uint8_t> cmykJpeg(int width, int height, const uint8_t cmyk[4], JpegColours colours);

// An Exif block as cameras write it: "Exif", two zeros, a TIFF header in the given byte order
// and IFD0 with a camera-maker entry before the orientation entry (tag at byte 28 of the block
// in little-endian order, its type at 30, count at 32 and value at 36).
std::vector<uint8_t> exifPayload(int orientation, bool bigEndian);
// The file with an APP1 marker holding `payload` right after its start-of-image marker.
std::vector<uint8_t> withApp1(std::vector<uint8_t> file, const std::vector<uint8_t>& payload);
// The stored picture turned or mirrored as an Exif orientation says, pixel by pixel.
Block uprightBlock(const Block& stored, int orientation);

// A 24-bit bottom-up BMP file of the block, rows padded to 4 bytes.
inline std::vector<uint8_t> bmpFileOf(const Block& block) {
    return bmpFile({.width = block.width, .height = block.height}, block.bytes.data());
}

// The real photographs.
std::string photoPath(const char* name);
// The real photographs sit beside the project; a checkout without them skips the tests that
// need them.
bool photosAvailable();
#define SKIP_WITHOUT_PHOTOS() \
    if (!photosAvailable()) GTEST_SKIP() << "no real photographs at " << ZENVARI_PHOTOS_DIR
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::wstring wide(const std::string& text);

// The largest difference between two frames, over every byte.
int largestDifference(const PictureBuffer& a, const PictureBuffer& b);

// Each test gets a fresh program state and its own folder, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return folder + "/" + name; }
};

// Runs the reader the file's first bytes ask for, as Open does. False when it refused the file.
bool readPicturePath(const std::string& path);
// What the file at `path` holds by its first bytes, told apart independently of the format
// table: "JPEG", "BMP" (a whole 240 x 320 one), "PNG", "WebP" or "other".
std::string writtenFormatOfFile(const std::string& path);
// Runs one of the program's readers or writers on the file at `path`, opened for it.
bool readPathWith(bool (*reader)(HANDLE), const std::string& path);
bool writePathWith(bool (*writer)(HANDLE), const std::string& path);

// Files may grow to `bytes` at most while it lives, as on a disk that is nearly full; a write past
// that fails (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

// Every name in `folder`, hidden ones too, sorted.
std::vector<std::string> namesIn(const std::string& folder);
