// Reading BMP files in every common form, refusing the rest, and writing the frame as a BMP.
#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include "core/memory.h"
#include "core/state.h"
#include "files/bmp_reader.h"
#include "files/bmp_writer.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "platform/test_hooks.h"
#include "tests/files/files_fixtures.h"

namespace {

// A BMP file to build: the stored value of each pixel (a palette index, or the packed pixel)
// comes from `value`, rows are written bottom-up unless the height is negative.
struct BmpLayout {
    // The defaults describe a 24-bit bottom-up picture of exactly the frame's size, so a case sets
    // just the fields in which it differs and is compared without any scaling in between.
    int32_t width = FRAME_WIDTH;
    int32_t height = FRAME_HEIGHT;
    int bits = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    // buildBmp passes these on when compression is 3 or the info header has at least 52 bytes; for
    // other layouts it ignores them.
    uint32_t masks[3] = {0, 0, 0};  // red, green, blue
    std::vector<uint32_t> palette = {};  // 0x00RRGGBB
    uint32_t coloursUsed = 0;
    uint32_t gap = 0;  // bytes between the headers and the pixels
    // The sum can outgrow 24 bits: at (239, 319) it is 78667788, above 16777215. A 24-bit row
    // stores its low three bytes, so expected colours have to be masked the same way.
    std::function<uint32_t(int, int)> value = [](int x, int y) { return uint32_t(x) * 0x010203u + uint32_t(y) * 0x030201u; };
};

// Overwrites `bytes` bytes of a header field, little-endian.
void put(std::vector<uint8_t>& file, size_t at, uint32_t value, int bytes) {
    // The field must already lie inside the file, since nothing is appended. Writing 60 in 4 bytes
    // stores 3C 00 00 00.
    for (int k = 0; k < bytes; ++k) file[at + k] = uint8_t(value >> (8 * k));
}

// Headers come from bmpHeaders, then each row is packed into a zeroed buffer of one stride and
// appended, so padding bytes are zero. Impossible sizes still give a file, but one with headers
// alone, which the refusal tests rely on.
std::vector<uint8_t> buildBmp(const BmpLayout& layout) {
    BmpHeader header{.width = layout.width, .height = layout.height, .bits = layout.bits, .infoSize = layout.infoSize,
                     .compression = layout.compression, .coloursUsed = layout.coloursUsed, .palette = layout.palette,
                     .gap = layout.gap};
    if (layout.compression == 3 || layout.infoSize >= 52) header.masks.assign(layout.masks, layout.masks + 3);
    std::vector<uint8_t> file = bmpHeaders(header);

    // Widened before the sign is changed, because INT32_MIN has no positive counterpart in 32
    // bits.
    int64_t height = layout.height < 0 ? -int64_t(layout.height) : layout.height;
    int64_t width = layout.width > 0 ? layout.width : 0;
    size_t stride = bmpStride(width, layout.bits);
    // Zero or negative widths and heights of 5000 or more write no rows. That keeps the oversized
    // layouts from filling memory with pixels which the reader is expected to refuse from the
    // headers.
    for (int64_t r = 0; r < height && width > 0 && height < 5000; ++r) {
        // In a bottom-up file of 320 rows, file row 0 holds picture row 319; with a negative
        // height the file row is the picture row.
        int y = int(layout.height < 0 ? r : height - 1 - r);
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < width; ++x) {
            uint32_t v = layout.value(x, y);
            if (layout.bits < 8) {
                int perByte = 8 / layout.bits;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0. The value must fit in the pixel's bits, or the OR spills into the pixel
                // to its left.
                row[x / perByte] |= uint8_t(v << (8 - layout.bits * (x % perByte + 1)));
            } else {
                // Low byte first, so a 24-bit pixel 0xRRGGBB lands as blue, green, red, and
                // anything above the pixel's size is cut off.
                for (int k = 0; k < layout.bits / 8; ++k) row[size_t(x) * (layout.bits / 8) + k] = uint8_t(v >> (8 * k));
            }
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

using Colour = std::function<uint32_t(int, int)>;  // expected 0x00RRGGBB at (x, y)

// The expected colour is worked out from x and y apart from the file bytes, so a mistake in
// reading cannot cancel itself out.
struct FormCase {
    const char* name;
    BmpLayout layout;
    Colour expected;
};

// Scales a channel of `bits` bits to 0..255, rounded to nearest by adding half the divisor. For 5
// bits, 16 gives (4080 + 15) / 31 = 132 and 31 gives 255.
uint32_t expand(uint32_t value, int bits) {
    uint32_t largest = (1u << bits) - 1;
    return (value * 255 + largest / 2) / largest;
}

// Green falls by one with each entry, so for up to 256 entries no two colours are alike and a
// wrong index shows up as a wrong colour. Entry 0 is 0x00FF00, not black, and entry 1 is 0x25FE0B.
std::vector<uint32_t> rampPalette(int entries) {
    std::vector<uint32_t> palette;
    for (int k = 0; k < entries; ++k) palette.push_back(uint32_t((k * 37 % 256) << 16 | (255 - k) << 8 | (k * 11 % 256)));
    return palette;
}

// Each case pairs a layout with the colours it must give. The lambdas hold their palettes and
// counts by value because they are called after this function has returned.
std::vector<FormCase> formCases() {
    std::vector<FormCase> cases;
    Colour same = [](int x, int y) { return uint32_t(x * 0x010203 + y * 0x030201) & 0xFFFFFF; };
    cases.push_back({"24 bits", {}, same});
    BmpLayout topDown;
    topDown.height = -FRAME_HEIGHT;
    cases.push_back({"24 bits top-down", topDown, same});

    for (int bits : {1, 2, 4, 8}) {
        BmpLayout palette;
        palette.bits = bits;
        int entries = 1 << bits;
        palette.palette = rampPalette(entries);
        // The factor 3 shifts the pattern from row to row, so rows read in the wrong order or from
        // the wrong offset do not match by chance.
        palette.value = [entries](int x, int y) { return uint32_t((x + 3 * y) % entries); };
        std::vector<uint32_t> colours = palette.palette;
        cases.push_back({bits == 1 ? "1 bit" : bits == 2 ? "2 bits" : bits == 4 ? "4 bits" : "8 bits", palette,
                         [colours, entries](int x, int y) { return colours[(x + 3 * y) % entries]; }});
    }
    BmpLayout shortPalette;
    shortPalette.bits = 8;
    // The file holds 20 palette entries instead of the 256 that 8 bits allow, so the pixels begin
    // sooner. The modulo below keeps each index inside the short table.
    shortPalette.coloursUsed = 20;
    shortPalette.palette = rampPalette(20);
    shortPalette.value = [](int x, int y) { return uint32_t((x + y) % 20); };
    std::vector<uint32_t> twenty = shortPalette.palette;
    cases.push_back({"8 bits, 20 colours", shortPalette, [twenty](int x, int y) { return twenty[(x + y) % 20]; }});

    BmpLayout rgb555;
    rgb555.bits = 16;
    // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, the layout of 16-bit pixels
    // that come without masks. The top bit stays clear.
    rgb555.value = [](int x, int y) { return uint32_t((x % 32) << 10 | (y % 32) << 5 | ((x + y) % 32)); };
    cases.push_back({"16 bits 5-5-5", rgb555, [](int x, int y) {
                         return expand(x % 32, 5) << 16 | expand(y % 32, 5) << 8 | expand((x + y) % 32, 5);
                     }});
    BmpLayout rgb565;
    rgb565.bits = 16;
    rgb565.compression = 3;
    // Green has six bits here, which is why its value runs to 63 and is expanded from 6 bits while
    // red and blue use 5.
    rgb565.masks[0] = 0xF800, rgb565.masks[1] = 0x07E0, rgb565.masks[2] = 0x001F;
    rgb565.value = [](int x, int y) { return uint32_t((x % 32) << 11 | (y % 64) << 5 | ((x + y) % 32)); };
    cases.push_back({"16 bits 5-6-5 bit fields", rgb565, [](int x, int y) {
                         return expand(x % 32, 5) << 16 | expand(y % 64, 6) << 8 | expand((x + y) % 32, 5);
                     }});

    BmpLayout bgrx;
    bgrx.bits = 32;
    // The fourth byte is filled with something other than zero to show that it does not reach the
    // colour; the expected picture is that of the 24-bit case.
    bgrx.value = [](int x, int y) { return 0xAB000000u | uint32_t(x * 0x010203 + y * 0x030201); };
    cases.push_back({"32 bits", bgrx, same});
    BmpLayout fields;  // a 108-byte header with its masks inside, channels in an unusual order
    fields.bits = 32;
    fields.compression = 3;
    fields.infoSize = 108;
    fields.height = -FRAME_HEIGHT;
    // Red is in the second byte, green in the third and blue in the fourth. At (1, 2) the stored
    // value is 0x03020100 and the expected colour 0x010203, so a reader that assumes the usual
    // order fails.
    fields.masks[0] = 0x0000FF00, fields.masks[1] = 0x00FF0000, fields.masks[2] = 0xFF000000;
    fields.value = [](int x, int y) { return uint32_t(x) << 8 | uint32_t(y & 0xFF) << 16 | uint32_t((x ^ y) & 0xFF) << 24; };
    cases.push_back({"32 bits, 108-byte header", fields, [](int x, int y) {
                         return uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
                     }});

    BmpLayout v5;
    v5.infoSize = 124;
    // An odd gap makes the reader find the pixels by the offset in the file header, since counting
    // on from the end of the info header would land 61 bytes early.
    v5.gap = 61;
    cases.push_back({"124-byte header, pixels further on", v5, same});
    BmpLayout core;
    core.infoSize = 12;
    cases.push_back({"12-byte header", core, same});
    BmpLayout os2;  // the OS/2 headers of 64 and 16 bytes: 40-byte fields first, 4-byte palette entries
    os2.infoSize = 64;
    os2.bits = 8;
    os2.palette = rampPalette(256);
    os2.value = [](int x, int y) { return uint32_t((x + 5 * y) & 0xFF); };
    std::vector<uint32_t> os2Colours = os2.palette;
    Colour os2Expected = [os2Colours](int x, int y) { return os2Colours[(x + 5 * y) & 0xFF]; };
    cases.push_back({"64-byte OS/2 header", os2, os2Expected});
    // The case above holds its own copy of the layout, so changing the header size here makes a
    // second case with the same pixels and expected colours.
    os2.infoSize = 16;
    cases.push_back({"16-byte OS/2 header", os2, os2Expected});
    BmpLayout corePalette;
    corePalette.infoSize = 12;
    corePalette.bits = 8;
    // Palette entries after a 12-byte header take 3 bytes instead of 4; reading them with the
    // wrong step would shift the colours from entry 1 on.
    corePalette.palette = rampPalette(256);
    corePalette.value = [](int x, int y) { return uint32_t((x * y) & 0xFF); };
    std::vector<uint32_t> all = corePalette.palette;
    cases.push_back({"12-byte header, 3-byte palette", corePalette, [all](int x, int y) { return all[(x * y) & 0xFF]; }});
    return cases;
}

// Calls the BMP reader itself, whereas readPicturePath goes through readPictureFile.
bool readBmpPath(const std::string& path) { return readPathWith(readBmpPicture, path); }

// The frame keeps each pixel as blue, green, red; this puts red on top so that the result compares
// directly with palette entries and expected colours.
uint32_t framePixel(const PictureBuffer& picture, int x, int y) {
    const uint8_t* p = pixelAt(picture, x, y);
    return uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
}

}  // namespace

using BmpReading = FilesTest;
using BmpWriting = FilesTest;

TEST_F(BmpReading, EveryCommonFormReadsAsItsColours) {
    for (const FormCase& c : formCases()) {
        writeFileBytes(path("form.bmp"), buildBmp(c.layout));
        ASSERT_TRUE(readBmpPath(path("form.bmp"))) << c.name << ": " << fileFailureReason();
        // Mismatches are counted over the 76800 pixels and checked once, so a broken form gives
        // one message with its name instead of thousands.
        int wrong = 0;
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            for (int x = 0; x < FRAME_WIDTH; ++x) wrong += framePixel(*shownPicture, x, y) != c.expected(x, y);
        }
        EXPECT_EQ(wrong, 0) << c.name << ", top left " << std::hex << framePixel(*shownPicture, 0, 0) << " for "
                            << c.expected(0, 0);
    }
}

// 101 pixels make 303 bytes and 1 byte of padding a row; the padding never reaches the picture.
TEST_F(BmpReading, RowPaddingIsSkippedAndOtherSizesAreResampled) {
    Block picture = gradientBlock(101, 50);
    std::vector<uint8_t> file = bmpFileOf(picture);
    ASSERT_EQ(file.size(), 54u + 304 * 50);
    // Byte 303 of each 304-byte row is the padding. Setting it to 0xFF makes it visible if a
    // reader takes it for pixel data.
    for (int r = 0; r < 50; ++r) file[54 + 304 * r + 303] = 0xFF;
    writeFileBytes(path("odd.bmp"), file);
    ASSERT_TRUE(readBmpPath(path("odd.bmp")));
    // Resampled in stored order (bottom row first), then turned the right way up.
    PictureBuffer stored = referenceResample(flipRows(picture));
    PictureBuffer expected;
    // The order matters: flipping before resampling and again afterwards follows the stored rows,
    // while resampling the upright picture could differ by a unit.
    for (int y = 0; y < FRAME_HEIGHT; ++y) std::memcpy(pixelAt(expected, 0, y), pixelAt(stored, 0, FRAME_HEIGHT - 1 - y), FRAME_ROW_BYTES);
    EXPECT_EQ(largestDifference(*shownPicture, expected), 0);
    // After a read the picture size is that of the fitted frame, not the 101 x 50 of the file.
    EXPECT_EQ(pictureWidth, FRAME_WIDTH);
    EXPECT_EQ(pictureHeight, FRAME_HEIGHT);
}

// The resampler runs on rows in stored order and its edge corrections are not symmetric, so a
// bottom-up BMP and a top-down JPEG of the same pixels may differ, by one unit at most.
TEST_F(BmpReading, BmpAndJpegOfTheSamePictureDifferByAtMostOne) {
    SKIP_WITHOUT_PHOTOS();
    Block photo = decodeJpegPlain(readFileBytes(photoPath("photo_wood_2560x1920_base422_exifonly.jpg")));
    std::vector<uint8_t> jpeg = jpegOf(cropBlock(photo, 100, 100, 777, 555), {.quality = 90});
    writeFileBytes(path("same.jpg"), jpeg);
    // The BMP is made from the decoded JPEG and not from the crop, so the compression loss is in
    // both files and only the row order can make them differ.
    writeFileBytes(path("same.bmp"), bmpFileOf(decodeJpegPlain(jpeg)));
    ASSERT_TRUE(readPicturePath(path("same.jpg")));
    // Copied, because the next read replaces what shownPicture points to.
    PictureBuffer fromJpeg = *shownPicture;
    ASSERT_TRUE(readPicturePath(path("same.bmp")));
    EXPECT_LE(largestDifference(fromJpeg, *shownPicture), 1);
}

// The browser's reader of the further formats hands the program the photo as a BMP it made in
// memory. Stored top row first, it opens to the very frame of the photo (the frame of its rows
// top row first), at sizes where the bottom-up file of the same pixels comes out a unit apart.
TEST_F(BmpReading, ATopDownFileMadeInMemoryOpensToThePicturesOwnFrame) {
    for (auto [width, height] : {std::pair{640, 480}, {1000, 750}, {301, 203}, {240, 320}}) {
        Block picture = noiseBlock(width, height, uint32_t(width));
        size_t bytes = 0;
        uint8_t* file = topDownBmpFileOf(PictureRef{picture.bytes.data(), width, height}, bytes);
        ASSERT_NE(file, nullptr);
        writeFileBytes(path("top-down.bmp"), std::vector<uint8_t>(file, file + bytes));
        releaseBlock(file);
        EXPECT_EQ(bytes, 54 + size_t(width * 3 + 3) / 4 * 4 * size_t(height));
        ASSERT_TRUE(readBmpPath(path("top-down.bmp")));
        EXPECT_EQ(largestDifference(*shownPicture, referenceResample(picture)), 0) << width << " x " << height;
    }
    // At 640 x 480 the bottom-up file of the same pixels is not that frame.
    Block picture = noiseBlock(640, 480, 640);
    writeFileBytes(path("bottom-up.bmp"), bmpFileOf(picture));
    ASSERT_TRUE(readBmpPath(path("bottom-up.bmp")));
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(picture)), 1);
}

