// Fit-to-frame: the copy at 240 x 320 and the triangle-filter resampler for every other size.
//
// The resampler works on integers: weights have 14 fractional bits, the x pass keeps six
// fractional bits in 16-bit values, the y pass rounds back to bytes. Floating point only builds
// the weight tables. Each source row is filtered in x once, as it arrives, and kept in a ring of
// filtered rows until no later output row needs it.
//
// The x pass is where the time goes for a large photograph (some 24000 multiply-adds for one
// 4000-pixel row). It has two routes with the same bits, integer arithmetic being exact: a plain
// one that splits the row into blue, green and red planes and runs padded dot products the
// compiler vectorises, and, for 4-byte pixels on processors with 256-bit integer instructions,
// one that multiplies eight pixels of all three channels at a time without splitting the row
// (fit_to_frame_wide.cpp).
#include "files/fit_to_frame.h"
#include <cmath>
#include <cstring>
#include <utility>
#include "core/memory.h"
#include "core/state.h"
#include "files/frame_resampler.h"

namespace {

int64_t pixelLimit = LARGEST_PICTURE_PIXELS;

bool wideVectorsAllowed = true;

int roundUpToLanes(int count) { return (count + LANES - 1) / LANES * LANES; }

double filterAt(const AxisFilter& axis, int index, double centre) {
    return triangleFilter((index + 0.5 - centre) / axis.scale);
}

// Drops the zero weights at both ends of a column table. Zero weights between non-zero ones
// stay. A table whose weights all rounded to zero (only for sources millions of pixels wide)
// keeps the one pixel nearest the centre, which the correction step then gives the whole unit.
void trimZeroWeights(double centre, WeightTable& table) {
    int count = table.i1 - table.i0;
    int first = 0;
    while (first < count && table.weights[first] == 0) ++first;
    if (first == count) {
        int nearest = int(centre + 0.5);
        if (nearest < table.i0) nearest = table.i0;
        if (nearest >= table.i1) nearest = table.i1 - 1;
        table.i0 = nearest;
        table.i1 = nearest + 1;
        table.weights[0] = 0;
        return;
    }
    int last = count - 1;
    while (table.weights[last] == 0) --last;
    std::memmove(table.weights, table.weights + first, sizeof(int16_t) * (last - first + 1));
    table.i1 = table.i0 + last + 1;
    table.i0 += first;
}


bool sameTable(const WeightTable& a, const WeightTable& b) {
    return a.i0 == b.i0 && a.i1 == b.i1 &&
           std::memcmp(a.weights, b.weights, sizeof(int16_t) * size_t(a.i1 - a.i0)) == 0;
}

// Builds the table of every output column, keeping each distinct table once. Equal tables
// belong to neighbouring columns, since the tables move along the row with the column.
void buildColumnTables(FrameResampler& work) {
    int stride = roundUpToLanes(work.xAxis.taps + 1);
    work.classes = 0;
    for (int bx = 0; bx < work.outputWidth; ++bx) {
        WeightTable& table = work.columns[work.classes];
        table.weights = work.columnWeights + size_t(work.classes) * stride;
        buildWeightTable(work.xAxis, outputCentre(work.xAxis, bx), work.width, true, table);
        if (work.classes > 0 && sameTable(table, work.columns[work.classes - 1])) {
            work.classOf[bx] = work.classes - 1;
            continue;
        }
        work.classOf[bx] = work.classes;
        int count = table.i1 - table.i0;
        work.paddedCounts[work.classes] = roundUpToLanes(count);
        for (int k = count; k < work.paddedCounts[work.classes]; ++k) table.weights[k] = 0;
        ++work.classes;
    }
    int values = 3 * work.classes;
    work.rowValues = (values + ROW_VALUES_STEP - 1) / ROW_VALUES_STEP * ROW_VALUES_STEP;
    work.slotValues = work.rowValues + 1;
}

bool everyClassAtMost(const FrameResampler& work, int pixels) {
    for (int bx = 0; bx < work.classes; ++bx) {
        if (work.columns[bx].i1 - work.columns[bx].i0 > pixels) return false;
    }
    return true;
}

template <int PIXEL_BYTES>
void splitChannels(const uint8_t* row, int width, int16_t* blue, int16_t* green, int16_t* red) {
    for (int x = 0; x < width; ++x) {
        blue[x] = row[PIXEL_BYTES * x];
        green[x] = row[PIXEL_BYTES * x + 1];
        red[x] = row[PIXEL_BYTES * x + 2];
    }
}

struct ChannelSums {
    int32_t blue, green, red;
};

ChannelSums weightedSums(const int16_t* weights, const int16_t* blue, const int16_t* green,
                         const int16_t* red, int count) {
    int32_t sumBlue = 0, sumGreen = 0, sumRed = 0;
    for (int k = 0; k < count; ++k) {
        int32_t weight = weights[k];
        sumBlue += weight * blue[k];
        sumGreen += weight * green[k];
        sumRed += weight * red[k];
    }
    return {sumBlue, sumGreen, sumRed};
}

void storeFiltered(int16_t* slot, int bx, int32_t blue, int32_t green, int32_t red) {
    slot[3 * bx] = filteredValue(blue);
    slot[3 * bx + 1] = filteredValue(green);
    slot[3 * bx + 2] = filteredValue(red);
}

// The x pass of one source row into a ring slot: for each column class and channel,
// (128 + sum of weight x byte) >> 8, six fractional bits kept.
void filterRowInX(FrameResampler& work, const uint8_t* row, int16_t* slot) {
    int16_t* blue = work.planes;
    int16_t* green = blue + work.planeLength;
    int16_t* red = green + work.planeLength;
    if (work.pixelBytes == 4) splitChannels<4>(row, work.width, blue, green, red);
    else splitChannels<3>(row, work.width, blue, green, red);
    for (int bx = 0; bx < work.classes; ++bx) {
        const WeightTable& table = work.columns[bx];
        ChannelSums sums = weightedSums(table.weights, blue + table.i0, green + table.i0,
                                        red + table.i0, work.paddedCounts[bx]);
        storeFiltered(slot, bx, sums.blue, sums.green, sums.red);
    }
}

// The block row of the `arrival`-th row handed over.
int blockRow(const FrameResampler& work, int arrival) {
    return work.lastRowFirst ? work.height - 1 - arrival : arrival;
}

int16_t* ringSlot(FrameResampler& work, int row) {
    return work.ring + size_t(row % work.ringSlots) * work.slotValues;
}

void addRow(int32_t* acc, const int16_t* filtered, int32_t weight, int values) {
    for (int j = 0; j < values; ++j) acc[j] += weight * filtered[j];
}

// The y pass of output row nextOutput: its source rows are all in the ring. Rows of weight 0
// add nothing and are skipped.
void makeOutputRow(FrameResampler& work) {
    const WeightTable& rows = work.rowTable;
    uint8_t* classPixels = work.classPixels;
    if (work.wideRows) {
        int count = 0;  // a table holds fewer rows than the ring
        for (int r = rows.i0; r < rows.i1; ++r) {
            if (rows.weights[r - rows.i0] == 0) continue;
            work.yRows[count] = ringSlot(work, r);
            work.yWeights[count++] = rows.weights[r - rows.i0];
        }
        filterRowsInYWide(work.yRows, work.yWeights, count, work.rowValues, classPixels);
    } else {
        int32_t* acc = work.accumulators;
        std::memset(acc, 0, sizeof(int32_t) * size_t(work.rowValues));
        for (int r = rows.i0; r < rows.i1; ++r) {
            int32_t weight = rows.weights[r - rows.i0];
            if (weight != 0) addRow(acc, ringSlot(work, r), weight, work.rowValues);
        }
        for (int j = 0; j < 3 * work.classes; ++j) classPixels[j] = outputByte(acc[j]);
    }
    uint8_t* out = pixelAt(work.destination, 0, work.nextOutput);
    if (work.classes == work.outputWidth) {
        std::memcpy(out, classPixels, rowBytesOf(work.destination));
        return;
    }
    for (int bx = 0; bx < work.outputWidth; ++bx) std::memcpy(out + 3 * bx, classPixels + 3 * work.classOf[bx], 3);
}

void buildRowTable(FrameResampler& work) {
    buildWeightTable(work.yAxis, outputCentre(work.yAxis, work.nextOutput), work.height, false,
                     work.rowTable);
}

void* allocateCleared(size_t bytes) {
    void* block = allocateOrExit(bytes);
    std::memset(block, 0, bytes);
    return block;
}

void allocateColumnWeights(FrameResampler& work) {
    size_t columns = size_t(work.outputWidth);
    size_t columnStride = size_t(roundUpToLanes(work.xAxis.taps + 1));
    work.columnWeights = static_cast<int16_t*>(allocateOrExit(sizeof(int16_t) * columns * columnStride));
    work.columns = static_cast<WeightTable*>(allocateOrExit(sizeof(WeightTable) * columns));
    work.classOf = static_cast<int32_t*>(allocateOrExit(sizeof(int32_t) * columns));
    work.paddedCounts = static_cast<int*>(allocateOrExit(sizeof(int) * columns));
    work.wideStarts = static_cast<int*>(allocateOrExit(sizeof(int) * columns));
    work.wideGroups = static_cast<int*>(allocateOrExit(sizeof(int) * columns));
}

// The rest of the working storage, once the column classes are known.
void allocateWork(FrameResampler& work) {
    work.ringSlots = work.yAxis.taps + 1 + ROW_BLOCK;
    size_t slots = size_t(work.ringSlots);
    work.planeLength = work.width + LANES;
    work.planes = static_cast<int16_t*>(allocateCleared(sizeof(int16_t) * 3 * size_t(work.planeLength)));
    work.wideWeights = nullptr;
    if (work.wide) {
        size_t groups = (size_t(work.xAxis.taps) + 1 + WIDE_PIXELS - 1) / WIDE_PIXELS;
        work.wideWeights = static_cast<int16_t*>(
            allocateOrExit(sizeof(int16_t) * size_t(work.classes) * groups * WIDE_GROUP_VALUES));
    }
    // Cleared: the values between a slot's last class and its rounded length are added too.
    work.ring = static_cast<int16_t*>(allocateCleared(sizeof(int16_t) * size_t(work.slotValues) * slots));
    work.accumulators = static_cast<int32_t*>(allocateOrExit(sizeof(int32_t) * size_t(work.rowValues)));
    work.classPixels = static_cast<uint8_t*>(allocateOrExit(size_t(work.rowValues)));
    work.yRows = static_cast<const int16_t**>(allocateOrExit(sizeof(int16_t*) * slots));
    work.yWeights = static_cast<int32_t*>(allocateOrExit(sizeof(int32_t) * slots));
    work.rowTable.weights = static_cast<int16_t*>(allocateOrExit(sizeof(int16_t) * slots));
}

void copyRows(const uint8_t* block, PictureBuffer& picture, bool reverse) {
    for (int r = 0; r < FRAME_HEIGHT; ++r) {
        int target = reverse ? FRAME_HEIGHT - 1 - r : r;
        std::memcpy(pixelAt(picture, 0, target), block + size_t(r) * FRAME_ROW_BYTES, FRAME_ROW_BYTES);
    }
}

void installBuffers() {
    ensurePicture(shownPicture);
    ensurePicture(sourcePicture);
    ensurePicture(resultPicture);
}

// Steps shared by every way a picture reaches the frame, once shownPicture holds it.
void finishInstalling() {
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    std::memcpy(sourcePicture, shownPicture, FRAME_BYTES);
    if (!secondPictureLoad) std::memcpy(resultPicture, shownPicture, FRAME_BYTES);
}

// The x pass of `count` (at most ROW_BLOCK) rows that follow the rows already in, each into
// its ring slot.
void filterRowsInX(FrameResampler& work, const uint8_t* const* rows, int count) {
    int16_t* slots[ROW_BLOCK];
    for (int r = 0; r < count; ++r) slots[r] = ringSlot(work, blockRow(work, work.rowsIn + r));
    if (work.wide) return filterRowsWide(work, rows, slots, count);
    for (int r = 0; r < count; ++r) filterRowInX(work, rows[r], slots[r]);
}

// Whether every source row that output row nextOutput reads has arrived. Rows arriving last
// row first complete the output rows from the bottom up; the ring keeps what they need either
// way, since no table spans more than its taps.
bool outputRowReady(const FrameResampler& work) {
    if (work.nextOutput < 0 || work.nextOutput >= work.outputHeight) return false;
    if (work.lastRowFirst) return work.height - work.rowTable.i0 <= work.rowsIn;
    return work.rowTable.i1 <= work.rowsIn;
}

// At the source's own size the rows pass through unchanged.
void copySameSizeRows(FrameResampler& work, const uint8_t* const* rows, int count) {
    for (int r = 0; r < count; ++r) {
        const uint8_t* in = rows[r];
        uint8_t* out = pixelAt(work.destination, 0, blockRow(work, work.rowsIn + r));
        if (work.pixelBytes == 3) {
            std::memcpy(out, in, rowBytesOf(work.destination));
            continue;
        }
        // Four bytes a pixel are moved, the fourth overwritten by the next pixel: plain 32-bit
        // moves, with the last pixel moved as its three bytes.
        int x = 0;
        for (; x < work.width - 1; ++x, in += 4, out += 3) std::memcpy(out, in, 4);
        std::memcpy(out, in, 3);
    }
}

}  // namespace

