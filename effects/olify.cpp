// Olify: the mode filter.
//
// The rule "a value wins when its count beats the best so far" needs no 768 counters: at each
// visit the visited value's count is one more than the number of earlier visits with the same
// value, and the winner is the first visit whose count beats every count before it.
//
// Away from the left and right edges every window's rows are 5-pixel stretches visited in the
// same order, and the counts are shared between neighbouring windows: the matches of a pixel
// in the stretch of a row above depend only on the two rows and where the stretch lies, so
// each pair of rows is compared once, as the lower row arrives. The counts and the choice are
// worked out for 32 neighbouring pixels at once, one byte lane each, with no branch. The two
// columns at each side, whose windows are cut short, are counted pixel by pixel, the counts
// undone after each pixel instead of cleared. A band of rows loads the two rows over its first
// row and the two under its last, so bands give the same bits as one pass.
#include "effects/olify.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "core/memory.h"
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

namespace {

constexpr int REACH = 2;  // the window reaches two pixels each way
constexpr int SPAN = 2 * REACH + 1;
constexpr int LANES = 32;  // pixels worked on together
constexpr int PAD = 24;    // spare bytes before a row; lanes past either end of it read spare bytes

// The lane types are wider than the plain build's vector registers, which takes them in halves;
// they never cross a call boundary that is not inlined, so their calling convention is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef uint8_t ByteLanes __attribute__((vector_size(LANES)));
typedef int8_t CountLanes __attribute__((vector_size(LANES)));

// One channel's last five picture rows, each kept under its row number mod 5, in one block
// that a band of rows allocates once for its three channels. This record and the pictures are
// passed by value: as far as the compiler knows, the byte and counter stores could otherwise
// change their fields, which it would then read again after every store.
struct ChannelRows {
    int width;
    int rowLength;  // bytes a kept row takes: PAD + the row + spare bytes the last lanes read
    // The channel's values: value + slot * rowLength + PAD is pixel 0 of a kept row.
    uint8_t* value;
    // The count the visit of pixel x of a kept row reaches in a window that has `above` of its
    // rows over that row and pixel x at column `place` (0..4) of its own row: 1 + its matches
    // among the `place` pixels before it + its matches in the 5-pixel stretches of the `above`
    // rows over it. Kept by [slot][above][place][x].
    int8_t* count;
    uint8_t* chosen;  // one row of chosen values
    int firstLoaded;  // the band's first loaded row: counts reach no higher
};

inline uint8_t* valueRow(ChannelRows rows, int slot) {
    return rows.value + size_t(slot) * size_t(rows.rowLength) + PAD;
}

inline int8_t* countRowOf(ChannelRows rows, int slot, int above, int place) {
    return rows.count + size_t((slot * SPAN + above) * SPAN + place) * size_t(rows.rowLength) + PAD;
}

// countRow reaches 3 bytes past its last lane block, chooseRow a lane block and 2 bytes past the
// first pixel of its last one; kept short, the counts of the frame fit in the first-level cache.
constexpr int rowLengthFor(int width) {
    const int lastCountBlock = (width + LANES - 1) / LANES * LANES - LANES;
    const int lastChoiceBlock = REACH + std::max(width - 2 * REACH - 1, 0) / LANES * LANES;
    const int reach = std::max(lastCountBlock + LANES + 2 * REACH - 1, lastChoiceBlock + REACH + LANES);
    return (PAD + reach + 1 + 7) / 8 * 8;
}

ChannelRows allocateRows(int width) {
    ChannelRows rows;
    rows.width = width;
    rows.rowLength = rowLengthFor(width);
    const size_t rowLength = size_t(rows.rowLength);
    auto* block = static_cast<uint8_t*>(allocateOrExit(rowLength * (SPAN + SPAN * SPAN * SPAN + 1)));
    std::memset(block, 0, rowLength * (SPAN + SPAN * SPAN * SPAN + 1));
    rows.value = block;
    rows.count = reinterpret_cast<int8_t*>(block + rowLength * SPAN);
    rows.chosen = block + rowLength * (SPAN + SPAN * SPAN * SPAN);
    rows.firstLoaded = 0;
    return rows;
}

inline ByteLanes loadValues(const uint8_t* p) {
    ByteLanes v;
    std::memcpy(&v, p, LANES);
    return v;
}

inline CountLanes loadCounts(const int8_t* p) {
    CountLanes v;
    std::memcpy(&v, p, LANES);
    return v;
}

inline void storeCounts(int8_t* p, const CountLanes& v) {
    std::memcpy(p, &v, LANES);
}

void loadRow(ChannelRows rows, PictureRef src, int y, int c) {
    uint8_t* out = valueRow(rows, y % SPAN);
    const uint8_t* in = pixelAt(src, 0, y) + c;
    for (int x = 0; x < rows.width; x++) out[x] = in[3 * x];
}

// Fills the counts of row y, whose value row is loaded, against the loaded rows over it.
void countRow(ChannelRows rows, int y) {
    const int slot = y % SPAN;
    const uint8_t* row = valueRow(rows, slot);
    const int rowsOver = std::min(y - rows.firstLoaded, SPAN - 1);
    for (int x = 0; x < rows.width; x += LANES) {
        const ByteLanes v = loadValues(row + x);
        CountLanes count[SPAN];  // by place in the window's row
        count[0] = CountLanes{} + 1;
#pragma GCC unroll 4
        for (int place = 1; place < SPAN; place++) count[place] = count[place - 1] - (loadValues(row + x - place) == v);
#pragma GCC unroll 5
        for (int place = 0; place < SPAN; place++) storeCounts(countRowOf(rows, slot, 0, place) + x, count[place]);
        for (int above = 1; above <= rowsOver; above++) {
            const uint8_t* over = valueRow(rows, (y - above) % SPAN);
            CountLanes match[2 * SPAN - 1];  // match[REACH * 2 + d]: with the pixel d columns on
#pragma GCC unroll 9
            for (int d = -2 * REACH; d <= 2 * REACH; d++) match[2 * REACH + d] = loadValues(over + x + d) == v;
#pragma GCC unroll 5
            for (int place = 0; place < SPAN; place++) {
#pragma GCC unroll 5
                for (int d = -place; d < SPAN - place; d++) count[place] -= match[2 * REACH + d];  // a match is -1
                storeCounts(countRowOf(rows, slot, above, place) + x, count[place]);
            }
        }
    }
}

// Chooses channel c of the pixels of row y away from the left and right edges. The window's
// rows, top .. bottom, are counted; near the top and bottom of the picture there are fewer.
void chooseRow(ChannelRows rows, PictureRef dst, int y, int c) {
    const int top = std::max(y - REACH, 0), bottom = std::min(y + REACH, dst.height - 1);
    for (int x = REACH; x < rows.width - REACH; x += LANES) {
        CountLanes best = {};
        ByteLanes winner = {};
        for (int above = 0; above <= bottom - top; above++) {
            const int slot = (top + above) % SPAN;
#pragma GCC unroll 5
            for (int place = 0; place < SPAN; place++) {
                const int at = x - REACH + place;
                const CountLanes count = loadCounts(countRowOf(rows, slot, above, place) + at);
                const CountLanes beats = count > best;
                best = beats ? count : best;
                winner = beats ? loadValues(valueRow(rows, slot) + at) : winner;
            }
        }
        std::memcpy(rows.chosen + x, &winner, LANES);
    }
    uint8_t* out = pixelAt(dst, 0, y) + c;
    for (int x = REACH; x < rows.width - REACH; x++) out[3 * x] = rows.chosen[x];
}

// Channel c of rows firstRow .. endRow - 1, away from the left and right edges.
void olifyChannel(ChannelRows rows, PictureRef src, PictureRef dst, int c, int firstRow, int endRow) {
    rows.firstLoaded = std::max(firstRow - REACH, 0);
    int nextToLoad = rows.firstLoaded;
    for (int y = firstRow; y < endRow; y++) {
        for (; nextToLoad <= std::min(y + REACH, src.height - 1); nextToLoad++) {  // the window's last row
            loadRow(rows, src, nextToLoad, c);
            countRow(rows, nextToLoad);
        }
        chooseRow(rows, dst, y, c);
    }
}

// FIXED_WIDTH, when not 0, is the width of every picture given: the frame's rows, whose width
// the compiler then knows, run as fast as when the filter knew no other width.
template <int FIXED_WIDTH>
void olifyChannels(ChannelRows rows, PictureRef src, PictureRef dst, int firstRow, int endRow) {
    if constexpr (FIXED_WIDTH != 0) {
        rows.width = src.width = dst.width = FIXED_WIDTH;
        rows.rowLength = rowLengthFor(FIXED_WIDTH);
    }
    for (int c = 0; c < 3; c++) olifyChannel(rows, src, dst, c, firstRow, endRow);
}

#if defined(WIDE_EFFECT_ROUTE)
template <int FIXED_WIDTH>
WIDE_EFFECT_ROUTE void olifyChannelsWide(ChannelRows rows, PictureRef src, PictureRef dst, int firstRow, int endRow) {
    olifyChannels<FIXED_WIDTH>(rows, src, dst, firstRow, endRow);
}
#endif

template <int FIXED_WIDTH>
void olifyRows(ChannelRows rows, PictureRef src, PictureRef dst, int firstRow, int endRow) {
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute()) return olifyChannelsWide<FIXED_WIDTH>(rows, src, dst, firstRow, endRow);
#endif
    olifyChannels<FIXED_WIDTH>(rows, src, dst, firstRow, endRow);
}

