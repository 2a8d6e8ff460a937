// The resampler's weight tables, its exact copies, and the fast route against the plain one.
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/state.h"
#include "files/fit_to_frame.h"
#include "tests/files/files_fixtures.h"

namespace {

struct TableCase {
    int width;
    int column;
    int i0;
    std::vector<int> weights;
};

// The worked examples: enlarging 120 and 100 wide, shrinking 640 wide (where the correction
// falls on different sides at the two edges).
const TableCase TABLE_CASES[] = {
    {120, 0, 0, {16384}},
    {120, 1, 0, {12288, 4096}},
    {120, 2, 0, {4096, 12288}},
    {120, 239, 119, {16384}},
    {100, 1, 0, {14336, 2048}},
    {100, 2, 0, {7509, 8875}},
    {100, 239, 99, {16384}},
    {640, 0, 0, {4743, 6468, 3880, 1293}},
    {640, 1, 1, {390, 2731, 5071, 5071, 2731, 390}},
    {640, 239, 636, {1293, 3880, 6467, 4744}},
};

std::vector<int> columnWeights(int width, int column, int& i0) {
    AxisFilter axis = makeAxisFilter(FRAME_WIDTH, width);
    std::vector<int16_t> storage(axis.taps + 1);
    WeightTable table{0, 0, storage.data()};
    buildWeightTable(axis, outputCentre(axis, column), width, true, table);
    i0 = table.i0;
    return std::vector<int>(storage.begin(), storage.begin() + (table.i1 - table.i0));
}

PictureBuffer resampled(const Block& block) {
    PictureBuffer out;
    resampleToFrame(block.bytes.data(), block.width, block.height, out);
    return out;
}

}  // namespace

TEST(TriangleFilter, IsZeroAtBothEndsAndOneInTheMiddle) {
    EXPECT_EQ(triangleFilter(-1.0), 0.0);
    EXPECT_EQ(triangleFilter(1.0), 0.0);
    EXPECT_EQ(triangleFilter(0.0), 1.0);
    EXPECT_EQ(triangleFilter(-0.25), 0.75);
    EXPECT_EQ(triangleFilter(0.25), 0.75);
    EXPECT_EQ(triangleFilter(-1.5), 0.0);
}

TEST(WeightTable, ColumnTablesMatchTheWorkedExamples) {
    for (const TableCase& c : TABLE_CASES) {
        int i0 = -1;
        std::vector<int> weights = columnWeights(c.width, c.column, i0);
        EXPECT_EQ(i0, c.i0) << c.width << " wide, column " << c.column;
        EXPECT_EQ(weights, c.weights) << c.width << " wide, column " << c.column;
    }
}

TEST(WeightTable, AxisFiltersOfTheExamples) {
    AxisFilter enlarge = makeAxisFilter(FRAME_WIDTH, 120);
    EXPECT_EQ(enlarge.scale, 1.0);
    EXPECT_EQ(enlarge.taps, 2);
    AxisFilter shrink = makeAxisFilter(FRAME_WIDTH, 640);
    EXPECT_DOUBLE_EQ(shrink.support, 640.0 / 240.0);
    EXPECT_EQ(shrink.taps, 6);
}

TEST(WeightTable, RowTablesKeepTheirZeroWeightsColumnTablesDropThem) {
    // At the frame's own size each table is the pixel itself; its range also reaches the next
    // pixel, whose weight is 0. Rows keep that entry, columns drop it.
    AxisFilter rows = makeAxisFilter(FRAME_HEIGHT, FRAME_HEIGHT);
    std::vector<int16_t> storage(rows.taps + 1);
    WeightTable table{0, 0, storage.data()};
    buildWeightTable(rows, outputCentre(rows, 5), FRAME_HEIGHT, false, table);
    EXPECT_EQ(table.i0, 5);
    EXPECT_EQ(table.i1, 7);
    EXPECT_EQ(storage[0], WEIGHT_UNIT);
    EXPECT_EQ(storage[1], 0);
    int i0 = -1;
    EXPECT_EQ(columnWeights(FRAME_WIDTH, 5, i0), std::vector<int>{WEIGHT_UNIT});
    EXPECT_EQ(i0, 5);
}