TEST_F(BmpReading, AShortFileShowsBlackWherePixelsAreMissing) {
    BmpLayout white;  // a palette whose index 0 is white: missing pixels still show black
    white.bits = 8;
    white.palette = std::vector<uint32_t>(256, 0xFFFFFF);
    white.value = [](int, int) { return 0u; };
    std::vector<uint8_t> file = buildBmp(white);
    // At 8 bits a row of 240 pixels needs no padding, so taking 240 * 320 from the size leaves the
    // offset of the first pixel, 54 + 1024 = 1078.
    size_t pixels = file.size() - 240 * 320;
    file.resize(pixels + 240 * 100 + 60);  // 100 whole rows (the bottom ones) and 60 pixels
    writeFileBytes(path("short.bmp"), file);
    ASSERT_TRUE(readBmpPath(path("short.bmp")));
    // The 100 whole rows are picture rows 319 up to 220. The 60 further pixels belong to row 219,
    // so x = 59 is the last white one there and x = 60 the first black one.
    EXPECT_EQ(framePixel(*shownPicture, 10, 319), 0xFFFFFFu);
    EXPECT_EQ(framePixel(*shownPicture, 10, 220), 0xFFFFFFu);
    EXPECT_EQ(framePixel(*shownPicture, 59, 219), 0xFFFFFFu);
    EXPECT_EQ(framePixel(*shownPicture, 60, 219), 0u);
    EXPECT_EQ(framePixel(*shownPicture, 10, 0), 0u);

    std::vector<uint8_t> onePixelByte(file.begin(), file.begin() + 54 + 1024 + 1);
    onePixelByte.back() = 0x01;  // palette entry 1 of a white palette: one white pixel
    writeFileBytes(path("one byte.bmp"), onePixelByte);
    ASSERT_TRUE(readBmpPath(path("one byte.bmp")));
    EXPECT_EQ(framePixel(*shownPicture, 100, 100), 0u);
}