double triangleFilter(double x) {
    if (x < -1.0) return 0.0;
    if (x < 0.0) return x + 1.0;
    if (x < 1.0) return 1.0 - x;
    return 0.0;
}

AxisFilter makeAxisFilter(int outputSize, int sourceSize) {
    AxisFilter axis;
    axis.stretch = double(outputSize) / double(sourceSize);
    double inverse = 1.0 / axis.stretch;
    axis.scale = inverse < 1.0 ? 1.0 : inverse;
    axis.support = axis.scale * 1.0;
    axis.taps = int(std::ceil(2.0 * axis.support));
    return axis;
}

double outputCentre(const AxisFilter& axis, int position) {
    return (position + 0.5) / axis.stretch;
}

void buildWeightTable(const AxisFilter& axis, double centre, int length, bool trimZeros,
                      WeightTable& table) {
    table.i0 = int32_t(centre - axis.support + 0.5);
    table.i1 = int32_t(axis.support + centre + 0.5);
    if (table.i0 < 0) table.i0 = 0;
    if (table.i1 > length) table.i1 = length;

    double den = 0.0;
    for (int i = table.i0; i < table.i1; ++i) den += filterAt(axis, i, centre);
    double sc = 16384.0 / den;
    for (int i = table.i0; i < table.i1; ++i)
        table.weights[i - table.i0] = int16_t(int32_t(std::floor(sc * filterAt(axis, i, centre) + 0.5)));

    if (trimZeros) trimZeroWeights(centre, table);

    int32_t sum = 0;
    for (int i = table.i0; i < table.i1; ++i) sum += table.weights[i - table.i0];
    if (sum != WEIGHT_UNIT) {
        int32_t c = int32_t(centre + 0.5);
        if (c < table.i0) c = table.i0;
        else if (c >= table.i1) c = table.i1 - 1;
        table.weights[c - table.i0] = int16_t(table.weights[c - table.i0] + (WEIGHT_UNIT - sum));
    }
}

