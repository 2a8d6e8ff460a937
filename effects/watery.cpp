#include "effects/watery.h"
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <vector>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include "core/memory.h"
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

// The lane types are wider than the plain build's vector registers, which takes them in halves;
// they never cross a call boundary that is not inlined, so their calling convention is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
// The 512-bit shuffle intrinsics start from undefined registers, which GCC 12 takes for uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// How the vector median avoids most of its work without changing a single sum.
//
// The sum D(k) of a candidate adds its colour distances to the pixels of the window. Split it by
// the window's rows: D of a candidate in row s is the sum over the three rows t of what row t
// adds, the candidate's distances to the three pixels of row t in the window. For the window
// centred on column x, these three distances for every pairing of a pixel of row s with a pixel
// of row t are the 3 x 3 distances between columns x - 1 .. x + 1 of s and of t: their row sums
// are what t adds to the candidates of s, their column sums what s adds to those of t.
// - Those sums depend only on the two rows, not on the third row of the window, and an output
//   row is due as soon as its window's last row y + 1 enters. So one loop over that row computes,
//   for every centre x, the 3 x 3 distances from row y + 1 to row y and to row y - 1 and the three
//   within row y + 1 itself, straight from the planes, and with them all nine D(k):
//   - a candidate of row y + 1: its own row's sum plus what rows y and y - 1 add, all just computed;
//   - a candidate of row y: a line kept from when row y entered (its own row's sum plus what row
//     y - 1 adds), plus what row y + 1 adds;
//   - a candidate of row y - 1: a line kept from when row y entered (its own row's sum plus what
//     row y adds), plus what row y + 1 adds.
//   The same loop writes the lines that the next two output rows will need, then chooses: the
//   window's 18 plane vectors (9 pixel vectors) are loaded once for both.
// All of it is exact integer arithmetic: the chosen pixels are exactly those of adding up the 81
// distances window by window.
//
// Rows travel between the passes as two planes, blue and green bytes paired in 16-bit lanes and
// red widened to 16 bits (see Planes): each output row of a pass is written straight into the
// slot of the next pass's window (or handed to the last stage), so Watery's three passes and its
// sharpening run together, a few rows apart, with no picture in between.
//
// Every loop runs over a row in steps of STEP neighbouring columns held in one vector variable:
// 8 in the plain build (128-bit vectors), 16 in the 256-bit build, and 32 (with a last step of 16)
// in the 512-bit one, so that the values of one step fit the processor's registers.

