#include "effects/watery.h"
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include "core/memory.h"
#include "effects/pixel_ops.h"

// The lane type is wider than the plain build's vector registers, which takes it in halves; it
// never crosses a call boundary that is not inlined, so its calling convention is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
// The 512-bit shuffle intrinsics start from undefined registers, which GCC 12 takes for uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// How the vector median avoids most of its work without changing a single sum.
//
// The sum D(k) of a candidate adds its colour distances to the other eight pixels of the window.
// - A distance depends only on its two pixels, so it is computed once, not once per window that
//   holds both: for the window's three source rows, "distance lines" hold for every column u the
//   distance from pixel u of one row to pixel u + o of another (o = 0, 1, 2). When the window
//   moves down a row, only the 12 lines that involve the new row are new; the other 9 stay.
// - The sum of a candidate in the window's left column is its distance to the pixels of its own
//   column u and of columns u + 1 and u + 2: it depends on the candidate's pixel, not on the
//   window. So are the sums of the middle column (columns u - 1 .. u + 1) and of the right column
//   (u - 2 .. u). Nine "sum lines" per source row therefore give the nine D(k) of every window
//   of the row.
// All of it is exact integer arithmetic: the chosen pixels are exactly those of adding up the 81
// distances window by window.
//
// Rows travel between the passes as planes, one per channel: each output row of a pass is
// written straight into the slot of the next pass's window (or handed to the last stage), so
// Watery's three passes and its sharpening run together, a few rows apart, with no picture
// in between.

namespace {

constexpr int W = FRAME_WIDTH;
// Entry u + PAD of a plane or line belongs to column u. The spare entries on both sides let every
// loop look two columns left or right; what they hold is never chosen.
// Computed lines and choices run over all SPAN = W columns, a whole number of 16-lane steps; the
// first and last column are computed from spare entries and never used.
constexpr int PAD = 2;
constexpr int SPAN = W;
constexpr int LINE = PAD + SPAN + 8;  // room to look two columns right of the last step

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
    int16_t plane[3][3][LINE];     // [slot][channel][u + PAD]: channel values, kept wide for the sums
    int16_t same[3][LINE];         // slots (0, 1), (0, 2), (1, 2): pixel u to pixel u
    int16_t apart[2][3][3][LINE];  // [o - 1][slot a][slot b]: pixel u of a to pixel u + o of b
    int16_t sum[3][3][LINE];       // [column][slot][u + PAD]: D of a candidate whose pixel is u
};

constexpr int samePair(int a, int b) {
    return a + b - 1;  // (0, 1) -> 0, (0, 2) -> 1, (1, 2) -> 2
}

// One plane of a window row.
typedef int16_t Planes[3][LINE];

// Splits a row into its three channels (byte moves that do not vectorize; unrolled instead).
void loadPlanes(const uint8_t* row, Planes& plane) {
#pragma GCC unroll 8
    for (int u = 0; u < W; ++u) {
        plane[0][u + PAD] = row[3 * u];
        plane[1][u + PAD] = row[3 * u + 1];
        plane[2][u + PAD] = row[3 * u + 2];
    }
}

// line[u + PAD] = colour distance between pixel u of plane a and pixel u + o of plane b: the sum
// of three |differences|, each of 16-bit lanes (a subtraction and an absolute value).
void distanceLine(const Planes& a, const Planes& b, int o, int16_t* line) {
    const int16_t *blue1 = a[0] + PAD, *green1 = a[1] + PAD, *red1 = a[2] + PAD;
    const int16_t *blue2 = b[0] + PAD + o, *green2 = b[1] + PAD + o, *red2 = b[2] + PAD + o;
    for (int u = 0; u < SPAN; ++u) {
        int16_t blue = int16_t(blue1[u] - blue2[u]), green = int16_t(green1[u] - green2[u]), red = int16_t(red1[u] - red2[u]);
        line[u + PAD] = int16_t((blue < 0 ? -blue : blue) + (green < 0 ? -green : green) + (red < 0 ? -red : red));
    }
}

