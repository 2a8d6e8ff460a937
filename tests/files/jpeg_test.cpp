// Reading and writing JPEG files.
#include <cstring>
#include <filesystem>
#include <functional>
#include "core/state.h"
#include "files/exif_orientation.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/jpeg_reader.h"
#include "files/jpeg_writer.h"
#include "platform/test_hooks.h"
#include "tests/files/files_fixtures.h"

namespace {

// Reads the JPEG at `path` with readJpegPicture through a file handle.
bool readJpegPath(const std::string& path) { return readPathWith(readJpegPicture, path); }
bool writeJpegPath(const std::string& path) {
    return writePathWith([](HANDLE file) { return writeJpegPicture(file); }, path);
}

void showPicture(const Block& block) {
    fitToFrame(block.bytes.data(), block.width, block.height, false);
}

// The segments of a JPEG file up to the start of the scan: marker and payload.
struct Segment {
    int marker;
    std::vector<uint8_t> payload;
};

std::vector<Segment> headerSegments(const std::vector<uint8_t>& file) {
    std::vector<Segment> segments;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        int marker = file[at + 1];
        size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        segments.push_back({marker, std::vector<uint8_t>(file.begin() + at + 4, file.begin() + at + 2 + length)});
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    return segments;
}

const Segment* findSegment(const std::vector<Segment>& segments, int marker) {
    for (const Segment& s : segments) {
        if (s.marker == marker) return &s;
    }
    return nullptr;
}

}  // namespace

using JpegReading = FilesTest;
using JpegWriting = FilesTest;

// Real photographs, baseline and progressive, through every x-pass route: the frame is the
// plain resampler's result on libjpeg's own decoding.
TEST_F(JpegReading, PhotographsGiveThePlainResamplersFrame) {
    SKIP_WITHOUT_PHOTOS();
    for (const char* name : {"photo_wood_2560x1920_base422_exifonly.jpg", "photo_wine_2560x3837_prog422.jpg"}) {
        PictureBuffer expected = referenceResample(decodeJpegPlain(readFileBytes(photoPath(name))));
        for (bool wideRoute : {true, false}) {
            allowWideVectors(wideRoute);
            ASSERT_TRUE(readJpegPath(photoPath(name))) << fileFailureReason();
            EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << name << (wideRoute ? " wide" : " plain");
        }
        allowWideVectors(true);
        EXPECT_EQ(pictureWidth, FRAME_WIDTH);
        EXPECT_EQ(pictureHeight, FRAME_HEIGHT);
        EXPECT_EQ(std::memcmp(sourcePicture, shownPicture, FRAME_BYTES), 0);
        EXPECT_EQ(std::memcmp(resultPicture, shownPicture, FRAME_BYTES), 0);
    }
}

// Odd sizes put a column's last weight group past the end of the row.
TEST_F(JpegReading, OddSizesMatchThePlainResampler) {
    SKIP_WITHOUT_PHOTOS();
    Block photo = decodeJpegPlain(readFileBytes(photoPath("photo_wood_2560x1920_base422_exifonly.jpg")));
    for (auto [width, height] : {std::pair{641, 479}, {250, 13}, {3, 900}, {1999, 1}, {100, 50}}) {
        std::vector<uint8_t> file = jpegOf(cropBlock(photo, 400, 300, width, height), {.quality = 90});
        writeFileBytes(path("crop.jpg"), file);
        ASSERT_TRUE(readJpegPath(path("crop.jpg")));
        EXPECT_EQ(largestDifference(*shownPicture, referenceResample(decodeJpegPlain(file))), 0)
            << width << " x " << height;
    }
}