namespace {

constexpr int W = FRAME_WIDTH;
// Entry u + PAD of a plane or line belongs to column u; PAD is a whole 512-bit vector, so that
// the steps' loads of column x are aligned. A window looks one column beyond each end of the
// row: those spare entries hold zeros, and what is computed from them is never chosen.
// The loops run over all SPAN = W columns; the first and last column are computed from spare
// entries and then, where they are the picture's border, copied from the centre row instead.
constexpr int PAD = 32;
constexpr int SPAN = W;
constexpr int LINE = PAD + SPAN + 16;  // a whole number of 64-byte lines, one column to spare on the right
static_assert(LINE % 32 == 0 && LINE >= PAD + SPAN + 1, "aligned lines with a spare column");

// Candidates of a window in order: column (0 left, 1 middle, 2 right) and row (0 top, 1 middle,
// 2 bottom).
struct Candidate {
    int column;
    int row;
};
constexpr Candidate candidates[9] = {{1, 1}, {0, 0}, {1, 0}, {2, 0}, {0, 1},
                                     {2, 1}, {0, 2}, {1, 2}, {2, 2}};

// The window's three source rows, each kept in a slot (its row number mod 3) from the time it
// enters the window until it leaves: one plane per channel, and three sum lines per column c of
// the window ([slot][c][x + PAD], for the window centred on x): what the row adds to its own
// candidate in column c, and that plus what the row before it adds, or the row after it.
struct alignas(64) MedianWindow {
    int16_t plane[3][2][LINE];         // [slot][BLUE_GREEN or RED][u + PAD]: the row's pixels
    int16_t own[3][3][LINE];           // written as the row enters
    int16_t withPrevious[3][3][LINE];  // written as the row enters
    int16_t withNext[3][3][LINE];      // written as the next row enters
};

// The planes of a window row: blue and green bytes side by side in one 16-bit lane (blue the low
// byte), so that their distances come out of byte operations and a choice moves both at once;
// red on its own, widened.
enum { BLUE_GREEN, RED };
typedef int16_t Planes[2][LINE];

inline void setPixel(Planes& planes, int u, uint8_t blue, uint8_t green, uint8_t red) {
    planes[BLUE_GREEN][u + PAD] = int16_t(blue | green << 8);
    planes[RED][u + PAD] = red;
}

// Splits a row into its planes (byte moves that do not vectorize; unrolled instead).
void loadPlanes(const uint8_t* row, Planes& planes) {
#pragma GCC unroll 8
    for (int u = 0; u < W; ++u) setPixel(planes, u, row[3 * u], row[3 * u + 1], row[3 * u + 2]);
}

// Vector variables of 8, 16 or 32 columns (16-bit lanes).
typedef int16_t Lanes8 __attribute__((vector_size(16)));
typedef int16_t Lanes16 __attribute__((vector_size(32)));
typedef int16_t Lanes32 __attribute__((vector_size(64)));

template <typename V>
inline V loadLanes(const int16_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
inline void storeLanes(int16_t* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Calls step(V{}, x) for every step of STEP columns of a row (V the step's vector type).
template <int STEP, typename Step>
inline void forEachStep(const Step& step) {
    if constexpr (STEP == 32) {
        static_assert(SPAN % 32 == 16, "seven steps of 32 columns and one of 16");
        for (int x = 0; x < SPAN - 16; x += 32) step(Lanes32{}, x);
        step(Lanes16{}, SPAN - 16);
    } else {
        static_assert(SPAN % STEP == 0, "whole steps");
        typedef std::conditional_t<STEP == 16, Lanes16, Lanes8> V;
        for (int x = 0; x < SPAN; x += STEP) step(V{}, x);
    }
}

// Neighbouring pixels of a row.
template <typename V>
struct Pixels {
    V blueGreen, red;
};

template <typename V>
inline Pixels<V> pixelsAt(const Planes& planes, int at) {
    return {loadLanes<V>(planes[BLUE_GREEN] + at), loadLanes<V>(planes[RED] + at)};
}

// Columns x - 1, x and x + 1 of a row, for the centres x .. x + lanes - 1.
template <typename V>
using Columns = std::array<Pixels<V>, 3>;

template <typename V>
inline V absolute(const V& v) {
    return v < 0 ? -v : v;
}

// Byte vectors and 16-bit unsigned vectors of the size of V.
template <typename V>
using BytesOf __attribute__((vector_size(sizeof(V)))) = uint8_t;
template <typename V>
using WordsOf __attribute__((vector_size(sizeof(V)))) = uint16_t;

// |difference| of each byte: the larger less the smaller.
template <typename V>
inline V byteDistances(const V& a, const V& b) {
    typedef BytesOf<V> Bytes;
    const Bytes x = Bytes(a), y = Bytes(b);
    return V((x > y ? x : y) - (x < y ? x : y));
}

// The sum of the two bytes of each lane.
template <typename V>
inline V sumOfBytePairs(const V& v) {
    typedef WordsOf<V> Words;
    const Words w = Words(v);
    return V((w & 0xff) + (w >> 8));
}

#if defined(WIDE_EFFECT_ROUTE) && !defined(__clang__)
// The same with one multiply-add of unsigned bytes by ones, where the processor has it. (Clang
// checks such calls before they are inlined into the wide builds and refuses them; its builds keep
// the portable sum, which gives the same values.)
__attribute__((target("avx2"))) inline Lanes16 sumOfBytePairs(const Lanes16& v) {
    return Lanes16(_mm256_maddubs_epi16(__m256i(v), _mm256_set1_epi8(1)));
}

__attribute__((target("avx512bw"))) inline Lanes32 sumOfBytePairs(const Lanes32& v) {
    return Lanes32(_mm512_maddubs_epi16(__m512i(v), _mm512_set1_epi8(1)));
}
#endif

// Colour distance: the sum of three |differences|.
template <typename V>
inline V distance(const Pixels<V>& p, const Pixels<V>& q) {
    return sumOfBytePairs(byteDistances(p.blueGreen, q.blueGreen)) + absolute(p.red - q.red);
}

// The 3 x 3 distances between rows n and o around the centres x .. x + lanes - 1, distance (i, j)
// from column x + i - 1 of n to column x + j - 1 of o: row sums, what o adds to n's candidates
// in column i, and column sums, what n adds to o's candidates in column j.
template <typename V>
inline void pairSums(const Columns<V>& n, const Columns<V>& o, V (&fromO)[3], V (&toO)[3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const V d = distance(n[i], o[j]);
            fromO[i] = j == 0 ? d : fromO[i] + d;
            toO[j] = i == 0 ? d : toO[j] + d;
        }
}

// Row y + 1 has just been placed in slot n, after rows y - 1 and y: the steps of its sum lines,
// and with CHOOSE, the steps of output row y: for every centre the candidate with the least sum;
// among equal sums the later one in the candidate order (a candidate takes over when its sum is
// less than or equal to the best so far, the centre first).
template <typename V, int n, bool CHOOSE>
inline void arrivalStep(MedianWindow& window, int x, Planes* out) {
    constexpr int previous = (n + 2) % 3, older = (n + 1) % 3;  // slots of rows y and y - 1
    const int at = PAD + x;
    auto columns = [&](int slot) {
        const Planes& planes = window.plane[slot];
        return Columns<V>{pixelsAt<V>(planes, at - 1), pixelsAt<V>(planes, at), pixelsAt<V>(planes, at + 1)};
    };
    auto line = [&](auto& lines, int slot, int c) { return lines[slot][c] + at; };
    const Columns<V> rows[3] = {columns(older), columns(previous), columns(n)};  // the window's rows
    const Columns<V>& own = rows[2];
    V fromOlder[3], toOlder[3], fromPrevious[3], toPrevious[3];
    pairSums(own, rows[0], fromOlder, toOlder);
    pairSums(own, rows[1], fromPrevious, toPrevious);
    // Within the row a pixel's distance to itself is zero.
    const V leftMiddle = distance(own[0], own[1]), leftRight = distance(own[0], own[2]);
    const V middleRight = distance(own[1], own[2]);
    const V self[3] = {V(leftMiddle + leftRight), V(leftMiddle + middleRight), V(leftRight + middleRight)};
    V sums[3][3];  // [window row][column]: D of the candidate
    for (int c = 0; c < 3; ++c) {
        const V withPrevious = self[c] + fromPrevious[c];
        storeLanes(line(window.own, n, c), self[c]);
        storeLanes(line(window.withPrevious, n, c), withPrevious);
        storeLanes(line(window.withNext, previous, c), V(loadLanes<V>(line(window.own, previous, c)) + toPrevious[c]));
        sums[0][c] = loadLanes<V>(line(window.withNext, older, c)) + toOlder[c];
        sums[1][c] = loadLanes<V>(line(window.withPrevious, previous, c)) + toPrevious[c];
        sums[2][c] = withPrevious + fromOlder[c];
    }
    if constexpr (CHOOSE) {
        V least = sums[1][1];
        Pixels<V> best = rows[1][1];
#pragma GCC unroll 8
        for (int k = 1; k < 9; ++k) {
            const Candidate c = candidates[k];
            const V d = sums[c.row][c.column];
            const V takes = d <= least;  // all ones or all zeros
            least = takes ? d : least;
            const Pixels<V>& candidate = rows[c.row][c.column];
            best.blueGreen = takes ? candidate.blueGreen : best.blueGreen;
            best.red = takes ? candidate.red : best.red;
        }
        storeLanes((*out)[BLUE_GREEN] + at, best.blueGreen);
        storeLanes((*out)[RED] + at, best.red);
    }
}

// What the passes work on: a strip of W columns of a picture `height` rows high. Where the
// strip's column 0 is the picture's first column (firstIsBorder) or one of its columns is the
// picture's last (lastBorder, else -1), the border rule copies that column; every other column
// is computed, those at the strip's ends from the spare entries, and left unused by the caller.
struct StripShape {
    int height;
    bool firstIsBorder;
    int lastBorder;
};

constexpr StripShape FRAME_SHAPE = {FRAME_HEIGHT, true, W - 1};

// A chain of PASSES median passes: the input rows of pass p go into the slots of windows[p], the
// output rows of the last pass into `last`, from where `emit` takes them (emit(y, last)).
struct MedianChain {
    MedianWindow* windows;
    Planes* last;
    StripShape shape;
};

// Row y + 1 has been placed in slot n: its sum lines, and with CHOOSE output row y into `out`,
// whose border columns keep the centre row's values. The slot is a template argument so that
// every address is the window's plus a constant.
template <int STEP, int n, bool CHOOSE>
void rowArrives(MedianWindow& window, const StripShape& shape, Planes* out) {
    forEachStep<STEP>([&](auto lanes, int x) { arrivalStep<decltype(lanes), n, CHOOSE>(window, x, out); });
    if constexpr (CHOOSE) {
        const Planes& centre = window.plane[(n + 2) % 3];
        for (int plane = 0; plane < 2; ++plane) {
            if (shape.firstIsBorder) (*out)[plane][PAD] = centre[plane][PAD];
            if (shape.lastBorder >= 0) (*out)[plane][PAD + shape.lastBorder] = centre[plane][PAD + shape.lastBorder];
        }
    }
}

template <int STEP, bool CHOOSE>
void rowArrivesInSlot(MedianWindow& window, const StripShape& shape, int slot, Planes* out) {
    switch (slot) {
        case 0: rowArrives<STEP, 0, CHOOSE>(window, shape, out); break;
        case 1: rowArrives<STEP, 1, CHOOSE>(window, shape, out); break;
        default: rowArrives<STEP, 2, CHOOSE>(window, shape, out); break;
    }
}

// Input row r of pass P has been placed in its slot: computes its sum lines and every output row it
// completes (row 0 as it arrives, row r - 1 once its window is full, the last row as it arrives;
// the border rows are copied), and hands each on at once, before the next one overwrites a slot.
// The pass is a template argument so that the chain has no recursion and can be inlined whole.
template <int P, int PASSES, int STEP, typename Emit>
void rowEntered(const MedianChain& chain, int r, Emit& emit) {
    MedianWindow& window = chain.windows[P];
    auto outputPlanes = [&](int y) -> Planes& {
        if constexpr (P + 1 < PASSES)
            return chain.windows[P + 1].plane[y % 3];
        else
            return *chain.last;
    };
    auto passOn = [&](int y) {
        if constexpr (P + 1 < PASSES)
            rowEntered<P + 1, PASSES, STEP>(chain, y, emit);
        else
            emit(y, *chain.last);
    };
    if (r < 2) {
        rowArrivesInSlot<STEP, false>(window, chain.shape, r, nullptr);
    } else {
        rowArrivesInSlot<STEP, true>(window, chain.shape, r % 3, &outputPlanes(r - 1));
        passOn(r - 1);
    }
    if (r == 0) {
        std::memcpy(outputPlanes(0), window.plane[0], sizeof window.plane[0]);
        passOn(0);
    }
    if (r == chain.shape.height - 1 && r > 0) {
        std::memcpy(outputPlanes(r), window.plane[r % 3], sizeof window.plane[0]);
        passOn(r);
    }
}

// Puts planes back together into a picture row.
void storePlanes(const Planes& planes, uint8_t* row) {
#pragma GCC unroll 8
    for (int u = 0; u < W; ++u) {
        const uint16_t blueGreen = uint16_t(planes[BLUE_GREEN][u + PAD]);
        row[3 * u] = uint8_t(blueGreen);
        row[3 * u + 1] = uint8_t(blueGreen >> 8);
        row[3 * u + 2] = uint8_t(planes[RED][u + PAD]);
    }
}

template <int STEP>
void medianPass(const PictureBuffer& src, PictureBuffer& dst) {
    MedianWindow window = {};  // about 20 KB on the stack: the pass allocates nothing
    Planes last;
    const MedianChain chain = {&window, &last, FRAME_SHAPE};
    auto toPicture = [&](int y, const Planes& planes) { storePlanes(planes, pixelAt(dst, 0, y)); };
    for (int r = 0; r < FRAME_HEIGHT; ++r) {
        loadPlanes(pixelAt(src, 0, r), window.plane[r % 3]);
        rowEntered<0, 1, STEP>(chain, r, toPicture);
    }
}

// What Watery works in: its three median windows and the last three rows of the third pass,
// which the sharpening reads.
struct WateryWork {
    MedianWindow windows[3];
    Planes last;
    uint8_t medianRows[3][FRAME_ROW_BYTES];  // row y of the third pass in slot y % 3
    uint8_t stagedIn[FRAME_ROW_BYTES];       // a source row of a picture narrower than a strip
    uint8_t stagedOut[FRAME_ROW_BYTES];      // an output row of a strip not written whole
};

#if defined(WIDE_EFFECT_ROUTE)
// Where the processor can shuffle bytes across a whole 512-bit register, a row enters and leaves
// 16 pixels at a time: 48 bytes are looked up in the curve with two 128-entry shuffles (the top
// bit of each byte chooses between them) and sorted into the planes, red widened; on the way
// out red is narrowed and the bytes interleaved again.
#if defined(__clang__)
#define WIDEST_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"
#else
#define WIDEST_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=512"  // GCC keeps to 256 bits otherwise
#endif
#define BYTE_SHUFFLE_ROUTE __attribute__((target(WIDEST_TARGET)))

constexpr __mmask64 PIXELS16 = (__mmask64(1) << 48) - 1;  // the 48 bytes of 16 pixels

// Where the sorted register keeps byte ch of pixel j (channel ch of 16 pixels): blue and green
// side by side in bytes 0 .. 31, red in bytes 32 .. 47.
constexpr int sortedByte(int j, int ch) {
    return ch < 2 ? 2 * j + ch : 32 + j;
}

BYTE_SHUFFLE_ROUTE inline __m512i sortingOrder() {
    alignas(64) uint8_t order[64] = {};
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < 16; ++j) order[sortedByte(j, ch)] = uint8_t(3 * j + ch);
    return _mm512_load_si512(order);
}

// The inverse: byte 3 j + ch comes from its place in the sorted register.
BYTE_SHUFFLE_ROUTE inline __m512i interleavingOrder() {
    alignas(64) uint8_t order[64] = {};
    for (int ch = 0; ch < 3; ++ch)
        for (int j = 0; j < 16; ++j) order[3 * j + ch] = uint8_t(sortedByte(j, ch));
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
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[BLUE_GREEN] + PAD + u), _mm512_castsi512_si256(sorted));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[RED] + PAD + u), _mm256_cvtepu8_epi16(_mm512_extracti32x4_epi32(sorted, 2)));
    }
}