// Computes every line that involves the row just placed in slot s: with itself and with the
// rows in the two other slots.
void computeLinesOfSlot(MedianWindow& window, int s) {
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
    for (int i = PAD; i < SPAN + PAD; ++i) {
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

// Lanes of the choice: 32 or 16 neighbouring window centres at once (a row takes seven steps of
// 32 and one of 16).
typedef int16_t WordLanes32 __attribute__((vector_size(64)));
typedef int16_t WordLanes16 __attribute__((vector_size(32)));

// For the window centres x .. x + lanes - 1: the candidate with the least sum; among equal sums
// the later one in the candidate order (a candidate takes over when its sum is less than or equal
// to the best so far, the centre first).
template <typename Lanes>
inline void chooseLanes(const Planes* const planes[3], const int16_t* const sumLines[3], int x, Planes& out) {
    auto load = [](const int16_t* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto store = [](int16_t* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); };
    const Planes& middle = *planes[1];
    Lanes least = load(sumLines[1] + 1 * 3 * LINE + PAD + x);
    Lanes blue = load(middle[0] + PAD + x), green = load(middle[1] + PAD + x), red = load(middle[2] + PAD + x);
#pragma GCC unroll 8
    for (int k = 1; k < 9; ++k) {
        const Candidate c = candidates[k];
        const int at = PAD + x + c.column - 1;  // the candidate's pixel, seen from the window centre
        const Planes& candidate = *planes[c.row];
        const Lanes d = load(sumLines[c.row] + c.column * 3 * LINE + at);
        const Lanes takes = d <= least;  // all ones or all zeros
        least = takes ? d : least;
        blue = takes ? load(candidate[0] + at) : blue;
        green = takes ? load(candidate[1] + at) : green;
        red = takes ? load(candidate[2] + at) : red;
    }
    store(out[0] + PAD + x, blue);
    store(out[1] + PAD + x, green);
    store(out[2] + PAD + x, red);
}

// Writes output row y of the pass (source rows y - 1 .. y + 1 in the window) into `out`. The
// first and last pixel keep the centre row's values.
void medianRow(MedianWindow& window, int y, Planes& out) {
    for (int s = 0; s < 3; ++s) computeSumsOfSlot(window, s);
    const int slotOfRow[3] = {(y - 1) % 3, y % 3, (y + 1) % 3};
    // Per window row its planes and its sum lines; with the candidate order unrolled, every
    // candidate's place is one of these three pointers and a fixed distance.
    const Planes* planes[3];
    const int16_t* sumLines[3];  // column 0's line; column c's lies c x 3 lines further
    for (int r = 0; r < 3; ++r) {
        planes[r] = &window.plane[slotOfRow[r]];
        sumLines[r] = window.sum[0][slotOfRow[r]];
    }
    static_assert(SPAN % 32 == 16, "seven steps of 32 lanes and one of 16");
    for (int x = 0; x < SPAN - 16; x += 32) chooseLanes<WordLanes32>(planes, sumLines, x, out);
    chooseLanes<WordLanes16>(planes, sumLines, SPAN - 16, out);
    const Planes& centre = window.plane[slotOfRow[1]];
    for (int ch = 0; ch < 3; ++ch) {
        out[ch][PAD] = centre[ch][PAD];
        out[ch][PAD + W - 1] = centre[ch][PAD + W - 1];
    }
}

// A chain of PASSES median passes: the input rows of pass p go into the slots of windows[p], the
// output rows of the last pass into `last`, from where `emit` takes them (emit(y, last)).
struct MedianChain {
    MedianWindow* windows;
    Planes* last;
};

// Input row r of pass P has been placed in its slot: computes its lines and every output row it
// completes (row 0 as it arrives, row r - 1 once its window is full, the last row as it arrives;
// the border rows are copied), and hands each on at once, before the next one overwrites a slot.
// The pass is a template argument so that the chain has no recursion and can be inlined whole.
template <int P, int PASSES, typename Emit>
void rowEntered(const MedianChain& chain, int r, Emit& emit) {
    MedianWindow& window = chain.windows[P];
    computeLinesOfSlot(window, r % 3);
    auto outputPlanes = [&](int y) -> Planes& {
        if constexpr (P + 1 < PASSES)
            return chain.windows[P + 1].plane[y % 3];
        else
            return *chain.last;
    };
    auto passOn = [&](int y) {
        if constexpr (P + 1 < PASSES)
            rowEntered<P + 1, PASSES>(chain, y, emit);
        else
            emit(y, *chain.last);
    };
    if (r == 0) {
        std::memcpy(outputPlanes(0), window.plane[0], sizeof window.plane[0]);
        passOn(0);
    }
    if (r >= 2) {
        medianRow(window, r - 1, outputPlanes(r - 1));
        passOn(r - 1);
    }
    if (r == FRAME_HEIGHT - 1) {
        std::memcpy(outputPlanes(r), window.plane[r % 3], sizeof window.plane[0]);
        passOn(r);
    }
}

// Puts planes back together into a picture row.
void storePlanes(const Planes& plane, uint8_t* row) {
#pragma GCC unroll 8
    for (int u = 0; u < W; ++u) {
        row[3 * u] = uint8_t(plane[0][u + PAD]);
        row[3 * u + 1] = uint8_t(plane[1][u + PAD]);
        row[3 * u + 2] = uint8_t(plane[2][u + PAD]);
    }
}

void medianPass(const PictureBuffer& src, PictureBuffer& dst) {
    MedianWindow window = {};  // about 17 KB on the stack: the pass allocates nothing
    Planes last;
    const MedianChain chain = {&window, &last};
    auto toPicture = [&](int y, const Planes& planes) { storePlanes(planes, pixelAt(dst, 0, y)); };
    for (int r = 0; r < FRAME_HEIGHT; ++r) {
        loadPlanes(pixelAt(src, 0, r), window.plane[r % 3]);
        rowEntered<0, 1>(chain, r, toPicture);
    }
}

// What Watery works in: its three median windows and the last three rows of the third pass,
// which the sharpening reads.
struct WateryWork {
    MedianWindow windows[3];
    Planes last;
    uint8_t medianRows[3][FRAME_ROW_BYTES];  // row y of the third pass in slot y % 3
};

#if defined(WIDE_EFFECT_ROUTE)
// Where the processor can shuffle bytes across a whole 512-bit register, a row enters and leaves
// 16 pixels at a time: 48 bytes are looked up in the curve with two 128-entry shuffles (the top
// bit of each byte chooses between them), sorted into blue, green and red and widened; on the way
// out the planes are narrowed and interleaved again.
#if defined(__clang__)
#define WIDEST_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"
#else
#define WIDEST_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=512"  // GCC keeps to 256 bits otherwise
#endif
#define BYTE_SHUFFLE_ROUTE __attribute__((target(WIDEST_TARGET)))

constexpr __mmask64 PIXELS16 = (__mmask64(1) << 48) - 1;  // the 48 bytes of 16 pixels

// Byte 16 x ch + j of the sorted register comes from byte 3 j + ch: channel ch of pixel j.
BYTE_SHUFFLE_ROUTE inline __m512i sortingOrder() {
    alignas(64) uint8_t order[64] = {};
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < 16; ++j) order[16 * ch + j] = uint8_t(3 * j + ch);
    return _mm512_load_si512(order);
}

// The inverse: byte 3 j + ch comes from byte 16 x ch + j.
BYTE_SHUFFLE_ROUTE inline __m512i interleavingOrder() {
    alignas(64) uint8_t order[64] = {};
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < 16; ++j) order[3 * j + ch] = uint8_t(16 * ch + j);
    return _mm512_load_si512(order);
}