void allowWideVectors(bool allowed) { wideVectorsAllowed = allowed; }

FrameResampler* beginResample(int width, int height, int pixelBytes, PictureBuffer& destination,
                              bool lastRowFirst) {
    return beginResample(width, height, pixelBytes, frameRef(destination), lastRowFirst);
}

FrameResampler* beginResample(int width, int height, int pixelBytes, const PictureRef& destination,
                              bool lastRowFirst) {
    FrameResampler* work = static_cast<FrameResampler*>(allocateOrExit(sizeof(FrameResampler)));
    work->width = width;
    work->height = height;
    work->pixelBytes = pixelBytes;
    work->destination = destination;
    work->outputWidth = destination.width;
    work->outputHeight = destination.height;
    work->sameSize = width == destination.width && height == destination.height;
    work->rowsIn = 0;
    work->lastRowFirst = lastRowFirst;
    work->nextOutput = lastRowFirst ? destination.height - 1 : 0;
    if (work->sameSize) return work;
    work->xAxis = makeAxisFilter(destination.width, width);
    work->yAxis = makeAxisFilter(destination.height, height);
    work->wideRows = wideVectorsAllowed && processorHasWideVectors();
    work->wide = work->wideRows && pixelBytes == 4 && work->xAxis.taps <= WIDE_MOST_TAPS;
    allocateColumnWeights(*work);
    buildColumnTables(*work);
    work->narrow = work->wide && everyClassAtMost(*work, NARROW_PIXELS);
    allocateWork(*work);
    if (work->wide) buildWideWeights(*work);
    buildRowTable(*work);
    return work;
}