BYTE_SHUFFLE_ROUTE inline void storePlanesShuffled(const Planes& planes, uint8_t* row) {
    const __m512i order = interleavingOrder();
    for (int u = 0; u < W; u += 16) {
        __m512i sorted = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[BLUE_GREEN] + PAD + u)));
        sorted = _mm512_inserti32x4(sorted, _mm256_cvtepi16_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes[RED] + PAD + u))), 2);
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
            setPixel(planes, u, curve.value[in[3 * u]], curve.value[in[3 * u + 1]], curve.value[in[3 * u + 2]]);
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

// Where a strip of W columns lies in the picture: its column 0 is picture column `left`, and it
// writes picture columns keepFrom .. keepTo - 1.
struct StripPlace {
    int left, keepFrom, keepTo;
};

// How far a wrong column at a strip's end spreads inwards: one column in each median pass and one
// in the sharpening. The columns a strip writes lie at least this far from an end that is not
// the picture's border.
constexpr int STRIP_MARGIN = 4;

// The strips that cover a picture `width` columns wide, left to right. A picture narrower than a
// strip is one strip, its columns beyond the picture read as zeros and never written.
std::vector<StripPlace> stripsAcross(int width) {
    std::vector<StripPlace> strips;
    for (int keepFrom = 0; keepFrom < width;) {
        const int left = std::max(0, std::min(keepFrom - STRIP_MARGIN, width - W));
        const int keepTo = left + W >= width ? width : left + W - STRIP_MARGIN;
        strips.push_back({left, keepFrom, keepTo});
        keepFrom = keepTo;
    }
    return strips;
}