// At the frame's size the rows pass through; filtering them would change nothing either.
TEST(Resample, TheFrameSizeIsAnExactCopy) {
    Block noise = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 7);
    EXPECT_EQ(std::memcmp(resampled(noise).bytes, noise.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(std::memcmp(referenceResample(noise).bytes, noise.bytes.data(), FRAME_BYTES), 0);
}

// Along an axis of the frame's own size every table is the pixel itself: a change in one
// source column (or row) reaches that output column (or row) alone.
TEST(Resample, AnAxisOfTheFrameSizeIsCopiedExactly) {
    struct AxisCase {
        int width, height;
        bool changeColumn;
    } cases[] = {{240, 100, true}, {240, 1000, true}, {640, 320, false}, {37, 320, false}};
    for (const AxisCase& c : cases) {
        Block noise = noiseBlock(c.width, c.height, 11);
        Block changed = noise;
        int line = c.changeColumn ? 77 : 123;
        for (int k = 0; k < (c.changeColumn ? c.height : c.width); ++k) {
            uint8_t* p = c.changeColumn ? changed.at(line, k) : changed.at(k, line);
            p[0] ^= 0x80;
            p[2] ^= 0x40;
        }
        PictureBuffer before = resampled(noise), after = resampled(changed);
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                bool inLine = (c.changeColumn ? x : y) == line;
                bool same = std::memcmp(pixelAt(before, x, y), pixelAt(after, x, y), 3) == 0;
                if (!inLine) {
                    ASSERT_TRUE(same) << c.width << " x " << c.height << " at " << x << "," << y;
                }
            }
        }
        // Identical source lines give identical output lines: the axis is not filtered at all.
        Block flat = noise;
        for (int k = 0; k < (c.changeColumn ? c.width : c.height); ++k) {
            for (int j = 0; j < (c.changeColumn ? c.height : c.width); ++j) {
                uint8_t* p = c.changeColumn ? flat.at(k, j) : flat.at(j, k);
                const uint8_t* first = c.changeColumn ? noise.at(k, 0) : noise.at(0, k);
                std::memcpy(p, first, 3);
            }
        }
        PictureBuffer lines = resampled(flat);
        for (int k = 0; k < (c.changeColumn ? FRAME_WIDTH : FRAME_HEIGHT); ++k) {
            const uint8_t* source = c.changeColumn ? flat.at(k, 0) : flat.at(0, k);
            const uint8_t* out = c.changeColumn ? pixelAt(lines, k, 150) : pixelAt(lines, 100, k);
            ASSERT_EQ(std::memcmp(source, out, 3), 0) << c.width << " x " << c.height << " line " << k;
        }
    }
}

// The fast route (padded vector dot products, the ring, skipped zero rows) gives the same bits
// as the plain transcription, on photographs and on noise, enlarging and shrinking.
TEST(Resample, SameBitsAsThePlainResampler) {
    SKIP_WITHOUT_PHOTOS();
    Block photo = decodeJpegPlain(readFileBytes(photoPath("photo_wood_2560x1920_base422_exifonly.jpg")));
    ASSERT_EQ(photo.width, 2560);
    struct Crop {
        int x, y, width, height;
    } crops[] = {{0, 0, 2560, 1920}, {300, 200, 641, 479}, {1000, 900, 100, 50}, {5, 5, 239, 321},
                 {700, 10, 1, 1},    {20, 0, 1, 1920},     {0, 1000, 2560, 2},    {123, 456, 241, 3}};
    for (const Crop& c : crops) {
        Block block = cropBlock(photo, c.x, c.y, c.width, c.height);
        ASSERT_EQ(largestDifference(resampled(block), referenceResample(block)), 0)
            << c.width << " x " << c.height;
    }
    // Narrow pictures, whose equal column tables are filtered once, among them.
    for (Block noise : {noiseBlock(333, 777, 3), noiseBlock(97, 1201, 5), noiseBlock(40000, 3, 9),
                        noiseBlock(1, 5000, 13), noiseBlock(2, 3001, 17), noiseBlock(3, 641, 19)}) {
        ASSERT_EQ(largestDifference(resampled(noise), referenceResample(noise)), 0)
            << noise.width << " x " << noise.height;
    }
}

