// The resampler's wide route: the same integer arithmetic as the plain route, so the same
// bits, on eight pixels (x pass) or sixteen values (y pass) at a time.
#include "files/frame_resampler.h"
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

// The wide route's weights. Eight pixels p0..p7 are read at once; widened to 16 bits and
// interleaved, each 128-bit half of the register holds the pairs (p0, p2) and (p1, p3) of its
// four pixels channel by channel, so a multiply-add of pairs by (w0, w2) and (w1, w3) sums two
// pixels of every channel in one step. A group therefore holds, for each half, (w0, w2) four
// times and then (w1, w3) four times; weights past the table's end are 0.
namespace {

// Fills one 128-bit half of a weight group with the table's weights first .. first + 3.
void fillGroupHalf(int16_t* even, int16_t* odd, int half, const WeightTable& table, int first) {
    int count = table.i1 - table.i0;
    auto weight = [&](int k) { return int16_t(first + k < count ? table.weights[first + k] : 0); };
    for (int c = 0; c < 4; ++c) {
        even[8 * half + 2 * c] = weight(0);
        even[8 * half + 2 * c + 1] = weight(2);
        odd[8 * half + 2 * c] = weight(1);
        odd[8 * half + 2 * c + 1] = weight(3);
    }
}

// Two classes a group, the first in the low half; an odd last class shares its group with zeros.
void buildNarrowWeights(FrameResampler& work) {
    for (int bx = 0; bx < work.classes; bx += 2) {
        int16_t* even = work.wideWeights + size_t(bx / 2) * WIDE_GROUP_VALUES;
        int16_t* odd = even + WIDE_GROUP_VALUES / 2;
        fillGroupHalf(even, odd, 0, work.columns[bx], 0);
        if (bx + 1 < work.classes) fillGroupHalf(even, odd, 1, work.columns[bx + 1], 0);
        else fillGroupHalf(even, odd, 1, work.columns[bx], NARROW_PIXELS);  // past its end: all 0
    }
}

}  // namespace

void buildWideWeights(FrameResampler& work) {
    if (work.narrow) return buildNarrowWeights(work);
    int start = 0;
    for (int bx = 0; bx < work.classes; ++bx) {
        const WeightTable& table = work.columns[bx];
        int count = table.i1 - table.i0;
        work.wideStarts[bx] = start;
        work.wideGroups[bx] = (count + WIDE_PIXELS - 1) / WIDE_PIXELS;
        for (int g = 0; g < work.wideGroups[bx]; ++g) {
            int16_t* even = work.wideWeights + start + g * WIDE_GROUP_VALUES;
            int16_t* odd = even + WIDE_GROUP_VALUES / 2;
            for (int half = 0; half < 2; ++half) fillGroupHalf(even, odd, half, table, g * WIDE_PIXELS + 4 * half);
        }
        start += work.wideGroups[bx] * WIDE_GROUP_VALUES;
    }
}

#if defined(__x86_64__)

namespace {

// The weighted sums of eight pixels, four in each 128-bit half, channel by channel: the bytes are
// widened and paired so that one multiply-add of pairs by (w0, w2), another by (w1, w3), and their
// sum give each half's four channel sums.
__attribute__((target("avx2"))) inline __m256i weightedPixels(__m256i eight, __m256i evenWeights,
                                                            __m256i oddWeights) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i first = _mm256_unpacklo_epi8(eight, zero);   // p0, p1 (p4, p5) widened
    __m256i second = _mm256_unpackhi_epi8(eight, zero);  // p2, p3 (p6, p7) widened
    __m256i evenPairs = _mm256_unpacklo_epi16(first, second);
    __m256i oddPairs = _mm256_unpackhi_epi16(first, second);
    return _mm256_add_epi32(_mm256_madd_epi16(evenPairs, evenWeights), _mm256_madd_epi16(oddPairs, oddWeights));
}

// The x pass of ROWS rows of 4-byte pixels with 256-bit integer instructions, one column class
// after another; each group of weights, once loaded, serves all the rows. A column's last group
// may read up to seven pixels past its table (weight 0), hence the row slack. Each column stores
// four values, blue, green, red and the unused channel, which the next class's blue overwrites; a
// ring slot has room for the last class's fourth.
template <int ROWS>
__attribute__((target("avx2"))) void filterRowBlock(FrameResampler& work, const uint8_t* const* rows,
                                                    int16_t* const* slots) {
    const __m128i half = _mm_set1_epi32(128);
    for (int bx = 0; bx < work.classes; ++bx) {
        const size_t start = 4 * size_t(work.columns[bx].i0);
        const int16_t* weights = work.wideWeights + work.wideStarts[bx];
        __m256i sums[ROWS];
        for (int r = 0; r < ROWS; ++r) sums[r] = _mm256_setzero_si256();
        for (int g = 0; g < work.wideGroups[bx]; ++g, weights += WIDE_GROUP_VALUES) {
            __m256i evenWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
            __m256i oddWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16));
            for (int r = 0; r < ROWS; ++r) {
                const uint8_t* pixels = rows[r] + start + size_t(g) * 4 * WIDE_PIXELS;
                __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
                sums[r] = _mm256_add_epi32(sums[r], weightedPixels(eight, evenWeights, oddWeights));
            }
        }
        for (int r = 0; r < ROWS; ++r) {
            __m128i channels =
                _mm_add_epi32(_mm256_castsi256_si128(sums[r]), _mm256_extracti128_si256(sums[r], 1));
            channels = _mm_srai_epi32(_mm_add_epi32(channels, half), 8);  // filteredValue, four at once
            __m128i* out = reinterpret_cast<__m128i*>(slots[r] + 3 * bx);
            _mm_storel_epi64(out, _mm_packs_epi32(channels, channels));
        }
    }
}

