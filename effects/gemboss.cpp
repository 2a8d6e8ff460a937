#include "effects/gemboss.h"
#include <cmath>
#include <cstring>
#include "core/row_bands.h"
#include "effects/pixel_ops.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

EmbossLightRecord EmbossLight;

namespace {

// Light from 30 degrees round and 45 degrees up; filter width 20 gives normals a z of 76.
constexpr double LIGHT_AZIMUTH = 0.5235987755982988;
constexpr double LIGHT_ELEVATION = 0.7853981633974483;
constexpr uint16_t FILTER_WIDTH = 20;

}  // namespace

void setEmbossLight(double azimuth, double elevation, uint16_t filterWidth) {
    EmbossLight.lightX = (std::cos(elevation) * std::cos(azimuth)) * 255.9;
    EmbossLight.lightY = (std::cos(elevation) * std::sin(azimuth)) * 255.9;
    EmbossLight.lightZ = std::sin(elevation) * 255.9;
    EmbossLight.normalZ = double(1530 / filterWidth);
    EmbossLight.normalZSquared = EmbossLight.normalZ * EmbossLight.normalZ;
    EmbossLight.normalZLightZ = EmbossLight.normalZ * EmbossLight.lightZ;
    EmbossLight.flatShade = EmbossLight.lightZ;
}

namespace {

void shadeNormalsPlain(const int32_t* nx, const int32_t* ny, int count, uint8_t* shades) {
    for (int k = 0; k < count; ++k) {
        unsigned shade = unsigned(EmbossLight.flatShade);
        if (nx[k] != 0 || ny[k] != 0) {
            int d = int((ny[k] * EmbossLight.lightY + nx[k] * EmbossLight.lightX) + EmbossLight.normalZLightZ);
            double length = std::sqrt(double(nx[k] * nx[k] + ny[k] * ny[k]) + EmbossLight.normalZSquared);
            shade = d < 0 ? 0 : unsigned(d / length);
        }
        shades[k] = uint8_t(shade);
    }
}

// The normals of pixels 1 .. width - 2, shaded by `shade` a row section at a time.
// The shading procedure is a template argument, so that it is called directly (and inlined).
using ShadeProc = void (*)(const int32_t* nx, const int32_t* ny, int count, uint8_t* shades);

template <ShadeProc shade>
void embossRowWith(const uint8_t* top, const uint8_t* middle, const uint8_t* bottom, uint8_t* out,
                   int width) {
    int32_t nx[FRAME_WIDTH], ny[FRAME_WIDTH];
    uint8_t shades[FRAME_WIDTH];
    for (int first = 1; first < width - 1; first += FRAME_WIDTH) {
        const int count = width - 1 - first < FRAME_WIDTH ? width - 1 - first : FRAME_WIDTH;
        for (int k = 0; k < count; ++k) {
            int left = 3 * (first + k - 1), centre = 3 * (first + k), right = 3 * (first + k + 1);
            nx[k] = top[left] + middle[left] + bottom[left] - top[right] - middle[right] - bottom[right];
            ny[k] = bottom[left] + bottom[centre] + bottom[right] - top[left] - top[centre] - top[right];
        }
        shade(nx, ny, count, shades);
        for (int k = 0; k < count; ++k) std::memset(out + 3 * (first + k), shades[k], 3);
    }
}

// Destination rows firstRow .. endRow - 1, each from source rows i .. i + 2.
template <ShadeProc shade, int WIDTH>
void embossRowsOfWidth(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow, int width) {
    const size_t rowBytes = 3 * size_t(WIDTH > 0 ? WIDTH : width);
    const uint8_t* top = pixelAt(source, 0, firstRow);
    uint8_t* out = pixelAt(shown, 0, firstRow);
    for (int i = firstRow; i < endRow; ++i, top += rowBytes, out += rowBytes)
        embossRowWith<shade>(top, top + rowBytes, top + 2 * rowBytes, out, WIDTH > 0 ? WIDTH : width);
}

// At the frame's width the loops get constant bounds.
template <ShadeProc shade>
void embossRows(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow) {
    if (source.width == FRAME_WIDTH)
        embossRowsOfWidth<shade, FRAME_WIDTH>(source, shown, firstRow, endRow, FRAME_WIDTH);
    else
        embossRowsOfWidth<shade, 0>(source, shown, firstRow, endRow, source.width);
}

#if defined(WIDE_EFFECT_ROUTE)
// Four normals at a time in 256-bit double vectors: each lane takes exactly the steps of the
// plain loop (products, sums, square root and quotient each rounded once, truncations toward
// zero), all of them computed and the result chosen afterwards, so the shades are the same.
WIDE_EFFECT_ROUTE void shadeNormalsWide(const int32_t* nx, const int32_t* ny, int count, uint8_t* shades) {
    const __m256d lightX = _mm256_set1_pd(EmbossLight.lightX), lightY = _mm256_set1_pd(EmbossLight.lightY);
    const __m256d zLight = _mm256_set1_pd(EmbossLight.normalZLightZ);
    const __m256d zSquared = _mm256_set1_pd(EmbossLight.normalZSquared);
    const __m128i flat = _mm_set1_epi32(int(unsigned(EmbossLight.flatShade))), zero = _mm_setzero_si128();
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nx + k));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ny + k));
        __m256d lit = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(y), lightY),
                                    _mm256_mul_pd(_mm256_cvtepi32_pd(x), lightX));
        __m128i d = _mm256_cvttpd_epi32(_mm256_add_pd(lit, zLight));
        __m128i squares = _mm_add_epi32(_mm_mullo_epi32(x, x), _mm_mullo_epi32(y, y));
        __m256d length = _mm256_sqrt_pd(_mm256_add_pd(_mm256_cvtepi32_pd(squares), zSquared));
        __m128i shade = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(d), length));
        shade = _mm_andnot_si128(_mm_srai_epi32(d, 31), shade);  // d < 0: 0
        shade = _mm_blendv_epi8(shade, flat, _mm_cmpeq_epi32(_mm_or_si128(x, y), zero));
        int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(shade, zero), zero));
        std::memcpy(shades + k, &four, 4);
    }
    shadeNormalsPlain(nx + k, ny + k, count - k, shades + k);
}