// A photo stored on its side opens the right way up: the frame is the plain fitting of the
// upright picture, in both byte orders, for every orientation; --keep-orientation (the
// process-wide switch behind it) keeps the stored order.
TEST_F(JpegReading, TheExifOrientationTurnsThePictureBeforeItIsFitted) {
    // A picture on its side is fitted as it is decoded when it stands at least 240 wide, and
    // decoded whole first when it is narrower; mirrored and upside-down pictures always are.
    for (auto [width, height] : {std::pair{641, 479}, {1203, 250}, {301, 200}}) {
        Block picture = gradientBlock(width, height);
        for (int x = 0; x < 60; ++x) std::memset(picture.at(x, 5), 255, 3);  // a mark near one corner
        std::vector<uint8_t> plain = jpegOf(picture, {.quality = 95});
        Block stored = decodeJpegPlain(plain);
        PictureBuffer asStored = referenceResample(stored);
        for (bool bigEndian : {false, true}) {
            for (int orientation = 1; orientation <= 8; ++orientation) {
                writeFileBytes(path("turned.jpg"), withApp1(plain, exifPayload(orientation, bigEndian)));
                ASSERT_TRUE(readJpegPath(path("turned.jpg"))) << fileFailureReason();
                Block upright = uprightBlock(stored, orientation);
                EXPECT_EQ(largestDifference(*shownPicture, referenceResample(upright)), 0)
                    << width << " x " << height << ", orientation " << orientation
                    << (bigEndian ? ", big-endian" : ", little-endian");
                EXPECT_EQ(orientation == 1, largestDifference(*shownPicture, asStored) == 0) << orientation;
                EXPECT_EQ(pictureWidth, FRAME_WIDTH);
                EXPECT_EQ(pictureHeight, FRAME_HEIGHT);
            }
        }
    }
    std::vector<uint8_t> plain = jpegOf(gradientBlock(641, 479), {.quality = 95});
    Block stored = decodeJpegPlain(plain);
    PictureBuffer asStored = referenceResample(stored);
    honourExifOrientation = 0;
    writeFileBytes(path("kept.jpg"), withApp1(plain, exifPayload(6, true)));
    bool read = readJpegPath(path("kept.jpg"));
    honourExifOrientation = 1;
    ASSERT_TRUE(read);
    EXPECT_EQ(largestDifference(*shownPicture, asStored), 0);

    // Only the first Exif block counts.
    writeFileBytes(path("two.jpg"), withApp1(withApp1(plain, exifPayload(3, false)), exifPayload(8, false)));
    ASSERT_TRUE(readJpegPath(path("two.jpg")));
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(uprightBlock(stored, 8))), 0);
}

// A malformed or lying Exif block is ignored: the picture opens as stored, and nothing is read
// outside the block (each block below lies in a buffer of exactly its own size).
TEST_F(JpegReading, AMalformedExifBlockIsIgnored) {
    struct Spoiled {
        const char* name;
        std::vector<uint8_t> payload;
    };
    auto spoil = [](bool bigEndian, std::function<void(std::vector<uint8_t>&)> change) {
        std::vector<uint8_t> payload = exifPayload(6, bigEndian);
        change(payload);
        return payload;
    };
    // Offsets in the little-endian block: TIFF header at 6, IFD0 at 14, the orientation entry at
    // 28 (tag 28, type 30, count 32, value 36).
    std::vector<Spoiled> spoiled = {
        {"cut after the TIFF header", spoil(false, [](auto& p) { p.resize(14); })},
        {"cut inside the orientation entry", spoil(false, [](auto& p) { p.resize(34); })},
        {"IFD0 past the end", spoil(false, [](auto& p) { p[10] = 0xF0; })},
        {"IFD0 offset near 2^32", spoil(false, [](auto& p) { p[10] = 0xFE, p[11] = p[12] = p[13] = 0xFF; })},
        {"65535 entries claimed, none of them the orientation", spoil(false, [](auto& p) { p[14] = p[15] = 0xFF, p[28] = 0x13; })},
        {"orientation of type LONG", spoil(false, [](auto& p) { p[30] = 4; })},
        {"orientation with two values", spoil(false, [](auto& p) { p[32] = 2; })},
        {"orientation 9", spoil(false, [](auto& p) { p[36] = 9; })},
        {"orientation 0", spoil(false, [](auto& p) { p[36] = 0; })},
        {"orientation 0x0106", spoil(false, [](auto& p) { p[37] = 1; })},
        {"unknown byte order", spoil(false, [](auto& p) { p[6] = p[7] = 'X'; })},
        {"mixed byte order", spoil(true, [](auto& p) { p[7] = 'I'; })},
        {"not 42", spoil(true, [](auto& p) { p[9] = 43; })},
        {"not Exif", spoil(false, [](auto& p) { p[5] = 1; })},
        {"only the Exif header", {'E', 'x', 'i', 'f', 0, 0}},
        {"empty", {}},
    };
    for (const Spoiled& s : spoiled) {
        std::vector<uint8_t> exact(s.payload);
        EXPECT_EQ(exifOrientation(exact.data(), exact.size()), UPRIGHT_AS_STORED) << s.name;
    }
    std::vector<uint8_t> good = exifPayload(6, false);
    ASSERT_EQ(exifOrientation(good.data(), good.size()), 6);  // the spoiling offsets are right

    Block picture = gradientBlock(300, 200);
    std::vector<uint8_t> plain = jpegOf(picture, {.quality = 90});
    PictureBuffer asStored = referenceResample(decodeJpegPlain(plain));
    for (const Spoiled& s : spoiled) {
        if (s.payload.empty()) continue;
        writeFileBytes(path("spoiled.jpg"), withApp1(plain, s.payload));
        ASSERT_TRUE(readJpegPath(path("spoiled.jpg"))) << s.name << ": " << fileFailureReason();
        EXPECT_EQ(largestDifference(*shownPicture, asStored), 0) << s.name;
    }
}