// The narrow route: two classes at a time, the four pixels of each loaded into its own half. A
// class of fewer pixels reads up to three past its table (weight 0), within the row slack. The
// first class's unused fourth value is overwritten by the second class's blue.
template <int ROWS>
__attribute__((target("avx2"))) void filterNarrowRowBlock(FrameResampler& work, const uint8_t* const* rows,
                                                          int16_t* const* slots) {
    const __m256i half = _mm256_set1_epi32(128);
    for (int bx = 0; bx < work.classes; bx += 2) {
        const bool pair = bx + 1 < work.classes;
        const size_t low = 4 * size_t(work.columns[bx].i0);
        const size_t high = pair ? 4 * size_t(work.columns[bx + 1].i0) : low;  // a lone class: weights 0
        const int16_t* weights = work.wideWeights + size_t(bx / 2) * WIDE_GROUP_VALUES;
        __m256i evenWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
        __m256i oddWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16));
        for (int r = 0; r < ROWS; ++r) {
            __m256i pixels = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(rows[r] + high),
                                                 reinterpret_cast<const __m128i*>(rows[r] + low));
            __m256i sums = weightedPixels(pixels, evenWeights, oddWeights);
            sums = _mm256_srai_epi32(_mm256_add_epi32(sums, half), 8);  // filteredValue, eight at once
            __m256i values = _mm256_packs_epi32(sums, sums);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(slots[r] + 3 * bx), _mm256_castsi256_si128(values));
            if (pair)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(slots[r] + 3 * bx + 3),
                                 _mm256_extracti128_si256(values, 1));
        }
    }
}

// Sixteen values of the y pass: the rows are taken in pairs whose values are interleaved, so
// each multiply-add takes one value of each row; a lone last row pairs with weight 0. The sums
// stay in registers and are rounded, clamped (saturating packs: a sum over 2^20 x 255 or below 0
// ends at 255 or 0, as outputByte's clamp does) and stored as sixteen bytes.
__attribute__((target("avx2"))) void filterValuesInY(const int16_t* const* rows, const int32_t* weights, int count,
                                                     int j, uint8_t* out) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int k = 0; k < count; k += 2) {
        const int16_t* second = k + 1 < count ? rows[k + 1] : rows[k];
        int32_t secondWeight = k + 1 < count ? weights[k + 1] : 0;
        const __m256i pair = _mm256_set1_epi32(int32_t(uint32_t(secondWeight) << 16 | (uint32_t(weights[k]) & 0xFFFF)));
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + j));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + j));
        low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));     // j..j+3, j+8..j+11
        high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));  // j+4..j+7, j+12..j+15
    }
    const __m256i rounding = _mm256_set1_epi32(524288);
    low = _mm256_srai_epi32(_mm256_add_epi32(low, rounding), 20);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, rounding), 20);
    __m256i words = _mm256_packs_epi32(low, high);  // j..j+15 in order
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm256_castsi256_si128(bytes));
}

}  // namespace

bool processorHasWideVectors() { return __builtin_cpu_supports("avx2"); }

#elif defined(__wasm_simd128__)

