// Rolly-Polly: a glass lens of refraction index 1.5 over the picture.
//
// Which source pixel each output pixel shows depends only on the frame size, so the lens is
// traced once, on first use, into a table of source offsets; every run after that is a gather.
#include "effects/rolly_polly.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double refractionIndex = 1.5;
constexpr double HALF_PI = 1.5707963267948966;

// The offset along one axis after refraction, from the offset d on that axis, its square, and
// the glass height nz over the point with its square.
float refractedOffset(float d, float dSquared, float nz, float nzSquared) {
    float angle = float(std::acos(double(d) / std::sqrt(double(nzSquared + dSquared))));
    double theta1 = HALF_PI - angle;  // angle of incidence
    float theta2 = float(std::asin((1.0 / refractionIndex) * std::sin(double(float(theta1)))));
    return float(double(d) - double(nz) * std::tan(double(float(theta1 - theta2))));
}

// Byte offset in the source of the pixel that output pixel (x, y) shows.
int32_t lensSourceOffset(int x, int y) {
    const double a = FRAME_WIDTH * 0.5, b = FRAME_HEIGHT * 0.5;
    const double aSquared = a * a, bSquared = b * b;
    float dx = float((x - a) + 0.5);
    float xSquared = dx * dx;
    double limit = bSquared - (xSquared * bSquared) / aSquared;
    float dy = -float((y - b) - 0.5);
    float ySquared = dy * dy;
    if (!(ySquared < limit)) return FRAME_ROW_BYTES * y + 3 * x;  // outside the lens: itself
    float px, py;
    lensProject(a, b, dx, dy, px, py);
    int sx = int(px + a);
    int sy = int(-py + b);
    return FRAME_ROW_BYTES * sy + 3 * sx;
}

struct LensTable {
    int32_t sourceOffset[FRAME_WIDTH * FRAME_HEIGHT];  // indexed by y * FRAME_WIDTH + x
};

const LensTable& traceLens() {
    static LensTable table;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) table.sourceOffset[FRAME_WIDTH * y + x] = lensSourceOffset(x, y);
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
    static const LensTable& lens = traceLens();
    for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; i++)
        std::memcpy(shown.bytes + 3 * i, source.bytes + lens.sourceOffset[i], 3);
}