void resampleRows(FrameResampler* work, const uint8_t* const* rows, int count) {
    for (int first = 0; first < count; first += ROW_BLOCK) {
        int block = count - first < ROW_BLOCK ? count - first : ROW_BLOCK;
        if (work->sameSize) copySameSizeRows(*work, rows + first, block);
        else filterRowsInX(*work, rows + first, block);
        work->rowsIn += block;
        while (!work->sameSize && outputRowReady(*work)) {
            makeOutputRow(*work);
            work->nextOutput += work->lastRowFirst ? -1 : 1;
            if (work->nextOutput >= 0 && work->nextOutput < work->outputHeight) buildRowTable(*work);
        }
    }
}

void resampleRow(FrameResampler* work, const uint8_t* row) { resampleRows(work, &row, 1); }

void endResample(FrameResampler* work) {
    if (!work->sameSize) {
        releaseBlock(work->columnWeights);
        releaseBlock(work->columns);
        releaseBlock(work->classOf);
        releaseBlock(work->paddedCounts);
        releaseBlock(work->wideStarts);
        releaseBlock(work->wideGroups);
        releaseBlock(work->classPixels);
        releaseBlock(work->planes);
        releaseBlock(work->wideWeights);
        releaseBlock(work->ring);
        releaseBlock(work->accumulators);
        releaseBlock(work->yRows);
        releaseBlock(work->yWeights);
        releaseBlock(work->rowTable.weights);
    }
    releaseBlock(work);
}