BYTE_SHUFFLE_ROUTE inline void curvePlanesShuffled(const uint8_t* in, const ChannelTable& curve, Planes& planes) {
    const __m512i t0 = _mm512_loadu_si512(curve.value), t1 = _mm512_loadu_si512(curve.value + 64);
    const __m512i t2 = _mm512_loadu_si512(curve.value + 128), t3 = _mm512_loadu_si512(curve.value + 192);
    const __m512i order = sortingOrder();
    for (int u = 0; u < W; u += 16) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(PIXELS16, in + 3 * u);
        const __m512i low = _mm512_permutex2var_epi8(t0, bytes, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, bytes, t3);
        const __m512i curved = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
        const __m512i sorted = _mm512_permutexvar_epi8(order, curved);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[0] + PAD + u), _mm256_cvtepu8_epi16(_mm512_extracti32x4_epi32(sorted, 0)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[1] + PAD + u), _mm256_cvtepu8_epi16(_mm512_extracti32x4_epi32(sorted, 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[2] + PAD + u), _mm256_cvtepu8_epi16(_mm512_extracti32x4_epi32(sorted, 2)));
    }
}

BYTE_SHUFFLE_ROUTE inline void storePlanesShuffled(const Planes& plane, uint8_t* row) {
    const __m512i order = interleavingOrder();
    for (int u = 0; u < W; u += 16) {
        __m512i sorted = _mm512_castsi128_si512(_mm256_cvtepi16_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane[0] + PAD + u))));
        sorted = _mm512_inserti32x4(sorted, _mm256_cvtepi16_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane[1] + PAD + u))), 1);
        sorted = _mm512_inserti32x4(sorted, _mm256_cvtepi16_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane[2] + PAD + u))), 2);
        _mm512_mask_storeu_epi8(row + 3 * u, PIXELS16, _mm512_permutexvar_epi8(order, sorted));
    }
}
#endif

// Brings source row `in` through the curve into `planes`, and puts planes back into a picture row.
template <bool BYTE_SHUFFLES>
struct RowEnds;

template <>
struct RowEnds<false> {
    static void curvePlanes(const uint8_t* in, const ChannelTable& curve, Planes& planes) {
#pragma GCC unroll 8
        for (int u = 0; u < W; ++u)
            for (int ch = 0; ch < 3; ++ch) planes[ch][u + PAD] = curve.value[in[3 * u + ch]];
    }
    static void store(const Planes& planes, uint8_t* row) { storePlanes(planes, row); }
};