TEST_F(JpegReading, TheFrameSizeIsCopiedTopRowFirstWithRedStoredLast) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    for (int x = 0; x < 16; ++x) {
        for (int y = 0; y < 16; ++y) {
            uint8_t* p = picture.at(x, y);
            p[0] = 0, p[1] = 0, p[2] = 255;  // pure red in the top left corner
        }
    }
    std::vector<uint8_t> file = jpegOf(picture, {.quality = 95});
    writeFileBytes(path("frame.jpg"), file);
    ASSERT_TRUE(readJpegPath(path("frame.jpg")));
    Block decoded = decodeJpegPlain(file);
    EXPECT_EQ(std::memcmp(shownPicture->bytes, decoded.bytes.data(), FRAME_BYTES), 0);
    const uint8_t* corner = pixelAt(*shownPicture, 4, 4);
    EXPECT_LE(corner[0], 3);
    EXPECT_LE(corner[1], 3);
    EXPECT_GE(corner[2], 250);
}

TEST_F(JpegReading, GreyAndCmykFilesShowTheirTrueColours) {
    Block grey = gradientBlock(320, 200);
    writeFileBytes(path("grey.jpg"), jpegOf(grey, {.colours = JpegColours::Grey, .quality = 95}));
    ASSERT_TRUE(readJpegPath(path("grey.jpg"))) << fileFailureReason();
    for (int i = 0; i < FRAME_BYTES; i += 3) {
        ASSERT_EQ(shownPicture->bytes[i], shownPicture->bytes[i + 1]);
        ASSERT_EQ(shownPicture->bytes[i], shownPicture->bytes[i + 2]);
    }
    EXPECT_LE(std::abs(int(pixelAt(*shownPicture, 120, 300)[0]) - int(grey.at(160, 187)[1])), 6);

    // Adobe CMYK stores its inks inverted: (255, 0, 0, 255) is full magenta and yellow, no cyan,
    // no black: red. YCCK files are turned into the same CMYK by the library.
    const uint8_t invertedRed[4] = {255, 0, 0, 255};
    const uint8_t invertedGreyish[4] = {128, 128, 128, 255};  // half of every ink: mid grey
    struct CmykCase {
        const uint8_t* cmyk;
        JpegColours colours;
        int blue, green, red;
    } cases[] = {{invertedRed, JpegColours::Cmyk, 0, 0, 255},
                 {invertedRed, JpegColours::Ycck, 0, 0, 255},
                 {invertedGreyish, JpegColours::Cmyk, 128, 128, 128}};
    for (const CmykCase& c : cases) {
        writeFileBytes(path("cmyk.jpg"), cmykJpeg(64, 48, c.cmyk, c.colours));
        ASSERT_TRUE(readJpegPath(path("cmyk.jpg"))) << fileFailureReason();
        const uint8_t* p = pixelAt(*shownPicture, 120, 160);
        EXPECT_NEAR(p[0], c.blue, 3);
        EXPECT_NEAR(p[1], c.green, 3);
        EXPECT_NEAR(p[2], c.red, 3);
    }
}