WIDE_EFFECT_ROUTE void embossRowsWide(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow) {
    embossRows<shadeNormalsWide>(source, shown, firstRow, endRow);
}
#endif

}  // namespace

void shadeNormals(const int32_t* nx, const int32_t* ny, int count, uint8_t* shades) {
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute()) return shadeNormalsWide(nx, ny, count, shades);
#endif
    shadeNormalsPlain(nx, ny, count, shades);
}

void embossRow(const uint8_t* top, const uint8_t* middle, const uint8_t* bottom, uint8_t* out, int width) {
    embossRowWith<shadeNormals>(top, middle, bottom, out, width);
}

namespace {

// Rows firstRow .. endRow - 1 of the shading, with the build of the loops the processor allows.
void shadeRows(const PictureRef& source, const PictureRef& shown, int firstRow, int endRow) {
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute()) return embossRowsWide(source, shown, firstRow, endRow);
#endif
    embossRows<shadeNormalsPlain>(source, shown, firstRow, endRow);
}

}  // namespace

void gembossEffect(const PictureBuffer& source, PictureBuffer& shown) {
    setEmbossLight(LIGHT_AZIMUTH, LIGHT_ELEVATION, FILTER_WIDTH);
    shadeRows(frameRef(source), frameRef(shown), 0, FRAME_HEIGHT - 2);
}

// The light is set once, before the rows are split: the bands only read it.
void gembossEffectAt(const PictureRef& source, const PictureRef& shown) {
    setEmbossLight(LIGHT_AZIMUTH, LIGHT_ELEVATION, FILTER_WIDTH);
    const int shadedRows = source.height < 3 ? 0 : source.height - 2;
    forEachRowBand(source.width, shadedRows,
                   [&](int firstRow, int endRow) { shadeRows(source, shown, firstRow, endRow); });
}