#if defined(WIDE_EFFECT_ROUTE)
template <>
struct RowEnds<true> {
    BYTE_SHUFFLE_ROUTE static void curvePlanes(const uint8_t* in, const ChannelTable& curve, Planes& planes) {
        curvePlanesShuffled(in, curve, planes);
    }
    BYTE_SHUFFLE_ROUTE static void store(const Planes& planes, uint8_t* row) { storePlanesShuffled(planes, row); }
};
#endif

// The gamma curve, three median passes and the sharpening, row by row. Row y of `shown` is
// written after source row y + 4 has been read, so `shown` may be `source`.
template <bool BYTE_SHUFFLES>
void wateryRows(const PictureBuffer& source, PictureBuffer& shown, const ChannelTable& curve, WateryWork& work) {
    const MedianChain chain = {work.windows, &work.last};
    auto sharpenStage = [&](int y, const Planes& planes) {
        RowEnds<BYTE_SHUFFLES>::store(planes, work.medianRows[y % 3]);
        if (y == 0 || y == FRAME_HEIGHT - 1) std::memcpy(pixelAt(shown, 0, y), work.medianRows[y % 3], FRAME_ROW_BYTES);
        if (y < 2) return;
        const uint8_t* row = work.medianRows[(y - 1) % 3];
        uint8_t* out = pixelAt(shown, 0, y - 1);
        sharpenInteriorBytes(work.medianRows[(y - 2) % 3], row, work.medianRows[y % 3], out);
        std::memcpy(out, row, 3);
        std::memcpy(out + FRAME_ROW_BYTES - 3, row + FRAME_ROW_BYTES - 3, 3);
    };
    for (int r = 0; r < FRAME_HEIGHT; ++r) {
        const uint8_t* in = pixelAt(source, 0, r);
        RowEnds<BYTE_SHUFFLES>::curvePlanes(in, curve, work.windows[0].plane[r % 3]);
        rowEntered<0, 3>(chain, r, sharpenStage);
    }
}

#if defined(WIDE_EFFECT_ROUTE)
// Where the processor also has 512-bit integer vectors, the same loops run at that width: the
// sums are integers, so every width chooses the same pixels.
#define WIDEST_EFFECT_ROUTE __attribute__((target(WIDEST_TARGET), flatten))

bool widestAllowed = true;

bool widestRoute() {
    static const bool processorHasIt =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return processorHasIt && widestAllowed && wideEffectRoute();
}

WIDEST_EFFECT_ROUTE void medianPassWidest(const PictureBuffer& src, PictureBuffer& dst) {
    medianPass(src, dst);
}

WIDEST_EFFECT_ROUTE void wateryRowsWidest(const PictureBuffer& source, PictureBuffer& shown, const ChannelTable& curve,
                                          WateryWork& work) {
    wateryRows<true>(source, shown, curve, work);
}

WIDE_EFFECT_ROUTE void medianPassWide(const PictureBuffer& src, PictureBuffer& dst) {
    medianPass(src, dst);
}

WIDE_EFFECT_ROUTE void wateryRowsWide(const PictureBuffer& source, PictureBuffer& shown, const ChannelTable& curve,
                                      WateryWork& work) {
    wateryRows<false>(source, shown, curve, work);
}
#endif

}  // namespace

void allowWidestWateryRoute(bool allowed) {
#if defined(WIDE_EFFECT_ROUTE)
    widestAllowed = allowed;
#else
    (void)allowed;
#endif
}

void vectorMedian3x3(const PictureBuffer& src, PictureBuffer& dst) {
#if defined(WIDE_EFFECT_ROUTE)
    if (widestRoute()) return medianPassWidest(src, dst);
    if (wideEffectRoute()) return medianPassWide(src, dst);
#endif
    medianPass(src, dst);
}

// The same bytes as gammaPicture into `shown`, three vectorMedian3x3 passes through a work
// picture and sharpen3x3 back into `shown`; the work is a few rows per pass instead of a picture.
void wateryEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* work = static_cast<WateryWork*>(allocateOrExit(sizeof(WateryWork)));
    std::memset(work, 0, sizeof *work);  // the spare entries beside each row are read, never chosen
    const ChannelTable curve = gammaCurve(0.7);
#if defined(WIDE_EFFECT_ROUTE)
    if (widestRoute())
        wateryRowsWidest(source, shown, curve, *work);
    else if (wideEffectRoute())
        wateryRowsWide(source, shown, curve, *work);
    else
#endif
        wateryRows<false>(source, shown, curve, *work);
    releaseBlock(work);
}