// Pixels of four bytes take the 256-bit route where the processor has it: a column's pixels in
// groups of eight, or, where no column reads more than four pixels (at most twice the frame's
// width), two columns at a time. Both give the plain transcription's bits; an odd number of
// distinct columns leaves the last one alone in its register.
TEST(Resample, FourBytePixelsGiveThePlainBitsOnEveryRoute) {
    for (Block noise : {noiseBlock(480, 640, 2), noiseBlock(479, 641, 3), noiseBlock(300, 400, 4),
                        noiseBlock(241, 3, 5), noiseBlock(481, 640, 6), noiseBlock(960, 100, 7),
                        noiseBlock(2, 700, 8)}) {
        PictureBuffer expected = referenceResample(noise);
        size_t rowBytes = size_t(noise.width) * 4 + ROW_SLACK_BYTES;
        std::vector<uint8_t> rows(rowBytes * noise.height, 0xEE);  // the unused byte and the slack hold junk
        for (int y = 0; y < noise.height; ++y) {
            for (int x = 0; x < noise.width; ++x) std::memcpy(&rows[rowBytes * y + size_t(x) * 4], noise.at(x, y), 3);
        }
        for (bool wide : {true, false}) {
            allowWideVectors(wide);
            PictureBuffer out;
            FrameResampler* resampler = beginResample(noise.width, noise.height, 4, out);
            for (int y = 0; y < noise.height; y += 11) {
                const uint8_t* strip[11];
                int count = std::min(11, noise.height - y);
                for (int k = 0; k < count; ++k) strip[k] = &rows[rowBytes * (y + k)];
                resampleRows(resampler, strip, count);
            }
            endResample(resampler);
            allowWideVectors(true);
            ASSERT_EQ(largestDifference(out, expected), 0) << noise.width << " x " << noise.height
                                                          << (wide ? ", wide" : ", plain");
        }
    }
}

// Rows handed over from the last up (a picture stored upside down) give the frame of the block
// in its own order, on both x-pass routes and at the frame's own size.
TEST(Resample, RowsArrivingLastRowFirstGiveTheSameFrame) {
    for (Block noise : {noiseBlock(333, 777, 3), noiseBlock(240, 320, 4), noiseBlock(1, 5000, 13),
                        noiseBlock(640, 2, 21), noiseBlock(97, 1201, 5), noiseBlock(3000, 700, 6)}) {
        PictureBuffer expected = resampled(noise);
        for (int pixelBytes : {3, 4}) {
            size_t rowBytes = size_t(noise.width) * pixelBytes + ROW_SLACK_BYTES;
            std::vector<uint8_t> rows(rowBytes * noise.height, 0);
            for (int y = 0; y < noise.height; ++y) {
                for (int x = 0; x < noise.width; ++x)
                    std::memcpy(&rows[rowBytes * y + size_t(x) * pixelBytes], noise.at(x, y), 3);
            }
            PictureBuffer out;
            FrameResampler* resampler = beginResample(noise.width, noise.height, pixelBytes, out, true);
            for (int y = noise.height - 1; y >= 0;) {
                const uint8_t* strip[7];
                int count = 0;
                for (; count < 7 && y >= 0; ++count, --y) strip[count] = &rows[rowBytes * y];
                resampleRows(resampler, strip, count);
            }
            endResample(resampler);
            ASSERT_EQ(largestDifference(out, expected), 0) << noise.width << " x " << noise.height << ", "
                                                          << pixelBytes << " bytes a pixel";
        }
    }
}

