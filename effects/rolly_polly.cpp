// Rolly-Polly: a glass lens of refraction index 1.5 over the picture.
//
// Which source pixel each output pixel shows depends only on the picture's size. In the frame the
// lens is traced once, on first use, into a table of source offsets, and every run after that is
// a gather; at other sizes each row traces its own pixels as it goes.
//
// Tracing a pixel step by step takes two arc cosines, two sines, two arc sines and two
// tangents, too slow for millions of pixels. Only the whole part of each source coordinate
// matters, so each coordinate is first worked out without trigonometry: with sin t1 = s1, the
// sine of the angle of incidence, sin t2 = s1 / 1.5 and tan(t1 - t2) follows from the sines and
// cosines alone. That differs from refractedOffset's single-precision steps by less than
// ROUNDING_BOUND_PER_HEIGHT x nz + ROUNDING_BOUND_PER_OFFSET x |d| (the float roundings of the
// angles, magnified at most 2.25 times by the tangent, and of the result), so where the quick
// coordinate lies further than that from a whole number it has the same whole part;
// otherwise (about one coordinate in a hundred) refractedOffset is followed step by step. The quick
// coordinates of a row are worked out together in vector registers (this file is compiled
// without errno for the square root, which lets it be one instruction).
#include "effects/rolly_polly.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

namespace {

constexpr double refractionIndex = 1.5;
constexpr double HALF_PI = 1.5707963267948966;
// refractedOffset's angles are rounded to float four times before the tangent (each within 1.2e-7
// of the exact angle), which moves the tangent by less than 7e-7 and the offset by less than
// 7e-7 x nz; the offset itself is then rounded to float (within 6e-8 x |d|). The bounds used are
// about three times those.
constexpr double ROUNDING_BOUND_PER_HEIGHT = 2e-6;
constexpr double ROUNDING_BOUND_PER_OFFSET = 2e-7;
constexpr double ROUNDING_BOUND_LEAST = 1e-6;

// The offset along one axis after refraction, from the offset d on that axis, its square, and
// the glass height nz over the point with its square.
float refractedOffset(float d, float dSquared, float nz, float nzSquared) {
    float angle = float(std::acos(double(d) / std::sqrt(double(nzSquared + dSquared))));
    double theta1 = HALF_PI - angle;  // angle of incidence
    float theta2 = float(std::asin((1.0 / refractionIndex) * std::sin(double(float(theta1)))));
    return float(double(d) - double(nz) * std::tan(double(float(theta1 - theta2))));
}

// The source offset along one axis without trigonometry (see the top of this file), in double
// precision from the single-precision offset d, its square and the glass height nz.
inline double quickOffset(float d, float dSquared, float nz, float nzSquared) {
    const double s1 = double(d) / std::sqrt(double(nzSquared + dSquared));  // sine of the incidence
    const double c1 = std::sqrt((1.0 - s1) * (1.0 + s1));
    const double s2 = s1 * (1.0 / refractionIndex);  // sine of the refraction
    const double c2 = std::sqrt((1.0 - s2) * (1.0 + s2));
    return double(d) - double(nz) * (s1 * c2 - c1 * s2) / (c1 * c2 + s1 * s2);
}

// The whole part of centre + sign x refractedOffset(d, dSquared, nz, nzSquared), as the lens takes
// a source coordinate (sign -1 for rows, whose offsets point up), from its quick value.
inline int settleCoordinate(double quick, double centre, double sign, float d, float dSquared, float nz, float nzSquared) {
    const double margin = ROUNDING_BOUND_PER_HEIGHT * nz + ROUNDING_BOUND_PER_OFFSET * std::fabs(d) + ROUNDING_BOUND_LEAST;
    const double below = std::floor(quick);
    if (quick - below > margin && below + 1.0 - quick > margin) return int(quick);
    return int(centre + sign * double(refractedOffset(d, dSquared, nz, nzSquared)));
}

// The lens over a picture, and what every pixel of a column shares: its offset dx from the
// centre, its square, the limit under which a row's squared offset puts the pixel inside the
// ellipse, and the first step of 1 - dx²/a² - dy²/b².
struct Lens {
    int width;
    double a, b, aSquared, bSquared;
    float cSquared;  // the glass height c = min(a, b), squared
    std::vector<float> dx, xSquared;
    std::vector<double> limit, tOfColumn;
};

Lens lensOf(int width, int height) {
    Lens lens;
    lens.width = width;
    lens.a = width * 0.5;
    lens.b = height * 0.5;
    lens.aSquared = lens.a * lens.a;
    lens.bSquared = lens.b * lens.b;
    const float c = float(lens.a < lens.b ? lens.a : lens.b);
    lens.cSquared = c * c;
    for (int x = 0; x < width; x++) {
        const float dx = float((x - lens.a) + 0.5);
        const float xSquared = dx * dx;
        lens.dx.push_back(dx);
        lens.xSquared.push_back(xSquared);
        lens.limit.push_back(lens.bSquared - (xSquared * lens.bSquared) / lens.aSquared);
        lens.tOfColumn.push_back(1.0 - xSquared / lens.aSquared);
    }
    return lens;
}

// Work space for tracing one row.
struct RowTrace {
    std::vector<double> quickX, quickY;
    std::vector<float> nz;
    explicit RowTrace(int width) : quickX(size_t(width)), quickY(size_t(width)), nz(size_t(width)) {}
};

// The quick source coordinates of every pixel of a row, inside the ellipse or not (outside ones
// are not used), in one loop without branches that the compiler turns into vector operations.
inline void quickRow(const Lens& lens, float dy, float ySquared, RowTrace& trace) {
    const double tOfRow = ySquared / lens.bSquared;
    const float* dx = lens.dx.data();
    const float* xSquared = lens.xSquared.data();
    const double* tOfColumn = lens.tOfColumn.data();
    double* quickX = trace.quickX.data();
    double* quickY = trace.quickY.data();
    float* nzOf = trace.nz.data();
    for (int x = 0; x < lens.width; x++) {
        const float nz = float(std::sqrt((tOfColumn[x] - tOfRow) * lens.cSquared));
        const float nzSquared = nz * nz;
        quickX[x] = lens.a + quickOffset(dx[x], xSquared[x], nz, nzSquared);
        quickY[x] = lens.b - quickOffset(dy, ySquared, nz, nzSquared);
        nzOf[x] = nz;
    }
}

#if defined(WIDE_EFFECT_ROUTE)
WIDE_EFFECT_ROUTE void quickRowWide(const Lens& lens, float dy, float ySquared, RowTrace& trace) {
    quickRow(lens, dy, ySquared, trace);
}
#endif

// The source pixel (sourceX[x], sourceY[x]) each pixel of row y shows: inside the ellipse the one
// the refracted ray reaches, outside the pixel itself.
void traceRow(const Lens& lens, int y, RowTrace& trace, int32_t* sourceX, int32_t* sourceY) {
    const float dy = -float((y - lens.b) - 0.5);
    const float ySquared = dy * dy;
#if defined(WIDE_EFFECT_ROUTE)
    if (wideEffectRoute())
        quickRowWide(lens, dy, ySquared, trace);
    else
#endif
        quickRow(lens, dy, ySquared, trace);
    for (int x = 0; x < lens.width; x++) {
        if (!(ySquared < lens.limit[size_t(x)])) {
            sourceX[x] = x, sourceY[x] = y;
            continue;
        }
        const float nz = trace.nz[size_t(x)], nzSquared = nz * nz;
        sourceX[x] = settleCoordinate(trace.quickX[size_t(x)], lens.a, 1.0, lens.dx[size_t(x)], lens.xSquared[size_t(x)], nz, nzSquared);
        sourceY[x] = settleCoordinate(trace.quickY[size_t(x)], lens.b, -1.0, dy, ySquared, nz, nzSquared);
    }
}

struct LensTable {
    int32_t sourceOffset[FRAME_WIDTH * FRAME_HEIGHT];  // indexed by y * FRAME_WIDTH + x
};

const LensTable& traceFrameLens() {
    static LensTable table;
    const Lens lens = lensOf(FRAME_WIDTH, FRAME_HEIGHT);
    RowTrace trace(FRAME_WIDTH);
    int32_t sourceX[FRAME_WIDTH], sourceY[FRAME_WIDTH];
    for (int y = 0; y < FRAME_HEIGHT; y++) {
        traceRow(lens, y, trace, sourceX, sourceY);
        for (int x = 0; x < FRAME_WIDTH; x++) table.sourceOffset[FRAME_WIDTH * y + x] = FRAME_ROW_BYTES * sourceY[x] + 3 * sourceX[x];
    }
    return table;
}

}  // namespace

