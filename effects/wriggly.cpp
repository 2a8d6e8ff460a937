// Wriggly: two whirlpools, one in each half of the picture.
//
// Where each output pixel of a whirl takes its colour from depends only on the frame and the
// whirl's centre and angle, never on the picture, and costs a square root, a sine, a cosine and
// two fractional parts. That geometry is worked out once per whirl and kept; each run then only
// blends the four samples of every pixel, with the very same double arithmetic.
#include "effects/wriggly.h"
#include <cmath>
#include <cstring>
#include "core/memory.h"

namespace {

constexpr double DEGREE = 0.017453292519943295;  // pi / 180

// The source position of one output pixel inside the oval.
struct WhirlStep {
    int32_t offset;  // byte offset of the output pixel
    int32_t iu, iv;  // source position, truncated toward zero
    double fu, fv;   // its fractional parts
};

// The geometry of one whirl, kept for the life of the process.
struct WhirlGeometry {
    double centreFactor;
    double degrees;
    int32_t count;
    WhirlStep* steps;
};

// Wriggly uses two whirls; two more places leave room for other angles without rebuilding.
constexpr int KEPT_GEOMETRIES = 4;
WhirlGeometry keptGeometries[KEPT_GEOMETRIES];
int geometriesKept = 0;
int nextGeometryToReplace = 0;

struct WhirlShape {
    double xc, yc, sx, sy, radius, r2, angle;
};

WhirlShape shapeOf(double centreFactor, double degrees) {
    const double w = FRAME_WIDTH, h = FRAME_HEIGHT;
    WhirlShape shape;
    shape.xc = w * centreFactor;
    shape.yc = h * 0.5;
    double xh = w * 0.25, yh = h * 0.25;
    shape.sx = 1.0, shape.sy = 1.0;
    if (xh < yh) shape.sx = yh / xh;
    else if (xh > yh) shape.sy = xh / yh;
    shape.radius = xh > yh ? xh : yh;
    shape.r2 = shape.radius * shape.radius;
    shape.angle = degrees * DEGREE;
    return shape;
}

// Scaled offsets of pixel (x, y) from the centre; inside the oval when dx² + dy² < r2.
bool insideOval(const WhirlShape& shape, int x, int y, double& dx, double& dy, double& d) {
    dy = (y - shape.yc) * shape.sy;
    dx = (x - shape.xc) * shape.sx;
    d = dx * dx + dy * dy;
    return d < shape.r2;
}

WhirlStep stepFor(const WhirlShape& shape, int x, int y, double dx, double dy, double d) {
    double dist = std::sqrt(d) / shape.radius;
    double f = 1.0 - dist;
    double t = f * f * shape.angle;
    double s = std::sin(t), c = std::cos(t);
    double u = (c * dx - s * dy) / shape.sx + shape.xc;
    double v = (s * dx + c * dy) / shape.sy + shape.yc;
    WhirlStep step;
    step.offset = FRAME_ROW_BYTES * y + 3 * x;
    step.iu = int32_t(u);
    step.iv = int32_t(v);
    step.fu = std::fmod(u, 1.0);
    step.fv = std::fmod(v, 1.0);
    return step;
}

WhirlGeometry buildGeometry(double centreFactor, double degrees) {
    WhirlShape shape = shapeOf(centreFactor, degrees);
    double dx, dy, d;
    int32_t count = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) count += insideOval(shape, x, y, dx, dy, d);
    WhirlGeometry geometry = {centreFactor, degrees, count,
                              static_cast<WhirlStep*>(allocateOrExit(sizeof(WhirlStep) * (count + 1)))};
    int32_t n = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++)
            if (insideOval(shape, x, y, dx, dy, d)) geometry.steps[n++] = stepFor(shape, x, y, dx, dy, d);
    return geometry;
}

const WhirlGeometry& geometryFor(double centreFactor, double degrees) {
    for (int i = 0; i < geometriesKept; i++)
        if (keptGeometries[i].centreFactor == centreFactor && keptGeometries[i].degrees == degrees)
            return keptGeometries[i];
    int slot;
    if (geometriesKept < KEPT_GEOMETRIES) {
        slot = geometriesKept++;
    } else {
        slot = nextGeometryToReplace;
        nextGeometryToReplace = (slot + 1) % KEPT_GEOMETRIES;
        releaseBlock(keptGeometries[slot].steps);
    }
    keptGeometries[slot] = buildGeometry(centreFactor, degrees);
    return keptGeometries[slot];
}

// The blend of bilinearSample once the fractional parts are known.
inline uint8_t blendSamples(double fu, double fv, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    double top = p0 * (1.0 - fu) + p1 * fu;
    double bottom = p2 * (1.0 - fu) + p3 * fu;
    return uint8_t(int(top * (1.0 - fv) + bottom * fv));
}

inline bool inFrame(int32_t x, int32_t y) {
    return x >= 0 && x < FRAME_WIDTH && y >= 0 && y < FRAME_HEIGHT;
}

// A sample outside the picture counts as 0 and is not read.
inline const uint8_t* samplePixel(const PictureBuffer& src, int32_t x, int32_t y) {
    static const uint8_t outside[3] = {0, 0, 0};
    return inFrame(x, y) ? pixelAt(src, x, y) : outside;
}

}  // namespace

uint8_t bilinearSample(double u, double v, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    return blendSamples(std::fmod(u, 1.0), std::fmod(v, 1.0), p0, p1, p2, p3);
}

void whirl(const PictureBuffer& src, PictureBuffer& dst, double centreFactor, double degrees) {
    const WhirlGeometry& geometry = geometryFor(centreFactor, degrees);
    std::memcpy(dst.bytes, src.bytes, FRAME_BYTES);  // outside the oval every pixel is a copy
    for (int32_t i = 0; i < geometry.count; i++) {
        const WhirlStep& step = geometry.steps[i];
        const uint8_t* p0 = samplePixel(src, step.iu, step.iv);
        const uint8_t* p1 = samplePixel(src, step.iu + 1, step.iv);
        const uint8_t* p2 = samplePixel(src, step.iu, step.iv + 1);
        const uint8_t* p3 = samplePixel(src, step.iu + 1, step.iv + 1);
        uint8_t* out = dst.bytes + step.offset;
        for (int c = 0; c < 3; c++) out[c] = blendSamples(step.fu, step.fv, p0[c], p1[c], p2[c], p3[c]);
    }
}

void wrigglyEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* temporary = static_cast<PictureBuffer*>(allocateOrExit(FRAME_BYTES));
    whirl(source, *temporary, 0.25, -160.0);
    whirl(*temporary, shown, 0.75, 140.0);
    releaseBlock(temporary);
}
