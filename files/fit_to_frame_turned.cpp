// Fitting a picture whose stored rows are the columns of the upright picture (Exif orientations
// 5 to 8), without holding the picture: the same integer arithmetic as resampling the upright
// picture, so the same bits, with the passes' sums made in another order.
//
// Upright column x' is stored row sy, so as the stored rows arrive each adds its pixels, times
// its weight, to the x-pass sums of the output columns whose tables read x'. Once every x' of a
// column's table has arrived, that column's filtered values are final for every upright row,
// and its 320 output pixels are made at once by the y pass. Only the columns whose tables are
// still open keep sums: two or three at a time when the upright picture is at least as wide as
// the frame, which the caller makes sure of.
#include "files/fit_to_frame.h"
#include <cstring>
#include "core/memory.h"
#include "files/frame_resampler.h"

struct TurnedResampler {
    int storedWidth;   // upright rows
    int storedHeight;  // upright columns
    int pixelBytes;
    bool reverseColumns;  // upright column x' is stored row storedHeight - 1 - x'
    bool reverseRows;     // upright row u' is stored column storedWidth - 1 - u'
    PictureRef destination;
    bool sameSize;  // the upright picture's own size: pixels are only moved
    AxisFilter xAxis;
    AxisFilter yAxis;
    WeightTable* columns;  // one per output column
    int32_t** sums;        // per open column: the sums of each stored byte of a row
    int16_t* columnWeights;
    WeightTable* rows;     // one per output row
    int16_t* rowWeights;
    int16_t* filtered;  // one column's filtered values, three for each upright row
    int rowsIn;
};

namespace {

// The y pass of output column bx: its x-pass sums are complete.
void finishColumn(TurnedResampler& work, int bx) {
    const int32_t* sums = work.sums[bx];
    for (int u = 0; u < work.storedWidth; ++u) {
        int sx = work.reverseRows ? work.storedWidth - 1 - u : u;
        const int32_t* pixel = sums + size_t(sx) * work.pixelBytes;
        for (int c = 0; c < 3; ++c) work.filtered[size_t(u) * 3 + c] = filteredValue(pixel[c]);
    }
    for (int by = 0; by < work.destination.height; ++by) {
        const WeightTable& table = work.rows[by];
        int32_t acc[3] = {0, 0, 0};
        for (int u = table.i0; u < table.i1; ++u) {
            int32_t weight = table.weights[u - table.i0];
            const int16_t* value = work.filtered + size_t(u) * 3;
            for (int c = 0; c < 3; ++c) acc[c] += weight * value[c];
        }
        uint8_t* out = pixelAt(work.destination, bx, by);
        for (int c = 0; c < 3; ++c) out[c] = outputByte(acc[c]);
    }
    releaseBlock(work.sums[bx]);
    work.sums[bx] = nullptr;
}

// Adds one stored row, upright column x', times `weight` to a column's sums. The sums follow
// the stored row byte for byte (the fourth byte of 4-byte pixels included), so the loop is a
// plain multiply-add the compiler vectorises.
void addStoredRow(const TurnedResampler& work, const uint8_t* row, int32_t weight, int32_t* sums) {
    const size_t bytes = size_t(work.storedWidth) * work.pixelBytes;
    for (size_t j = 0; j < bytes; ++j) sums[j] += weight * int32_t(row[j]);
}

// At the upright size: stored pixel (sx, row) is upright pixel (x', u').
void placeRow(TurnedResampler& work, const uint8_t* row) {
    const int x = work.reverseColumns ? work.storedHeight - 1 - work.rowsIn : work.rowsIn;
    const size_t rowBytes = rowBytesOf(work.destination);
    uint8_t* out = pixelAt(work.destination, x, work.reverseRows ? work.storedWidth - 1 : 0);
    const ptrdiff_t step = work.reverseRows ? -ptrdiff_t(rowBytes) : ptrdiff_t(rowBytes);
    for (int sx = 0; sx < work.storedWidth; ++sx, row += work.pixelBytes, out += step) std::memcpy(out, row, 3);
    ++work.rowsIn;
}

void addRow(TurnedResampler& work, const uint8_t* row) {
    if (work.sameSize) return placeRow(work, row);
    const int x = work.reverseColumns ? work.storedHeight - 1 - work.rowsIn : work.rowsIn;
    const size_t sumBytes = sizeof(int32_t) * size_t(work.storedWidth) * work.pixelBytes;
    for (int bx = 0; bx < work.destination.width; ++bx) {
        const WeightTable& table = work.columns[bx];
        if (x < table.i0 || x >= table.i1) continue;
        if (work.sums[bx] == nullptr) {
            work.sums[bx] = static_cast<int32_t*>(allocateOrExit(sumBytes));
            std::memset(work.sums[bx], 0, sumBytes);
        }
        int32_t weight = table.weights[x - table.i0];
        if (weight != 0) addStoredRow(work, row, weight, work.sums[bx]);
        bool last = work.reverseColumns ? x == table.i0 : x == table.i1 - 1;
        if (last) finishColumn(work, bx);
    }
    ++work.rowsIn;
}

}  // namespace