void lensProject(double a, double b, float dx, float dy, float& px, float& py) {
    float c = float(a < b ? a : b);
    float cSquared = c * c;
    float xSquared = dx * dx, ySquared = dy * dy;
    double t = 1.0 - xSquared / (a * a);
    t = t - ySquared / (b * b);
    float nz = float(std::sqrt(t * cSquared));
    float nzSquared = nz * nz;
    px = refractedOffset(dx, xSquared, nz, nzSquared);
    py = refractedOffset(dy, ySquared, nz, nzSquared);
}

void rollyPollyEffect(const PictureBuffer& source, PictureBuffer& shown) {
    static const LensTable& lens = traceFrameLens();
    for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; i++)
        std::memcpy(shown.bytes + 3 * i, source.bytes + lens.sourceOffset[i], 3);
}

void rollyPollyEffectAt(const PictureRef& source, const PictureRef& shown) {
    const Lens lens = lensOf(source.width, source.height);
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        RowTrace trace(source.width);
        std::vector<int32_t> sourceX(size_t(source.width)), sourceY(size_t(source.width));
        for (int y = firstRow; y < endRow; y++) {
            traceRow(lens, y, trace, sourceX.data(), sourceY.data());
            uint8_t* out = pixelAt(shown, 0, y);
            for (int x = 0; x < source.width; x++)
                std::memcpy(out + 3 * size_t(x), pixelAt(source, sourceX[size_t(x)], sourceY[size_t(x)]), 3);
        }
    });
}
