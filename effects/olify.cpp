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
// undone after each pixel instead of cleared.
#include "effects/olify.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "effects/pixel_ops.h"

namespace {

constexpr int REACH = 2;  // the window reaches two pixels each way
constexpr int SPAN = 2 * REACH + 1;
constexpr int LANES = 32;                              // pixels worked on together
constexpr int PAD = 24;                                // spare bytes each side of a row
constexpr int PADDED_ROW = PAD + FRAME_WIDTH + PAD;   // lanes past the picture read the spare bytes

// The lane types are wider than the plain build's vector registers, which takes them in halves;
// they never cross a call boundary that is not inlined, so their calling convention is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef uint8_t ByteLanes __attribute__((vector_size(LANES)));
typedef int8_t CountLanes __attribute__((vector_size(LANES)));

// One channel's last five picture rows, each kept under its row number mod 5.
struct ChannelRows {
    // The channel's values.
    uint8_t value[SPAN][PADDED_ROW];
    // count[row][above][place][x]: the count the visit of pixel x of `row` reaches in a window
    // that has `above` of its rows over `row` and pixel x at column `place` (0..4) of its own
    // row: 1 + its matches among the `place` pixels before it + its matches in the 5-pixel
    // stretches of the `above` rows over it.
    int8_t count[SPAN][SPAN][SPAN][PADDED_ROW];
};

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

void loadRow(ChannelRows& rows, const PictureBuffer& src, int y, int c) {
    uint8_t* out = rows.value[y % SPAN] + PAD;
    const uint8_t* in = pixelAt(src, 0, y) + c;
    for (int x = 0; x < FRAME_WIDTH; x++) out[x] = in[3 * x];
}

// Fills the counts of row y, whose value row is loaded, against the rows over it.
void countRow(ChannelRows& rows, int y) {
    const int slot = y % SPAN;
    const uint8_t* row = rows.value[slot] + PAD;
    const int rowsOver = std::min(y, SPAN - 1);
    for (int x = 0; x < FRAME_WIDTH; x += LANES) {
        const ByteLanes v = loadValues(row + x);
        CountLanes count[SPAN];  // by place in the window's row
        count[0] = CountLanes{} + 1;
#pragma GCC unroll 4
        for (int place = 1; place < SPAN; place++) count[place] = count[place - 1] - (loadValues(row + x - place) == v);
#pragma GCC unroll 5
        for (int place = 0; place < SPAN; place++) storeCounts(&rows.count[slot][0][place][PAD + x], count[place]);
        for (int above = 1; above <= rowsOver; above++) {
            const uint8_t* over = rows.value[(y - above) % SPAN] + PAD;
            CountLanes match[2 * SPAN - 1];  // match[REACH * 2 + d]: with the pixel d columns on
#pragma GCC unroll 9
            for (int d = -2 * REACH; d <= 2 * REACH; d++) match[2 * REACH + d] = loadValues(over + x + d) == v;
#pragma GCC unroll 5
            for (int place = 0; place < SPAN; place++) {
#pragma GCC unroll 5
                for (int d = -place; d < SPAN - place; d++) count[place] -= match[2 * REACH + d];  // a match is -1
                storeCounts(&rows.count[slot][above][place][PAD + x], count[place]);
            }
        }
    }
}

// Chooses channel c of the pixels of row y away from the left and right edges. The window's
// rows, top .. bottom, are counted; near the top and bottom of the picture there are fewer.
void chooseRow(const ChannelRows& rows, PictureBuffer& dst, int y, int c) {
    const int top = std::max(y - REACH, 0), bottom = std::min(y + REACH, FRAME_HEIGHT - 1);
    uint8_t chosen[FRAME_WIDTH + LANES];
    for (int x = REACH; x < FRAME_WIDTH - REACH; x += LANES) {
        CountLanes best = {};
        ByteLanes winner = {};
        for (int above = 0; above <= bottom - top; above++) {
            const int slot = (top + above) % SPAN;
#pragma GCC unroll 5
            for (int place = 0; place < SPAN; place++) {
                const int at = PAD + x - REACH + place;
                const CountLanes count = loadCounts(&rows.count[slot][above][place][at]);
                const CountLanes beats = count > best;
                best = beats ? count : best;
                winner = beats ? loadValues(&rows.value[slot][at]) : winner;
            }
        }
        std::memcpy(chosen + x, &winner, LANES);
    }
    for (int x = REACH; x < FRAME_WIDTH - REACH; x++) pixelAt(dst, x, y)[c] = chosen[x];
}

void olifyChannel(const PictureBuffer& src, PictureBuffer& dst, int c) {
    ChannelRows rows;
    std::memset(&rows, 0, sizeof rows);
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        loadRow(rows, src, y, c);
        countRow(rows, y);
        if (y >= REACH) chooseRow(rows, dst, y - REACH, c);  // its window's last row is in
    }
    for (int y = FRAME_HEIGHT - REACH; y < FRAME_HEIGHT; y++) chooseRow(rows, dst, y, c);
}

// The counters of the three channels, all zero between pixels.
void olifyPixelByVisit(const PictureBuffer& src, PictureBuffer& dst, int x, int y, int32_t counts[3][256]) {
    const int left = std::max(x - REACH, 0), right = std::min(x + REACH, FRAME_WIDTH - 1);
    const int top = std::max(y - REACH, 0), bottom = std::min(y + REACH, FRAME_HEIGHT - 1);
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

void olifyChannels(const PictureBuffer& source, PictureBuffer& shown) {
    for (int c = 0; c < 3; c++) olifyChannel(source, shown, c);
}

#if defined(WIDE_EFFECT_ROUTE)
WIDE_EFFECT_ROUTE void olifyChannelsWide(const PictureBuffer& source, PictureBuffer& shown) {
    olifyChannels(source, shown);
}
#endif

}  // namespace

void olifyEffect(const PictureBuffer& source, PictureBuffer& shown) {
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute())
        olifyChannelsWide(source, shown);
    else
#endif
        olifyChannels(source, shown);
    const int cutColumns[2 * REACH] = {0, 1, FRAME_WIDTH - 2, FRAME_WIDTH - 1};
    int32_t counts[3][256] = {};
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x : cutColumns) olifyPixelByVisit(source, shown, x, y, counts);
}