// A file whose pixel data would start at its end or beyond holds no picture and is refused
// like any unreadable file; one byte of pixel data is enough to open it (black elsewhere).
TEST_F(BmpReading, AFileWithoutPixelDataIsRefused) {
    BmpLayout layout;
    layout.width = 100, layout.height = 6000;  // too tall for buildBmp to write any row
    std::vector<uint8_t> headers = buildBmp(layout);
    ASSERT_EQ(headers.size(), 54u);
    std::vector<uint8_t> far = headers;
    // The field at byte 10 is the offset of the pixel data. This value lies far beyond the file
    // and would wrap around in 32 bits if a row size were added to it.
    put(far, 10, 0xFFFFFFF0u, 4);
    std::vector<uint8_t> justPast = headers;
    // The offset equals the file size of 60, the nearest position that still leaves no pixel byte;
    // the untouched headers make the same case at 54.
    put(justPast, 10, 60, 4);
    justPast.resize(60, 0);
    for (const auto& file : {headers, far, justPast}) {
        writeFileBytes(path("empty.bmp"), file);
        EXPECT_FALSE(readBmpPath(path("empty.bmp")));
        EXPECT_NE(std::string(fileFailureReason()).find("no pixels"), std::string::npos) << fileFailureReason();
    }
    std::vector<uint8_t> oneByte = justPast;
    // Now one byte lies at the offset. It belongs to the bottom left pixel, so the middle of the
    // frame, checked below, stays black.
    oneByte.push_back(0xFF);
    writeFileBytes(path("one.bmp"), oneByte);
    ASSERT_TRUE(readBmpPath(path("one.bmp")));
    EXPECT_EQ(framePixel(*shownPicture, 120, 160), 0u);
}

