// The resampler's 256-bit route: the same integer arithmetic as the plain route, so the same
// bits, on eight pixels (x pass) or sixteen values (y pass) at a time.
#include "files/frame_resampler.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The wide route's weights. Eight pixels p0..p7 are read at once; widened to 16 bits and
// interleaved, each 128-bit half of the register holds the pairs (p0, p2) and (p1, p3) of its
// four pixels channel by channel, so a multiply-add of pairs by (w0, w2) and (w1, w3) sums two
// pixels of every channel in one step. A group therefore holds, for each half, (w0, w2) four
// times and then (w1, w3) four times; weights past the table's end are 0.
void buildWideWeights(FrameResampler& work) {
    int start = 0;
    for (int bx = 0; bx < work.classes; ++bx) {
        const WeightTable& table = work.columns[bx];
        int count = table.i1 - table.i0;
        work.wideStarts[bx] = start;
        work.wideGroups[bx] = (count + WIDE_PIXELS - 1) / WIDE_PIXELS;
        for (int g = 0; g < work.wideGroups[bx]; ++g) {
            int16_t* even = work.wideWeights + start + g * WIDE_GROUP_VALUES;
            int16_t* odd = even + WIDE_GROUP_VALUES / 2;
            for (int half = 0; half < 2; ++half) {
                int first = g * WIDE_PIXELS + 4 * half;
                auto weight = [&](int k) { return int16_t(first + k < count ? table.weights[first + k] : 0); };
                for (int c = 0; c < 4; ++c) {
                    even[8 * half + 2 * c] = weight(0);
                    even[8 * half + 2 * c + 1] = weight(2);
                    odd[8 * half + 2 * c] = weight(1);
                    odd[8 * half + 2 * c + 1] = weight(3);
                }
            }
        }
        start += work.wideGroups[bx] * WIDE_GROUP_VALUES;
    }
}

#if defined(__x86_64__)

namespace {

// The x pass of ROWS rows of 4-byte pixels with 256-bit integer instructions, one column class
// after another; each group of weights, once loaded, serves all the rows. A column's last group may read up to seven pixels
// past its table (weight 0), hence the row slack. Each column stores four values, blue, green,
// red and the unused channel, which the next class's blue overwrites; a ring slot has room for
// the last class's fourth.
template <int ROWS>
__attribute__((target("avx2"))) void filterRowBlock(FrameResampler& work, const uint8_t* const* rows,
                                                    int16_t* const* slots) {
    const __m256i zero = _mm256_setzero_si256();
    const __m128i half = _mm_set1_epi32(128);
    for (int bx = 0; bx < work.classes; ++bx) {
        const size_t start = 4 * size_t(work.columns[bx].i0);
        const int16_t* weights = work.wideWeights + work.wideStarts[bx];
        __m256i sums[ROWS];
        for (int r = 0; r < ROWS; ++r) sums[r] = zero;
        for (int g = 0; g < work.wideGroups[bx]; ++g, weights += WIDE_GROUP_VALUES) {
            __m256i evenWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
            __m256i oddWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16));
            for (int r = 0; r < ROWS; ++r) {
                const uint8_t* pixels = rows[r] + start + size_t(g) * 4 * WIDE_PIXELS;
                __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
                __m256i first = _mm256_unpacklo_epi8(eight, zero);   // p0, p1 (p4, p5) widened
                __m256i second = _mm256_unpackhi_epi8(eight, zero);  // p2, p3 (p6, p7) widened
                __m256i evenPairs = _mm256_unpacklo_epi16(first, second);
                __m256i oddPairs = _mm256_unpackhi_epi16(first, second);
                __m256i products = _mm256_add_epi32(_mm256_madd_epi16(evenPairs, evenWeights),
                                                    _mm256_madd_epi16(oddPairs, oddWeights));
                sums[r] = _mm256_add_epi32(sums[r], products);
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

// Adds two filtered rows times their weights to the accumulators: the rows' values are
// interleaved in pairs, so each multiply-add takes one value of each row.
__attribute__((target("avx2"))) void addRowPairs(int32_t* acc, const int16_t* first, int32_t firstWeight,
                                                 const int16_t* second, int32_t secondWeight, int values) {
    uint32_t pair = uint32_t(secondWeight) << 16 | (uint32_t(firstWeight) & 0xFFFF);
    const __m256i weights = _mm256_set1_epi32(int32_t(pair));
    for (int j = 0; j < values; j += ROW_VALUES_STEP) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + j));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + j));
        __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights);   // j..j+3, j+8..j+11
        __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights);  // j+4..j+7, j+12..j+15
        __m256i* out = reinterpret_cast<__m256i*>(acc + j);
        __m256i firstEight = _mm256_permute2x128_si256(low, high, 0x20);
        __m256i secondEight = _mm256_permute2x128_si256(low, high, 0x31);
        _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), firstEight));
        _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), secondEight));
    }
}

}  // namespace

bool processorHasWideVectors() { return __builtin_cpu_supports("avx2"); }

void filterRowsWide(FrameResampler& work, const uint8_t* const* rows, int16_t* const* slots, int count) {
    if (count == ROW_BLOCK) return filterRowBlock<ROW_BLOCK>(work, rows, slots);
    for (int r = 0; r < count; ++r) filterRowBlock<1>(work, rows + r, slots + r);
}

void addRowPairWide(int32_t* acc, const int16_t* first, int32_t firstWeight, const int16_t* second,
                    int32_t secondWeight, int values) {
    addRowPairs(acc, first, firstWeight, second, secondWeight, values);
}

#else

bool processorHasWideVectors() { return false; }
void filterRowsWide(FrameResampler&, const uint8_t* const*, int16_t* const*, int) {}
void addRowPairWide(int32_t*, const int16_t*, int32_t, const int16_t*, int32_t, int) {}

#endif
