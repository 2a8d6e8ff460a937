// Rolly-Polly: a glass lens of refraction index 1.5 over the picture.
//
// Which source pixel each output pixel shows depends only on the picture's size. In the frame the
// lens is traced once, on first use, into a table of source offsets, and every run after that is
// a gather; at other sizes each row traces its own pixels as it goes.
//
// Tracing a pixel by the definition takes two arc cosines, two sines, two arc sines and two
// tangents, too slow for millions of pixels. Only the whole part of each source coordinate
// matters, so each coordinate is first worked out without trigonometry: with sin t1 = s1, the
// sine of the angle of incidence, sin t2 = s1 / 1.5 and tan(t1 - t2) follows from the sines and
// cosines alone. That differs from the definition's single-precision steps by less than
// ROUNDING_BOUND_PER_HEIGHT x nz + ROUNDING_BOUND_PER_OFFSET x |d| (the float roundings of the
// angles, magnified at most 2.25 times by the tangent, and of the result), so where the quick
// coordinate lies further than that from a whole number it has the definition's whole part;
// otherwise (about one coordinate in a hundred) the definition is followed step by step.
#include "effects/rolly_polly.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include "core/row_bands.h"

namespace {

constexpr double refractionIndex = 1.5;
constexpr double HALF_PI = 1.5707963267948966;
// The definition's angles are rounded to float four times before the tangent (each within 1.2e-7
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

// The whole part of centre + sign x refractedOffset(d, dSquared, nz, nzSquared), as the lens
// takes a source coordinate (sign -1 for rows, whose offsets point up).
int sourceCoordinate(double centre, double sign, float d, float dSquared, float nz, float nzSquared) {
    const double s1 = double(d) / std::sqrt(double(nzSquared + dSquared));  // sine of the incidence
    const double c1 = std::sqrt((1.0 - s1) * (1.0 + s1));
    const double s2 = s1 * (1.0 / refractionIndex);  // sine of the refraction
    const double c2 = std::sqrt((1.0 - s2) * (1.0 + s2));
    const double quick = centre + sign * (double(d) - double(nz) * (s1 * c2 - c1 * s2) / (c1 * c2 + s1 * s2));
    const double margin = ROUNDING_BOUND_PER_HEIGHT * nz + ROUNDING_BOUND_PER_OFFSET * std::fabs(d) + ROUNDING_BOUND_LEAST;
    const double below = std::floor(quick);
    if (quick - below > margin && below + 1.0 - quick > margin) return int(quick);
    return int(centre + sign * double(refractedOffset(d, dSquared, nz, nzSquared)));
}

// The lens over a picture of width x height: semi-axes a and b, glass height c = min(a, b).
struct LensShape {
    double a, b, aSquared, bSquared;
    float cSquared;
};

LensShape lensOf(int width, int height) {
    LensShape lens;
    lens.a = width * 0.5;
    lens.b = height * 0.5;
    lens.aSquared = lens.a * lens.a;
    lens.bSquared = lens.b * lens.b;
    const float c = float(lens.a < lens.b ? lens.a : lens.b);
    lens.cSquared = c * c;
    return lens;
}

// What every pixel of column x shares: its offset from the centre, its square, and the limit
// under which a row's squared offset puts the pixel inside the ellipse.
struct LensColumn {
    float dx, xSquared;
    double limit;
};

LensColumn lensColumn(const LensShape& lens, int x) {
    LensColumn column;
    column.dx = float((x - lens.a) + 0.5);
    column.xSquared = column.dx * column.dx;
    column.limit = lens.bSquared - (column.xSquared * lens.bSquared) / lens.aSquared;
    return column;
}

// The source pixel (sx, sy) output pixel (x, y) of `column` shows; false when the pixel lies
// outside the ellipse, where it shows itself.
bool lensSource(const LensShape& lens, const LensColumn& column, int y, int& sx, int& sy) {
    const float dy = -float((y - lens.b) - 0.5);
    const float ySquared = dy * dy;
    if (!(ySquared < column.limit)) return false;
    double t = 1.0 - column.xSquared / lens.aSquared;
    t = t - ySquared / lens.bSquared;
    const float nz = float(std::sqrt(t * lens.cSquared));
    const float nzSquared = nz * nz;
    sx = sourceCoordinate(lens.a, 1.0, column.dx, column.xSquared, nz, nzSquared);
    sy = sourceCoordinate(lens.b, -1.0, dy, ySquared, nz, nzSquared);
    return true;
}

struct LensTable {
    int32_t sourceOffset[FRAME_WIDTH * FRAME_HEIGHT];  // indexed by y * FRAME_WIDTH + x
};

const LensTable& traceFrameLens() {
    static LensTable table;
    const LensShape lens = lensOf(FRAME_WIDTH, FRAME_HEIGHT);
    for (int x = 0; x < FRAME_WIDTH; x++) {
        const LensColumn column = lensColumn(lens, x);
        for (int y = 0; y < FRAME_HEIGHT; y++) {
            int sx = x, sy = y;
            lensSource(lens, column, y, sx, sy);
            table.sourceOffset[FRAME_WIDTH * y + x] = FRAME_ROW_BYTES * sy + 3 * sx;
        }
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
    const LensShape lens = lensOf(source.width, source.height);
    std::vector<LensColumn> columns(size_t(source.width));
    for (int x = 0; x < source.width; x++) columns[size_t(x)] = lensColumn(lens, x);
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; y++) {
            uint8_t* out = pixelAt(shown, 0, y);
            for (int x = 0; x < source.width; x++) {
                int sx = x, sy = y;
                lensSource(lens, columns[size_t(x)], y, sx, sy);
                std::memcpy(out + 3 * size_t(x), pixelAt(source, sx, sy), 3);
            }
        }
    });
}
