#include "effects/watery.h"
#include <algorithm>
#include <cstring>
#include "core/memory.h"
#include "effects/pixel_ops.h"

// How the vector median avoids most of its work without changing a single sum.
//
// The sum D(k) of a candidate adds its colour distances to the other eight pixels of the window.
// - A distance depends only on its two pixels, so it is computed once, not once per window that
//   holds both: for the window's three source rows, "distance lines" hold for every column u the
//   distance from pixel u of one row to pixel u + o of another (o = 0, 1, 2). When the window
//   moves down a row, only the 12 lines that involve the new row are new; the other 9 move up.
// - The sum of a candidate in the window's left column is its distance to the pixels of its own
//   column u and of columns u + 1 and u + 2: it depends on the candidate's pixel, not on the
//   window. So are the sums of the middle column (columns u - 1 .. u + 1) and of the right column
//   (u - 2 .. u). Nine "sum lines" per source row therefore give the nine D(k) of every window
//   of the row.
// All of it is exact integer arithmetic: the chosen pixels are exactly those of adding up the 81
// distances window by window.

namespace {

constexpr int W = FRAME_WIDTH;
// Entry u + PAD of a plane or line belongs to column u. The spare entries on both sides let every
// loop run over all W columns in whole vector steps and look two columns left or right; what
// they hold is never chosen.
constexpr int PAD = 2;
constexpr int LINE = W + 2 * PAD;

// Candidates of a window in order: column (0 left, 1 middle, 2 right) and row (0 top, 1 middle,
// 2 bottom).
struct Candidate {
    int column;
    int row;
};
constexpr Candidate candidates[9] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {0, 1},
                                     {2, 1}, {0, 2}, {1, 2}, {2, 2}};

// The window's three source rows, each kept in a slot (its row number mod 3) from the time it
// enters the window until it leaves: one plane per channel, the distance lines between the slots,
// and the sum lines of the candidates in each slot.
struct MedianWindow {
    uint8_t plane[3][3][LINE];     // [slot][channel][u + PAD]
    int16_t same[3][LINE];         // slots (0, 1), (0, 2), (1, 2): pixel u to pixel u
    int16_t apart[2][3][3][LINE];  // [o - 1][slot a][slot b]: pixel u of a to pixel u + o of b
    int16_t sum[3][3][LINE];       // [column][slot][u + PAD]: D of a candidate whose pixel is u
};

constexpr int samePair(int a, int b) {
    return a + b - 1;  // (0, 1) -> 0, (0, 2) -> 1, (1, 2) -> 2
}

// Splits a row into its three channels (byte moves that do not vectorize; unrolled instead).
void loadPlanes(const uint8_t* row, uint8_t (&plane)[3][LINE]) {
#pragma GCC unroll 8
    for (int u = 0; u < W; ++u) {
        plane[0][u + PAD] = row[3 * u];
        plane[1][u + PAD] = row[3 * u + 1];
        plane[2][u + PAD] = row[3 * u + 2];
    }
}

// |a - b|: one of hi - a and hi - b is 0, the other the difference (a form that compiles to a
// few byte-vector operations).
uint8_t absoluteDifference(uint8_t a, uint8_t b) {
    uint8_t hi = std::max(a, b);
    return uint8_t((hi - a) | (hi - b));
}

// line[u + PAD] = colour distance between pixel u of plane a and pixel u + o of plane b.
void distanceLine(const uint8_t (&a)[3][LINE], const uint8_t (&b)[3][LINE], int o, int16_t* line) {
    const uint8_t *blue1 = a[0] + PAD, *green1 = a[1] + PAD, *red1 = a[2] + PAD;
    const uint8_t *blue2 = b[0] + PAD + o, *green2 = b[1] + PAD + o, *red2 = b[2] + PAD + o;
    for (int u = 0; u < W; ++u)
        line[u + PAD] = int16_t(absoluteDifference(blue1[u], blue2[u]) +
                                absoluteDifference(green1[u], green2[u]) +
                                absoluteDifference(red1[u], red2[u]));
}

// Loads `row` into slot s and computes every line that involves it: with itself and with the
// rows in the two other slots (which must be loaded already).
void enterRow(MedianWindow& window, const uint8_t* row, int s) {
    loadPlanes(row, window.plane[s]);
    for (int o = 1; o <= 2; ++o) distanceLine(window.plane[s], window.plane[s], o, window.apart[o - 1][s][s]);
    for (int t = 0; t < 3; ++t) {
        if (t == s) continue;
        distanceLine(window.plane[std::min(s, t)], window.plane[std::max(s, t)], 0, window.same[samePair(std::min(s, t), std::max(s, t))]);
        for (int o = 1; o <= 2; ++o) {
            distanceLine(window.plane[t], window.plane[s], o, window.apart[o - 1][t][s]);
            distanceLine(window.plane[s], window.plane[t], o, window.apart[o - 1][s][t]);
        }
    }
}