// The counters of the three channels, all zero between pixels.
inline void olifyPixelByVisit(PictureRef src, PictureRef dst, int x, int y, int32_t counts[3][256]) {
    const int left = std::max(x - REACH, 0), right = std::min(x + REACH, src.width - 1);
    const int top = std::max(y - REACH, 0), bottom = std::min(y + REACH, src.height - 1);
    int32_t best[3] = {0, 0, 0};
    uint8_t chosen[3] = {0, 0, 0};
    for (int wy = top; wy <= bottom; wy++)
        for (int wx = left; wx <= right; wx++) {
            const uint8_t* p = pixelAt(src, wx, wy);
            for (int c = 0; c < 3; c++)
                if (++counts[c][p[c]] > best[c]) best[c] = counts[c][p[c]], chosen[c] = p[c];
        }
    std::memcpy(pixelAt(dst, x, y), chosen, 3);
    for (int wy = top; wy <= bottom; wy++)
        for (int wx = left; wx <= right; wx++) {
            const uint8_t* p = pixelAt(src, wx, wy);
            for (int c = 0; c < 3; c++) counts[c][p[c]]--;
        }
}

// The two columns at each side, whose windows are cut short (all of a picture up to 4 wide).
template <int FIXED_WIDTH>
void olifyCutColumns(PictureRef src, PictureRef dst, int firstRow, int endRow) {
    if constexpr (FIXED_WIDTH != 0) src.width = dst.width = FIXED_WIDTH;
    int32_t counts[3][256] = {};
    const int endOfLeft = std::min(REACH, src.width), startOfRight = std::max(src.width - REACH, endOfLeft);
    for (int y = firstRow; y < endRow; y++) {
        for (int x = 0; x < endOfLeft; x++) olifyPixelByVisit(src, dst, x, y, counts);
        for (int x = startOfRight; x < src.width; x++) olifyPixelByVisit(src, dst, x, y, counts);
    }
}

void olifyBand(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow) {
    ChannelRows rows = allocateRows(source.width);
    if (source.width == FRAME_WIDTH) {
        olifyRows<FRAME_WIDTH>(rows, source, shown, firstRow, endRow);
        olifyCutColumns<FRAME_WIDTH>(source, shown, firstRow, endRow);
    } else {
        olifyRows<0>(rows, source, shown, firstRow, endRow);
        olifyCutColumns<0>(source, shown, firstRow, endRow);
    }
    releaseBlock(rows.value);
}

}  // namespace

void olifyEffectAt(const PictureRef& source, const PictureRef& shown) {
    forEachRowBand(source.width, source.height,
                   [&](int firstRow, int endRow) { olifyBand(source, shown, firstRow, endRow); });
}

void olifyEffect(const PictureBuffer& source, PictureBuffer& shown) {
    olifyEffectAt(frameRef(source), frameRef(shown));
}