// The reader hands its rows to the resampler a strip at a time as 4-byte pixels: the frame is
// the one the plain resampler makes of the whole decoded picture, in stored row order, turned
// the right way up afterwards. Bottom-up and top-down, palettes and direct colours, shapes
// from one row or one column to strips of odd lengths.
TEST_F(BmpReading, StripsGiveThePlainResamplersFrame) {
    struct Shape {
        int width, height;
    } shapes[] = {{333, 777}, {1, 700}, {700, 1}, {240, 320}, {2001, 37}, {97, 1201}, {5, 17}};
    // Neighbouring pixels get unrelated values, so a row or column used one step off changes the
    // result clearly, which a smooth picture might hide. The products wrap in 32 bits by design of
    // unsigned arithmetic.
    auto noise = [](int x, int y) {
        uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
        h ^= h >> 15;
        return h * 0x2C1B3C6Du;
    };
    std::vector<uint32_t> palette = rampPalette(256);
    for (const Shape& shape : shapes) {
        for (int bits : {1, 8, 24, 32}) {
            for (bool topDown : {false, true}) {
                BmpLayout layout;
                layout.width = shape.width;
                layout.height = topDown ? -shape.height : shape.height;
                layout.bits = bits;
                // Zero stands for direct colour and also picks the branch in the lambdas below,
                // which keeps the modulo from dividing by zero.
                int entries = bits <= 8 ? 1 << bits : 0;
                if (entries) layout.palette.assign(palette.begin(), palette.begin() + entries);
                // Capturing by reference is enough here because buildBmp calls the function within
                // the same turn of the loop. At 32 bits the noise also fills the unused top byte.
                layout.value = [&](int x, int y) { return entries ? noise(x, y) % entries : noise(x, y); };
                writeFileBytes(path("strips.bmp"), buildBmp(layout));
                ASSERT_TRUE(readBmpPath(path("strips.bmp"))) << fileFailureReason();

                // Built in file order, row r being the r-th row of the file, because the resampler
                // is fed in that order.
                Block stored{shape.width, shape.height, std::vector<uint8_t>(size_t(shape.width) * shape.height * 3)};
                for (int r = 0; r < shape.height; ++r) {
                    int y = topDown ? r : shape.height - 1 - r;
                    for (int x = 0; x < shape.width; ++x) {
                        uint32_t colour = entries ? palette[noise(x, y) % entries] : noise(x, y);
                        uint8_t* p = stored.at(x, r);
                        p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16);
                    }
                }
                PictureBuffer expected = referenceResample(stored);
                PictureBuffer upright = expected;
                // A top-down file is already upright: the loop then does not run and the copy of
                // `expected` stands as it is.
                for (int y = 0; !topDown && y < FRAME_HEIGHT; ++y)
                    std::memcpy(pixelAt(upright, 0, y), pixelAt(expected, 0, FRAME_HEIGHT - 1 - y), FRAME_ROW_BYTES);
                ASSERT_EQ(largestDifference(*shownPicture, upright), 0)
                    << shape.width << " x " << shape.height << ", " << bits << " bits" << (topDown ? ", top-down" : "");
            }
        }
    }
}