TurnedResampler* beginTurnedResample(int storedWidth, int storedHeight, int pixelBytes, bool reverseColumns,
                                     bool reverseRows, PictureBuffer& destination) {
    return beginTurnedResample(storedWidth, storedHeight, pixelBytes, reverseColumns, reverseRows, frameRef(destination));
}

TurnedResampler* beginTurnedResample(int storedWidth, int storedHeight, int pixelBytes, bool reverseColumns,
                                     bool reverseRows, const PictureRef& destination) {
    TurnedResampler* work = static_cast<TurnedResampler*>(allocateOrExit(sizeof(TurnedResampler)));
    *work = TurnedResampler{};
    work->storedWidth = storedWidth;
    work->storedHeight = storedHeight;
    work->pixelBytes = pixelBytes;
    work->reverseColumns = reverseColumns;
    work->reverseRows = reverseRows;
    work->destination = destination;
    work->rowsIn = 0;
    work->sameSize = destination.width == storedHeight && destination.height == storedWidth;
    if (work->sameSize) return work;
    const size_t outputColumns = size_t(destination.width), outputRows = size_t(destination.height);
    work->xAxis = makeAxisFilter(destination.width, storedHeight);
    work->yAxis = makeAxisFilter(destination.height, storedWidth);
    work->columns = static_cast<WeightTable*>(allocateOrExit(sizeof(WeightTable) * outputColumns));
    work->sums = static_cast<int32_t**>(allocateOrExit(sizeof(int32_t*) * outputColumns));
    work->rows = static_cast<WeightTable*>(allocateOrExit(sizeof(WeightTable) * outputRows));
    size_t columnStride = size_t(work->xAxis.taps) + 1;
    work->columnWeights = static_cast<int16_t*>(allocateOrExit(sizeof(int16_t) * outputColumns * columnStride));
    for (size_t bx = 0; bx < outputColumns; ++bx) {
        work->columns[bx].weights = work->columnWeights + bx * columnStride;
        buildWeightTable(work->xAxis, outputCentre(work->xAxis, int(bx)), storedHeight, true, work->columns[bx]);
        work->sums[bx] = nullptr;
    }
    size_t rowStride = size_t(work->yAxis.taps) + 1;
    work->rowWeights = static_cast<int16_t*>(allocateOrExit(sizeof(int16_t) * outputRows * rowStride));
    for (size_t by = 0; by < outputRows; ++by) {
        work->rows[by].weights = work->rowWeights + by * rowStride;
        buildWeightTable(work->yAxis, outputCentre(work->yAxis, int(by)), storedWidth, false, work->rows[by]);
    }
    work->filtered = static_cast<int16_t*>(allocateOrExit(sizeof(int16_t) * size_t(storedWidth) * 3));
    return work;
}

void resampleStoredRows(TurnedResampler* work, const uint8_t* const* rows, int count) {
    for (int r = 0; r < count; ++r) addRow(*work, rows[r]);
}

void endTurnedResample(TurnedResampler* work) {
    if (work->sums != nullptr)
        for (int bx = 0; bx < work->destination.width; ++bx) releaseBlock(work->sums[bx]);
    releaseBlock(work->sums);
    releaseBlock(work->columns);
    releaseBlock(work->rows);
    releaseBlock(work->columnWeights);
    releaseBlock(work->rowWeights);
    releaseBlock(work->filtered);
    releaseBlock(work);
}