void resampleToFrame(const uint8_t* block, int width, int height, PictureBuffer& destination) {
    FrameResampler* work = beginResample(width, height, 3, destination);
    const size_t rowBytes = size_t(width) * 3;
    for (int r = 0; r < height; ++r) resampleRow(work, block + size_t(r) * rowBytes);
    endResample(work);
}

void fitToFrame(const uint8_t* block, int width, int height, bool bottomUp) {
    installBuffers();
    if (width == FRAME_WIDTH && height == FRAME_HEIGHT) {
        copyRows(block, *shownPicture, bottomUp);
    } else {
        resampleToFrame(block, width, height, *shownPicture);
        if (bottomUp) reverseFrameRows(*shownPicture);
    }
    finishInstalling();
}

void reverseFrameRows(PictureBuffer& picture) {
    uint8_t spare[FRAME_ROW_BYTES];
    for (int k = 0; k < FRAME_HEIGHT / 2; ++k) {
        uint8_t* upper = pixelAt(picture, 0, k);
        uint8_t* lower = pixelAt(picture, 0, FRAME_HEIGHT - 1 - k);
        std::memcpy(spare, upper, FRAME_ROW_BYTES);
        std::memcpy(upper, lower, FRAME_ROW_BYTES);
        std::memcpy(lower, spare, FRAME_ROW_BYTES);
    }
}

void reversePictureRows(const PictureRef& picture) {
    size_t rowBytes = rowBytesOf(picture);
    uint8_t* spare = static_cast<uint8_t*>(allocateOrExit(rowBytes));
    for (int k = 0; k < picture.height / 2; ++k) {
        uint8_t* upper = pixelAt(picture, 0, k);
        uint8_t* lower = pixelAt(picture, 0, picture.height - 1 - k);
        std::memcpy(spare, upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, spare, rowBytes);
    }
    releaseBlock(spare);
}

int64_t picturePixelLimit() { return pixelLimit; }

void lowerPicturePixelLimit(int64_t pixels) {
    if (pixels < pixelLimit) pixelLimit = pixels;
}

void adoptFittedFrame(PictureBuffer*& fitted) {
    ensurePicture(sourcePicture);
    ensurePicture(resultPicture);
    std::swap(shownPicture, fitted);
    finishInstalling();
}

void installFittedFrame(const PictureBuffer& fitted) {
    installBuffers();
    std::memcpy(shownPicture, &fitted, FRAME_BYTES);
    finishInstalling();
}