// The browser's 128-bit vectors take the same route, each 256-bit step done as its two halves:
// the same weight groups, the same pairs and multiply-adds, the same saturating packs.
namespace {

inline v128_t loadVector(const void* at) { return wasm_v128_load(at); }

// The weighted sums of four 4-byte pixels, channel by channel: one half of the 256-bit step.
inline v128_t weightedPixels(v128_t four, v128_t evenWeights, v128_t oddWeights) {
    v128_t first = wasm_u16x8_extend_low_u8x16(four);    // p0, p1 widened
    v128_t second = wasm_u16x8_extend_high_u8x16(four);  // p2, p3 widened
    v128_t evenPairs = wasm_i16x8_shuffle(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
    v128_t oddPairs = wasm_i16x8_shuffle(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
    return wasm_i32x4_add(wasm_i32x4_dot_i16x8(evenPairs, evenWeights), wasm_i32x4_dot_i16x8(oddPairs, oddWeights));
}

// filteredValue of four sums, stored as four 16-bit values (the fourth overwritten later).
inline void storeFilteredFour(int16_t* slot, v128_t sums) {
    v128_t values = wasm_i32x4_shr(wasm_i32x4_add(sums, wasm_i32x4_splat(128)), 8);
    wasm_v128_store64_lane(slot, wasm_i16x8_narrow_i32x4(values, values), 0);
}

template <int ROWS>
void filterRowBlock(FrameResampler& work, const uint8_t* const* rows, int16_t* const* slots) {
    for (int bx = 0; bx < work.classes; ++bx) {
        const size_t start = 4 * size_t(work.columns[bx].i0);
        const int16_t* weights = work.wideWeights + work.wideStarts[bx];
        v128_t sums[ROWS];
        for (int r = 0; r < ROWS; ++r) sums[r] = wasm_i32x4_splat(0);
        for (int g = 0; g < work.wideGroups[bx]; ++g, weights += WIDE_GROUP_VALUES) {
            for (int half = 0; half < 2; ++half) {
                v128_t evenWeights = loadVector(weights + 8 * half), oddWeights = loadVector(weights + 16 + 8 * half);
                for (int r = 0; r < ROWS; ++r) {
                    const uint8_t* pixels = rows[r] + start + size_t(g) * 4 * WIDE_PIXELS + 16 * half;
                    sums[r] = wasm_i32x4_add(sums[r], weightedPixels(loadVector(pixels), evenWeights, oddWeights));
                }
            }
        }
        for (int r = 0; r < ROWS; ++r) storeFilteredFour(slots[r] + 3 * bx, sums[r]);
    }
}

template <int ROWS>
void filterNarrowRowBlock(FrameResampler& work, const uint8_t* const* rows, int16_t* const* slots) {
    for (int bx = 0; bx < work.classes; bx += 2) {
        const bool pair = bx + 1 < work.classes;
        const size_t low = 4 * size_t(work.columns[bx].i0);
        const size_t high = pair ? 4 * size_t(work.columns[bx + 1].i0) : low;
        const int16_t* weights = work.wideWeights + size_t(bx / 2) * WIDE_GROUP_VALUES;
        v128_t lowEven = loadVector(weights), lowOdd = loadVector(weights + 16);
        v128_t highEven = loadVector(weights + 8), highOdd = loadVector(weights + 24);
        for (int r = 0; r < ROWS; ++r) {
            storeFilteredFour(slots[r] + 3 * bx, weightedPixels(loadVector(rows[r] + low), lowEven, lowOdd));
            if (pair)
                storeFilteredFour(slots[r] + 3 * bx + 3,
                                  weightedPixels(loadVector(rows[r] + high), highEven, highOdd));
        }
    }
}

// Eight values of the y pass, rows taken in pairs as on the 256-bit route.
inline v128_t valuesInY(const int16_t* const* rows, const int32_t* weights, int count, int j) {
    v128_t low = wasm_i32x4_splat(0), high = wasm_i32x4_splat(0);
    for (int k = 0; k < count; k += 2) {
        const int16_t* second = k + 1 < count ? rows[k + 1] : rows[k];
        int32_t secondWeight = k + 1 < count ? weights[k + 1] : 0;
        const v128_t pair = wasm_i32x4_splat(int32_t(uint32_t(secondWeight) << 16 | (uint32_t(weights[k]) & 0xFFFF)));
        v128_t a = loadVector(rows[k] + j), b = loadVector(second + j);
        low = wasm_i32x4_add(low, wasm_i32x4_dot_i16x8(wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11), pair));
        high = wasm_i32x4_add(high, wasm_i32x4_dot_i16x8(wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15), pair));
    }
    const v128_t rounding = wasm_i32x4_splat(524288);
    low = wasm_i32x4_shr(wasm_i32x4_add(low, rounding), 20);
    high = wasm_i32x4_shr(wasm_i32x4_add(high, rounding), 20);
    return wasm_i16x8_narrow_i32x4(low, high);
}

void filterValuesInY(const int16_t* const* rows, const int32_t* weights, int count, int j, uint8_t* out) {
    v128_t words = valuesInY(rows, weights, count, j), next = valuesInY(rows, weights, count, j + 8);
    wasm_v128_store(out + j, wasm_u8x16_narrow_i16x8(words, next));
}

}  // namespace

bool processorHasWideVectors() { return true; }

#endif

#if defined(__x86_64__) || defined(__wasm_simd128__)

void filterRowsWide(FrameResampler& work, const uint8_t* const* rows, int16_t* const* slots, int count) {
    if (work.narrow) {
        if (count == ROW_BLOCK) return filterNarrowRowBlock<ROW_BLOCK>(work, rows, slots);
        for (int r = 0; r < count; ++r) filterNarrowRowBlock<1>(work, rows + r, slots + r);
        return;
    }
    if (count == ROW_BLOCK) return filterRowBlock<ROW_BLOCK>(work, rows, slots);
    for (int r = 0; r < count; ++r) filterRowBlock<1>(work, rows + r, slots + r);
}

void filterRowsInYWide(const int16_t* const* rows, const int32_t* weights, int count, int values, uint8_t* out) {
    for (int j = 0; j < values; j += ROW_VALUES_STEP) filterValuesInY(rows, weights, count, j, out);
}

#else

bool processorHasWideVectors() { return false; }
void filterRowsWide(FrameResampler&, const uint8_t* const*, int16_t* const*, int) {}
void filterRowsInYWide(const int16_t* const*, const int32_t*, int, int, uint8_t*) {}

#endif