// A picture stored on its side, handed over a stored row at a time, gives the frame of the
// upright picture, for the four orientations that put it on its side and both pixel sizes.
TEST(Resample, StoredRowsOfAPictureOnItsSideGiveTheUprightFrame) {
    for (Block noise : {noiseBlock(333, 777, 3), noiseBlock(1, 500, 7), noiseBlock(500, 1, 8),
                        noiseBlock(97, 1201, 5), noiseBlock(2000, 300, 6), noiseBlock(320, 240, 9)}) {
        for (int orientation = 5; orientation <= 8; ++orientation) {
            PictureBuffer expected = resampled(uprightBlock(noise, orientation));
            for (int pixelBytes : {3, 4}) {
                std::vector<uint8_t> row(size_t(noise.width) * pixelBytes);
                PictureBuffer out;
                TurnedResampler* resampler = beginTurnedResample(noise.width, noise.height, pixelBytes,
                                                                 orientation == 6 || orientation == 7,
                                                                 orientation == 7 || orientation == 8, out);
                for (int y = 0; y < noise.height; ++y) {
                    for (int x = 0; x < noise.width; ++x) std::memcpy(&row[size_t(x) * pixelBytes], noise.at(x, y), 3);
                    const uint8_t* rows[1] = {row.data()};
                    resampleStoredRows(resampler, rows, 1);
                }
                endTurnedResample(resampler);
                ASSERT_EQ(largestDifference(out, expected), 0) << noise.width << " x " << noise.height
                                                              << ", orientation " << orientation << ", "
                                                              << pixelBytes << " bytes a pixel";
            }
        }
    }
}

TEST_F(FilesTest, FitToFrameInstallsTheTopRowFirstAndLeavesTheFrameSize) {
    Block top = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    Block bottom = flipRows(top);
    pictureWidth = 1;
    fitToFrame(bottom.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, true);
    ASSERT_NE(sourcePicture, nullptr);
    ASSERT_NE(resultPicture, nullptr);
    EXPECT_EQ(std::memcmp(shownPicture->bytes, top.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(std::memcmp(sourcePicture->bytes, top.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(std::memcmp(resultPicture->bytes, top.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(pictureWidth, FRAME_WIDTH);
    EXPECT_EQ(pictureHeight, FRAME_HEIGHT);

    // A resampled bottom-up block: resampled in stored order, then turned the right way up.
    PictureBuffer* buffers[3] = {sourcePicture, shownPicture, resultPicture};
    Block other = gradientBlock(300, 200);
    fitToFrame(other.bytes.data(), 300, 200, true);
    PictureBuffer expected = referenceResample(other);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        ASSERT_EQ(std::memcmp(pixelAt(*shownPicture, 0, y), pixelAt(expected, 0, FRAME_HEIGHT - 1 - y), FRAME_ROW_BYTES), 0);
    EXPECT_EQ(sourcePicture, buffers[0]);  // later pictures reuse the buffers
    EXPECT_EQ(shownPicture, buffers[1]);
    EXPECT_EQ(resultPicture, buffers[2]);
}

TEST_F(FilesTest, FitToFrameLeavesTheResultAloneWhileTweenyLoads) {
    Block first = gradientBlock(FRAME_WIDTH, FRAME_HEIGHT);
    fitToFrame(first.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    secondPictureLoad = 1;
    Block second = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 2);
    fitToFrame(second.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    EXPECT_EQ(secondPictureLoad, 1);
    EXPECT_EQ(std::memcmp(resultPicture->bytes, first.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(std::memcmp(sourcePicture->bytes, second.bytes.data(), FRAME_BYTES), 0);
    EXPECT_EQ(std::memcmp(shownPicture->bytes, second.bytes.data(), FRAME_BYTES), 0);
}