// The gamma curve, three median passes and the sharpening, row by row, over one strip. Row y of
// `shown` is written after source row y + 4 has been read, so where the strip is the whole
// picture `shown` may be `source`.
template <bool BYTE_SHUFFLES, int STEP>
void wateryRows(const PictureRef& source, const PictureRef& shown, StripPlace place, const ChannelTable& curve,
                WateryWork& work) {
    const int lastBorder = source.width - 1 - place.left < W ? source.width - 1 - place.left : -1;
    const MedianChain chain = {work.windows, &work.last, {source.height, place.left == 0, lastBorder}};
    const bool staged = place.left + W > source.width;
    const bool wholeRows = place.keepFrom == place.left && place.keepTo == place.left + W;
    if (staged) std::memset(work.stagedIn, 0, sizeof work.stagedIn);
    auto target = [&](int y) { return wholeRows ? pixelAt(shown, place.left, y) : work.stagedOut; };
    auto keep = [&](int y) {
        if (!wholeRows)
            std::memcpy(pixelAt(shown, place.keepFrom, y), work.stagedOut + 3 * (place.keepFrom - place.left),
                        3 * size_t(place.keepTo - place.keepFrom));
    };
    auto sharpenStage = [&](int y, const Planes& planes) {
        RowEnds<BYTE_SHUFFLES>::store(planes, work.medianRows[y % 3]);
        if (y == 0 || y == source.height - 1) {
            std::memcpy(target(y), work.medianRows[y % 3], FRAME_ROW_BYTES);
            keep(y);
        }
        if (y < 2) return;
        const uint8_t* row = work.medianRows[(y - 1) % 3];
        uint8_t* out = target(y - 1);
        sharpenInteriorBytes(work.medianRows[(y - 2) % 3], row, work.medianRows[y % 3], out);
        std::memcpy(out, row, 3);
        std::memcpy(out + FRAME_ROW_BYTES - 3, row + FRAME_ROW_BYTES - 3, 3);
        if (lastBorder >= 0 && lastBorder < W - 1) std::memcpy(out + 3 * lastBorder, row + 3 * lastBorder, 3);
        keep(y - 1);
    };
    for (int r = 0; r < source.height; ++r) {
        const uint8_t* in = pixelAt(source, place.left, r);
        if (staged) in = static_cast<const uint8_t*>(std::memcpy(work.stagedIn, in, rowBytesOf(source)));
        RowEnds<BYTE_SHUFFLES>::curvePlanes(in, curve, work.windows[0].plane[r % 3]);
        rowEntered<0, 3, STEP>(chain, r, sharpenStage);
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
    medianPass<32>(src, dst);
}

WIDEST_EFFECT_ROUTE void wateryRowsWidest(const PictureRef& source, const PictureRef& shown, StripPlace place,
                                          const ChannelTable& curve, WateryWork& work) {
    wateryRows<true, 32>(source, shown, place, curve, work);
}

WIDE_EFFECT_ROUTE void medianPassWide(const PictureBuffer& src, PictureBuffer& dst) {
    medianPass<16>(src, dst);
}

WIDE_EFFECT_ROUTE void wateryRowsWide(const PictureRef& source, const PictureRef& shown, StripPlace place,
                                      const ChannelTable& curve, WateryWork& work) {
    wateryRows<false, 16>(source, shown, place, curve, work);
}
#endif

void wateryRowsPlain(const PictureRef& source, const PictureRef& shown, StripPlace place, const ChannelTable& curve,
                     WateryWork& work) {
    wateryRows<false, 8>(source, shown, place, curve, work);
}

using WateryStrip = void (*)(const PictureRef&, const PictureRef&, StripPlace, const ChannelTable&, WateryWork&);

// The widest build of the loops the processor has and allows.
WateryStrip wateryStripRoute() {
#if defined(WIDE_EFFECT_ROUTE)
    if (widestRoute()) return wateryRowsWidest;
    if (wideEffectRoute()) return wateryRowsWide;
#endif
    return wateryRowsPlain;
}

// The work in an allocated block, at its first 64-byte line (the block is one line longer), all
// zeros: the spare entries beside each row are read, never chosen.
WateryWork* startWork(void* block) {
    auto* work = reinterpret_cast<WateryWork*>((reinterpret_cast<uintptr_t>(block) + alignof(WateryWork) - 1) &
                                               ~uintptr_t(alignof(WateryWork) - 1));
    std::memset(work, 0, sizeof *work);
    return work;
}

constexpr size_t WORK_BLOCK_BYTES = sizeof(WateryWork) + alignof(WateryWork);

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
    medianPass<8>(src, dst);
}

// The same bytes as gammaPicture into `shown`, three vectorMedian3x3 passes through a work
// picture and sharpen3x3 back into `shown`; the work is a few rows per pass instead of a picture.
void wateryEffect(const PictureBuffer& source, PictureBuffer& shown) {
    void* block = allocateOrExit(WORK_BLOCK_BYTES);
    wateryStripRoute()(frameRef(source), frameRef(shown), {0, 0, W}, gammaCurve(0.7), *startWork(block));
    releaseBlock(block);
}

// The picture in strips of the frame's width, each run as the frame is, side by side over the
// processors; each band of strips has its own work.
void wateryEffectAt(const PictureRef& source, const PictureRef& shown) {
    const std::vector<StripPlace> strips = stripsAcross(source.width);
    const ChannelTable curve = gammaCurve(0.7);
    const WateryStrip run = wateryStripRoute();
    forEachRowBand(W * source.height, int(strips.size()), [&](int firstStrip, int endStrip) {
        void* block = allocateOrExit(WORK_BLOCK_BYTES);
        WateryWork* work = startWork(block);
        for (int k = firstStrip; k < endStrip; ++k) run(source, shown, strips[k], curve, *work);
        releaseBlock(block);
    });
}