// The three sum lines of the candidates in slot s: own column, one column right (R1) or left
// (L1), two columns right (R2) or left (L2), each over the pixels of all three slots.
void computeSumsOfSlot(MedianWindow& window, int s) {
    const int t1 = (s + 1) % 3, t2 = (s + 2) % 3;
    const int16_t* ownA = window.same[samePair(std::min(s, t1), std::max(s, t1))];
    const int16_t* ownB = window.same[samePair(std::min(s, t2), std::max(s, t2))];
    const auto& near = window.apart[0];
    const auto& far = window.apart[1];
    int16_t* left = window.sum[0][s];
    int16_t* middle = window.sum[1][s];
    int16_t* right = window.sum[2][s];
    for (int i = PAD; i < W + PAD; ++i) {
        int own = ownA[i] + ownB[i];
        int r1 = near[s][0][i] + near[s][1][i] + near[s][2][i];
        int l1 = near[0][s][i - 1] + near[1][s][i - 1] + near[2][s][i - 1];
        int r2 = far[s][0][i] + far[s][1][i] + far[s][2][i];
        int l2 = far[0][s][i - 2] + far[1][s][i - 2] + far[2][s][i - 2];
        left[i] = int16_t(own + r1 + r2);
        middle[i] = int16_t(own + l1 + r1);
        right[i] = int16_t(own + l1 + l2);
    }
}

// For every window centre x, the candidate with the least sum; among equal sums the later one in
// the candidate order (the same as taking each candidate in turn when its sum is less than or
// equal to the best so far). Columns 0 and W - 1 are computed too, to keep whole vector steps,
// but never used.
void chooseCandidates(const MedianWindow& window, const int slotOfRow[3], int16_t bestIndex[W]) {
    const int16_t* sums[9];
    for (int k = 0; k < 9; ++k) {
        const Candidate c = candidates[k];
        sums[k] = window.sum[c.column][slotOfRow[c.row]] + PAD + c.column - 1;
    }
    for (int x = 0; x < W; ++x) {
        int16_t d[9];
        for (int k = 0; k < 9; ++k) d[k] = sums[k][x];
        int16_t least = d[0];
        for (int k = 1; k < 9; ++k) least = std::min(least, d[k]);
        int16_t best = 0;
        for (int k = 1; k < 9; ++k) {
            int16_t isLeast = int16_t(-(d[k] == least));  // all ones or all zeros
            best = std::max(best, int16_t(isLeast & k));
        }
        bestIndex[x] = best;
    }
}

// Writes the medians of the interior pixels of output row y, from the window over source rows
// y - 1 .. y + 1 that starts at `top`.
void medianRow(MedianWindow& window, int y, const uint8_t* top, uint8_t* out) {
    for (int s = 0; s < 3; ++s) computeSumsOfSlot(window, s);
    const int slotOfRow[3] = {(y - 1) % 3, y % 3, (y + 1) % 3};
    int16_t bestIndex[W];
    chooseCandidates(window, slotOfRow, bestIndex);
    // Where each candidate's pixel lies, in bytes from the window centre's column in the top row.
    int offset[9];
    for (int k = 0; k < 9; ++k) offset[k] = candidates[k].row * FRAME_ROW_BYTES + 3 * (candidates[k].column - 1);
    // Four bytes at a time: the fourth lands on the next pixel, which is written next. The last
    // interior pixel is copied as three bytes, so the border pixel after it stays untouched and
    // nothing is read beyond the picture's last pixel.
#pragma GCC unroll 4
    for (int x = 1; x < W - 2; ++x) std::memcpy(out + 3 * x, top + 3 * x + offset[bestIndex[x]], 4);
    std::memcpy(out + 3 * (W - 2), top + 3 * (W - 2) + offset[bestIndex[W - 2]], 3);
}

void medianRows(const PictureBuffer& src, PictureBuffer& dst) {
    MedianWindow window = {};  // about 20 KB on the stack: the pass allocates nothing
    for (int y = 0; y < 2; ++y) enterRow(window, pixelAt(src, 0, y), y);
    for (int y = 1; y < FRAME_HEIGHT - 1; ++y) {
        enterRow(window, pixelAt(src, 0, y + 1), (y + 1) % 3);  // over the row that left
        medianRow(window, y, pixelAt(src, 0, y - 1), pixelAt(dst, 0, y));
    }
}

#if defined(WIDE_EFFECT_ROUTE)
WIDE_EFFECT_ROUTE void medianRowsWide(const PictureBuffer& src, PictureBuffer& dst) {
    medianRows(src, dst);
}
#endif

}  // namespace

void vectorMedian3x3(const PictureBuffer& src, PictureBuffer& dst) {
    // Whole copy first, so the one-pixel border keeps the source values.
    std::memcpy(dst.bytes, src.bytes, FRAME_BYTES);
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute()) return medianRowsWide(src, dst);
#endif
    medianRows(src, dst);
}

void wateryEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* work = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    gammaPicture(source, shown, 0.7);  // the same bytes as from a copy of the source
    vectorMedian3x3(shown, *work);
    vectorMedian3x3(*work, shown);
    vectorMedian3x3(shown, *work);
    sharpen3x3(*work, shown);
    releaseBlock(work);
}