// A file the library cannot decode returns to the caller with the frame and the state as they
// were; warnings stay quiet and a file cut short in its data still opens.
TEST_F(JpegReading, FilesThatCannotBeDecodedChangeNothing) {
    Block before = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 4);
    showPicture(before);
    std::vector<uint8_t> good = jpegOf(gradientBlock(400, 300), {.quality = 90});
    std::vector<uint8_t> notJpeg = {'B', 'M', 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF, 0xE0};
    for (uint8_t byte : noiseBlock(50, 50, 8).bytes) garbage.push_back(byte);
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 100);
    std::vector<uint8_t> sof = good;
    for (size_t i = 2; i + 9 < sof.size(); ++i) {
        if (sof[i] == 0xFF && sof[i + 1] == 0xC0) {
            sof[i + 9] = 7;  // seven components: no colour space the reader takes
            break;
        }
    }
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {{"empty", {}}, {"not a JPEG", notJpeg}, {"garbage", garbage}, {"only the header", headerOnly}, {"odd components", sof}};
    for (const Bad& b : bad) {
        writeFileBytes(path("bad.jpg"), b.bytes);
        pictureWidth = FRAME_WIDTH;
        EXPECT_FALSE(readJpegPath(path("bad.jpg"))) << b.what;
        EXPECT_STRNE(fileFailureReason(), "") << b.what;
        EXPECT_EQ(std::memcmp(shownPicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << b.what;
        EXPECT_EQ(std::memcmp(sourcePicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << b.what;
        EXPECT_EQ(std::memcmp(resultPicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << b.what;
        EXPECT_EQ(pictureWidth, FRAME_WIDTH);
        EXPECT_EQ(pictureHeight, FRAME_HEIGHT);
    }

    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    writeFileBytes(path("cut.jpg"), cut);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(readJpegPath(path("cut.jpg")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(decodeJpegPlain(cut))), 0);
}

// A picture over the limit is refused before any pixel block: the allocation armed to fail is
// still armed afterwards (had the reader allocated, it would have ended the process).
TEST_F(JpegReading, TooLargeAPictureIsRefusedBeforeAllocating) {
    std::vector<uint8_t> file = jpegOf(gradientBlock(64, 64), {.quality = 90});
    for (size_t i = 2; i + 8 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = 0x34, file[i + 6] = 0x00;  // 13312 rows of 13632 pixels: 181,469,184
            file[i + 7] = 0x35, file[i + 8] = 0x40;
            break;
        }
    }
    writeFileBytes(path("over.jpg"), file);
    EXPECT_EXIT(
        {
            failAllocationAfter(0);
            bool read = readJpegPath(path("over.jpg"));
            std::exit(!read && LocalAlloc(LMEM_FIXED, 1) == nullptr ? 7 : 3);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_FALSE(readJpegPath(path("over.jpg")));
    EXPECT_NE(std::string(fileFailureReason()).find("too large"), std::string::npos);
}

TEST_F(JpegWriting, WritesABaselineJfifOfTheFrame) {
    showPicture(gradientBlock(FRAME_WIDTH, FRAME_HEIGHT));
    ASSERT_TRUE(writeJpegPath(path("saved.jpg")));
    std::vector<uint8_t> file = readFileBytes(path("saved.jpg"));
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
    std::vector<Segment> segments = headerSegments(file);

    const Segment* jfif = findSegment(segments, 0xE0);
    ASSERT_NE(jfif, nullptr);
    EXPECT_EQ(std::memcmp(jfif->payload.data(), "JFIF\0", 5), 0);
    EXPECT_EQ(jfif->payload[5], 1);  // version 1.01
    EXPECT_EQ(jfif->payload[6], 1);
    EXPECT_EQ(jfif->payload[7], 0);  // no density unit, 1 x 1
    EXPECT_EQ(jfif->payload[9], 1);
    EXPECT_EQ(jfif->payload[11], 1);

    EXPECT_EQ(findSegment(segments, 0xC2), nullptr);  // not progressive
    const Segment* frame = findSegment(segments, 0xC0);  // baseline
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->payload[0], 8);
    EXPECT_EQ(frame->payload[1] << 8 | frame->payload[2], FRAME_HEIGHT);
    EXPECT_EQ(frame->payload[3] << 8 | frame->payload[4], FRAME_WIDTH);
    EXPECT_EQ(frame->payload[5], 3);
    EXPECT_EQ(frame->payload[7], 0x22);  // luminance 2 x 2
    EXPECT_EQ(frame->payload[10], 0x11);
    EXPECT_EQ(frame->payload[13], 0x11);

    // Quality 50: the standard tables at 100 percent (first luminance value 16, chrominance 17).
    std::vector<int> firstValues;
    for (const Segment& s : segments) {
        for (size_t at = 0; s.marker == 0xDB && at + 65 <= s.payload.size(); at += 65) firstValues.push_back(s.payload[at + 1]);
    }
    EXPECT_EQ(firstValues, (std::vector<int>{16, 17}));
}

// Byte for byte what libjpeg writes with the saving settings (optimised Huffman tables, fast
// integer DCT, quality 50) for the frame's rows top first, and not what its defaults write.
TEST_F(JpegWriting, UsesOptimisedHuffmanTablesAndTheFastDct) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    showPicture(picture);
    ASSERT_TRUE(writeJpegPath(path("saved.jpg")));
    std::vector<uint8_t> ours = readFileBytes(path("saved.jpg"));
    EXPECT_EQ(ours, jpegOf(picture, {.optimise = true, .fastDct = true, .quality = 50}));
    EXPECT_NE(ours, jpegOf(picture, {.quality = 50}));
    EXPECT_LT(ours.size(), jpegOf(picture, {.quality = 50}).size());
}

TEST_F(JpegWriting, ReadsBackAsTheFrameTopRowFirstWithBlueAsBlue) {
    Block picture = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    for (int x = 0; x < FRAME_WIDTH; ++x) {
        for (int y = 0; y < 16; ++y) {
            uint8_t* p = picture.at(x, y);
            p[0] = 255, p[1] = 0, p[2] = 0;  // blue band along the top
        }
    }
    showPicture(picture);
    ASSERT_TRUE(writeJpegPath(path("saved.jpg")));
    Block decoded = decodeJpegPlain(readFileBytes(path("saved.jpg")));
    ASSERT_EQ(decoded.width, FRAME_WIDTH);
    ASSERT_EQ(decoded.height, FRAME_HEIGHT);
    const uint8_t* top = decoded.at(100, 6);
    EXPECT_GE(top[0], 240);
    EXPECT_LE(top[2], 15);

    // Opened again: copied into the frame without resampling, close to what was saved.
    ASSERT_TRUE(readJpegPath(path("saved.jpg")));
    EXPECT_EQ(std::memcmp(shownPicture->bytes, decoded.bytes.data(), FRAME_BYTES), 0);
    long total = 0;
    for (int i = 0; i < FRAME_BYTES; ++i) total += std::abs(int(shownPicture->bytes[i]) - int(picture.bytes[i]));
    EXPECT_LT(double(total) / FRAME_BYTES, 4.0);
}

// A full disk: the library's write error (a full 20000-byte buffer) and the short last write
// both make the writer report failure instead of ending the program.
TEST_F(JpegWriting, AFailedWriteIsReported) {
    for (Block picture : {gradientBlock(FRAME_WIDTH, FRAME_HEIGHT), noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 1)}) {
        showPicture(picture);
        HANDLE full = CreateFileW(L"/dev/full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(full, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(writeJpegPicture(full));
        CloseHandle(full);
        EXPECT_NE(std::string(fileFailureReason()).find("write"), std::string::npos) << fileFailureReason();
    }
}