// Refused files leave the frame and the editing state as they were, and sizes out of range are
// refused before anything is allocated: an allocation armed to fail is still armed afterwards.
TEST_F(BmpReading, UnreadableFormsAndSizesAreRefusedBeforeAllocating) {
    Block before = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 3);
    // Noise of the frame's own size gives a known starting state, against which both picture
    // buffers are compared after each refusal.
    fitToFrame(before.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    struct Refused {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Starts from the readable default layout and applies the change, so that a case differs from
    // a good file just where its name says.
    auto layout = [](std::function<void(BmpLayout&)> change) {
        BmpLayout s;
        change(s);
        return buildBmp(s);
    };
    std::vector<uint8_t> notBmp = buildBmp(BmpLayout{});
    notBmp[1] = 'A';
    std::vector<uint8_t> cutHeader(notBmp.begin(), notBmp.begin() + 30);
    // The 30 bytes were copied after the signature was spoilt, so it is mended here; otherwise the
    // file would be refused for its signature and not for its length.
    cutHeader[1] = 'M';
    std::vector<uint8_t> offsetInside = buildBmp(BmpLayout{});
    // Offset 20 points into the 54 bytes of headers.
    put(offsetInside, 10, 20, 4);
    // The size cases each aim at one bound: 65536 x 1 has few pixels but is too wide, while 13379
    // x 13376 keeps both sides below 65536 and has 178957504 pixels.
    std::vector<Refused> refused = {
        {"run-length 8 of 4 bits", layout([](BmpLayout& s) { s.bits = 4, s.compression = 1, s.palette = rampPalette(16); })},
        {"run-length 4 of 8 bits", layout([](BmpLayout& s) { s.bits = 8, s.compression = 2, s.palette = rampPalette(256); })},
        {"JPEG inside", layout([](BmpLayout& s) { s.compression = 4; })},
        {"OS/2 Huffman", layout([](BmpLayout& s) { s.infoSize = 64, s.bits = 1, s.compression = 3, s.palette = rampPalette(2); })},
        {"OS/2 24-bit runs", layout([](BmpLayout& s) { s.infoSize = 64, s.compression = 4; })},
        {"24-bit bit fields", layout([](BmpLayout& s) { s.compression = 3; })},
        {"20-byte header", layout([](BmpLayout& s) { s.infoSize = 20; })},
        {"zero width", layout([](BmpLayout& s) { s.width = 0; })},
        {"negative width", layout([](BmpLayout& s) { s.width = -240; })},
        {"zero height", layout([](BmpLayout& s) { s.height = 0; })},
        {"lowest height", layout([](BmpLayout& s) { s.height = INT32_MIN; })},
        {"over the pixel limit", layout([](BmpLayout& s) { s.width = 13379, s.height = 13376; })},
        {"byte count overflowing", layout([](BmpLayout& s) { s.width = INT32_MAX, s.height = INT32_MAX; })},
        {"wider than 65535", layout([](BmpLayout& s) { s.width = 65536, s.height = 1; })},
        {"taller than 65535", layout([](BmpLayout& s) { s.width = 1, s.height = -65536; })},
        {"no pixel data", layout([](BmpLayout& s) { s.width = 100, s.height = 10000; })},
        {"not a BMP", notBmp},
        {"header cut short", cutHeader},
        {"pixel offset inside the headers", offsetInside},
    };
    for (const Refused& r : refused) {
        writeFileBytes(path("refused.bmp"), r.file);
        // The read runs in a child process, so the armed failure cannot spill into the rest of the
        // test. Exit code 7 means that the file was refused and the next allocation still failed;
        // 3 means it was read or had used up the armed failure.
        EXPECT_EXIT(
            {
                failAllocationAfter(0);
                bool read = readBmpPath(path("refused.bmp"));
                std::exit(!read && LocalAlloc(LMEM_FIXED, 1) == nullptr ? 7 : 3);
            },
            testing::ExitedWithCode(7), "")
            << r.name;
        // Repeated in this process, since the child's failure reason and picture buffers are not
        // visible here.
        EXPECT_FALSE(readBmpPath(path("refused.bmp"))) << r.name;
        EXPECT_STRNE(fileFailureReason(), "") << r.name;
        EXPECT_EQ(std::memcmp(shownPicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << r.name;
        EXPECT_EQ(std::memcmp(resultPicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << r.name;
        EXPECT_EQ(pictureWidth, FRAME_WIDTH) << r.name;
        EXPECT_EQ(pictureHeight, FRAME_HEIGHT) << r.name;
    }
}

// Run-length streams of an 8 x 4 picture (palette index a pixel, -1 where no run sets it),
// stored rows bottom row first.
struct RunCase {
    const char* name;
    bool fourBits;
    // The bytes that follow the palette, in place of the pixel rows.
    std::vector<uint8_t> stream;
    std::vector<std::vector<int>> rows;  // in stored order, 8 pixels each
};

// Codes are traced by hand into rows. In the move case, 1 6 draws column 0, then 0 2 3 1 goes
// three right and one up, so 1 9 lands in column 4 of the second row. In the four-bit case the
// group holds 3 to 7 but three places are left, so 6 and 7 are dropped.
std::vector<RunCase> runCases() {
    const std::vector<int> none(8, -1);
    return {
        {"runs and ends of rows", false, {3, 1, 2, 2, 0, 0, 8, 5, 0, 0, 0, 1},
         {{1, 1, 1, 2, 2, -1, -1, -1}, {5, 5, 5, 5, 5, 5, 5, 5}, none, none}},
        {"a group of single pixels, padded", false, {0, 3, 7, 8, 9, 0, 2, 4, 0, 1},
         {{7, 8, 9, 4, 4, -1, -1, -1}, none, none, none}},
        {"a move right and up", false, {1, 6, 0, 2, 3, 1, 1, 9, 0, 1},
         {{6, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, 9, -1, -1, -1}, none, none}},
        {"a run past the row stops at its end", false, {12, 3, 0, 0, 1, 4, 0, 3, 1, 2, 3, 0, 0, 1},
         {{3, 3, 3, 3, 3, 3, 3, 3}, {4, 1, 2, 3, -1, -1, -1, -1}, none, none}},
        {"rows past the picture are dropped", false, {0, 0, 0, 0, 0, 0, 8, 10, 0, 0, 8, 11, 0, 1},
         {none, none, none, {10, 10, 10, 10, 10, 10, 10, 10}}},
        {"a move past the picture ends it", false, {2, 12, 0, 2, 1, 200, 8, 11},
         {{12, 12, -1, -1, -1, -1, -1, -1}, none, none, none}},
        {"a stream cut short", false, {4, 2, 0, 0, 3},
         {{2, 2, 2, 2, -1, -1, -1, -1}, none, none, none}},
        {"a group cut short", false, {0, 5, 6, 7},
         {{6, 7, -1, -1, -1, -1, -1, -1}, none, none, none}},
        {"four bits: runs alternate, groups pad to words", true, {5, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 2, 0x89, 0, 1},
         {{1, 2, 1, 2, 1, 3, 4, 5}, {8, 9, -1, -1, -1, -1, -1, -1}, none, none}},
    };
}

// Pixels no run sets are black, a run never writes past its row or the picture, and a short
// or broken stream gives the picture so far.
TEST_F(BmpReading, RunLengthStreamsDrawEveryCode) {
    std::vector<uint32_t> palette = rampPalette(256);
    for (const RunCase& c : runCases()) {
        BmpLayout layout;
        layout.width = 8, layout.height = 4;
        layout.bits = c.fourBits ? 4 : 8;
        layout.compression = c.fourBits ? 2 : 1;
        layout.palette = c.fourBits ? std::vector<uint32_t>(palette.begin(), palette.begin() + 16) : palette;
        std::vector<uint8_t> file = buildBmp(layout);
        // buildBmp has appended plain rows, which are cut off at the pixel offset. Two bytes of
        // that field suffice: with 256 entries it is 54 + 1024 = 1078, stored as 36 04.
        file.resize(file[10] | file[11] << 8);
        file.insert(file.end(), c.stream.begin(), c.stream.end());
        writeFileBytes(path("runs.bmp"), file);
        ASSERT_TRUE(readBmpPath(path("runs.bmp"))) << c.name << ": " << fileFailureReason();

        Block stored{8, 4, std::vector<uint8_t>(8 * 4 * 3, 0)};
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 8; ++x) {
                int index = c.rows[r][x];
                // Leaves the pixel black. Palette entry 0 is green, so a reader that filled the
                // gaps with index 0 would be caught.
                if (index < 0) continue;
                uint8_t* p = stored.at(x, r);
                p[0] = uint8_t(palette[index]), p[1] = uint8_t(palette[index] >> 8), p[2] = uint8_t(palette[index] >> 16);
            }
        PictureBuffer fitted = referenceResample(stored);
        PictureBuffer expected;
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            std::memcpy(pixelAt(expected, 0, y), pixelAt(fitted, 0, FRAME_HEIGHT - 1 - y), FRAME_ROW_BYTES);
        EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << c.name;
    }
}

TEST_F(BmpWriting, WritesTheFrameAsA230454ByteFileThatReadsBackExactly) {
    Block picture = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 12);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    std::wstring name = wide(path("saved.bmp"));
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A deliberately wrong width, to show below that writing sets the picture size back to the
    // frame's.
    pictureWidth = 7;
    ASSERT_TRUE(writeBmpPicture(file));
    CloseHandle(file);
    EXPECT_EQ(pictureWidth, FRAME_WIDTH);

    std::vector<uint8_t> bytes = readFileBytes(path("saved.bmp"));
    ASSERT_EQ(bytes.size(), 230454u);
    // Little-endian fields: 0x038436 is the file size 230454, 54 the pixel offset, 240 and 0x0140
    // = 320 the size, and 0x038400 = 230400 the pixel bytes. The positive height marks rows as
    // bottom-up.
    const uint8_t headers[54] = {'B', 'M', 0x36, 0x84, 0x03, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                                 40, 0, 0, 0, 240, 0, 0, 0, 0x40, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                 0, 0x84, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), headers, 54), 0);
    // Bottom row first: the file's first pixel row is frame row 319, its last row 0.
    EXPECT_EQ(std::memcmp(&bytes[54], pixelAt(*shownPicture, 0, 319), FRAME_ROW_BYTES), 0);
    // A row is 240 * 3 = 720 bytes, already a multiple of 4, so rows follow each other without
    // padding.
    EXPECT_EQ(std::memcmp(&bytes[54 + 319 * 720], pixelAt(*shownPicture, 0, 0), FRAME_ROW_BYTES), 0);

    // Cleared so that the comparison below can succeed only through what the read puts back.
    std::memset(shownPicture->bytes, 0, FRAME_BYTES);
    ASSERT_TRUE(readBmpPath(path("saved.bmp")));
    EXPECT_EQ(std::memcmp(shownPicture->bytes, picture.bytes.data(), FRAME_BYTES), 0);
}

TEST_F(BmpWriting, AFailedWriteIsReported) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(picture.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    // On Linux this device opens normally and then fails writes as if the disk were full, so the
    // failure arises in the writing and not in the opening.
    HANDLE full = CreateFileW(L"/dev/full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(writeBmpPicture(full));
    CloseHandle(full);
    EXPECT_STRNE(fileFailureReason(), "");
}
