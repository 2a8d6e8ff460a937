// Wriggly: two whirlpools, one in each half of the picture.
//
// Where each output pixel of a whirl takes its colour from depends only on the picture's size and
// the whirl's centre and angle, never on the picture, and costs a square root, a sine, a cosine
// and two fractional parts. For the frame that geometry is worked out once per whirl and kept;
// each run then only blends the four samples of every pixel, with the very same double
// arithmetic. At other sizes it would take more memory than the picture, so each row works out
// its positions as it goes; and the second whirl works in place on the result of the first,
// reading the box around its oval from a copy, instead of through a temporary whole picture.
#include "effects/wriggly.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "core/memory.h"
#include "core/row_bands.h"

namespace {

constexpr double DEGREE = 0.017453292519943295;  // pi / 180

// The source position of one output pixel inside the oval.
struct SourcePosition {
    int32_t iu, iv;  // truncated toward zero
    double fu, fv;   // its fractional parts
};

// A kept source position, with the byte offset of its output pixel in the frame.
struct WhirlStep {
    int32_t offset;
    SourcePosition from;
};

// The geometry of one whirl over the frame, kept for the life of the process.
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

WhirlShape shapeOf(int width, int height, double centreFactor, double degrees) {
    const double w = width, h = height;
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
inline bool insideOval(const WhirlShape& shape, int x, int y, double& dx, double& dy, double& d) {
    dy = (y - shape.yc) * shape.sy;
    dx = (x - shape.xc) * shape.sx;
    d = dx * dx + dy * dy;
    return d < shape.r2;
}

// The fractional part of u, as fmod(u, 1.0) gives it: u minus its whole part toward zero is
// exact in double precision.
inline double fractionOf(double u) {
    return u - std::trunc(u);
}

SourcePosition sourceFor(const WhirlShape& shape, double dx, double dy, double d) {
    double dist = std::sqrt(d) / shape.radius;
    double f = 1.0 - dist;
    double t = f * f * shape.angle;
    double s = std::sin(t), c = std::cos(t);
    double u = (c * dx - s * dy) / shape.sx + shape.xc;
    double v = (s * dx + c * dy) / shape.sy + shape.yc;
    SourcePosition from;
    from.iu = int32_t(u);
    from.iv = int32_t(v);
    from.fu = fractionOf(u);
    from.fv = fractionOf(v);
    return from;
}

WhirlGeometry buildGeometry(double centreFactor, double degrees) {
    WhirlShape shape = shapeOf(FRAME_WIDTH, FRAME_HEIGHT, centreFactor, degrees);
    double dx, dy, d;
    int32_t count = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++) count += insideOval(shape, x, y, dx, dy, d);
    WhirlGeometry geometry = {centreFactor, degrees, count,
                              static_cast<WhirlStep*>(allocateOrExit(sizeof(WhirlStep) * (count + 1)))};
    int32_t n = 0;
    for (int y = 0; y < FRAME_HEIGHT; y++)
        for (int x = 0; x < FRAME_WIDTH; x++)
            if (insideOval(shape, x, y, dx, dy, d))
                geometry.steps[n++] = {FRAME_ROW_BYTES * y + 3 * x, sourceFor(shape, dx, dy, d)};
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

// A sample outside the picture counts as 0 and is not read.
inline const uint8_t* samplePixel(const PictureRef& src, int32_t x, int32_t y) {
    static const uint8_t outside[3] = {0, 0, 0};
    return x >= 0 && x < src.width && y >= 0 && y < src.height ? pixelAt(src, x, y) : outside;
}

// A picture being whirled in place: the box of it that the whirl can change is read from a copy
// made before, the rest from the picture itself, which the whirl leaves alone there.
struct BoxedSource {
    PictureRef picture;
    PictureRef box;  // the copy
    int left, top;   // where the box lies in the picture
};

inline const uint8_t* samplePixel(const BoxedSource& src, int32_t x, int32_t y) {
    static const uint8_t outside[3] = {0, 0, 0};
    if (!(x >= 0 && x < src.picture.width && y >= 0 && y < src.picture.height)) return outside;
    const int32_t boxX = x - src.left, boxY = y - src.top;
    const bool inBox = boxX >= 0 && boxX < src.box.width && boxY >= 0 && boxY < src.box.height;
    return inBox ? pixelAt(src.box, boxX, boxY) : pixelAt(src.picture, x, y);
}

// Output pixel `out` from the four samples around source position `from`.
template <typename Source>
inline void blendPixel(const Source& src, const SourcePosition& from, uint8_t* out) {
    const uint8_t* p0 = samplePixel(src, from.iu, from.iv);
    const uint8_t* p1 = samplePixel(src, from.iu + 1, from.iv);
    const uint8_t* p2 = samplePixel(src, from.iu, from.iv + 1);
    const uint8_t* p3 = samplePixel(src, from.iu + 1, from.iv + 1);
    for (int c = 0; c < 3; c++) out[c] = blendSamples(from.fu, from.fv, p0[c], p1[c], p2[c], p3[c]);
}

// The columns first .. end - 1 of row y that may lie inside the oval: two pixels more each side
// than the oval's width there, so every pixel left out is well outside. Empty when first >= end.
void ovalSpan(const WhirlShape& shape, int width, int y, int& first, int& end) {
    const double dy = (y - shape.yc) * shape.sy;
    const double room = shape.r2 - dy * dy;
    first = end = 0;
    if (!(room > 0)) return;
    const double reach = std::sqrt(room) / shape.sx + 2.0;
    first = int(std::max(std::floor(shape.xc - reach), 0.0));
    end = int(std::min(std::ceil(shape.xc + reach) + 1.0, double(width)));
}

// Rows firstRow .. endRow - 1 of a whirl at any size, each position worked out as it is needed.
void whirlRows(PictureRef src, PictureRef dst, const WhirlShape& shape, int firstRow, int endRow) {
    double dx, dy, d;
    for (int y = firstRow; y < endRow; y++) {
        const uint8_t* in = pixelAt(src, 0, y);
        uint8_t* out = pixelAt(dst, 0, y);
        int first, end;
        ovalSpan(shape, src.width, y, first, end);
        if (first >= end) first = end = src.width;
        // Outside the oval every pixel is a copy.
        std::memcpy(out, in, 3 * size_t(first));
        std::memcpy(out + 3 * size_t(end), in + 3 * size_t(end), 3 * size_t(src.width - end));
        for (int x = first; x < end; x++) {
            if (insideOval(shape, x, y, dx, dy, d))
                blendPixel(src, sourceFor(shape, dx, dy, d), out + 3 * size_t(x));
            else
                std::memcpy(out + 3 * size_t(x), in + 3 * size_t(x), 3);
        }
    }
}

// The columns left .. right - 1 and rows top .. bottom - 1 that hold every pixel inside the oval,
// with pixels to spare each side.
struct OvalBox {
    int left, top, right, bottom;
};

OvalBox ovalBox(const WhirlShape& shape, int width, int height) {
    const double halfWidth = shape.radius / shape.sx + 3.0, halfHeight = shape.radius / shape.sy + 3.0;
    OvalBox box;
    box.left = int(std::max(std::floor(shape.xc - halfWidth), 0.0));
    box.right = int(std::min(std::ceil(shape.xc + halfWidth) + 1.0, double(width)));
    box.top = int(std::max(std::floor(shape.yc - halfHeight), 0.0));
    box.bottom = int(std::min(std::ceil(shape.yc + halfHeight) + 1.0, double(height)));
    return box;
}

// Rows firstRow .. endRow - 1 of a whirl of `src.picture` in place: only pixels inside the oval
// are written.
void whirlRowsInPlace(const BoxedSource& src, const WhirlShape& shape, int firstRow, int endRow) {
    double dx, dy, d;
    for (int y = firstRow; y < endRow; y++) {
        uint8_t* out = pixelAt(src.picture, 0, y);
        int first, end;
        ovalSpan(shape, src.picture.width, y, first, end);
        for (int x = first; x < end; x++)
            if (insideOval(shape, x, y, dx, dy, d)) blendPixel(src, sourceFor(shape, dx, dy, d), out + 3 * size_t(x));
    }
}

// The same as whirlAt from the picture into a copy of it, with only the box around the oval
// copied: the second whirl of Wriggly needs no second whole picture.
void whirlInPlaceAt(const PictureRef& picture, double centreFactor, double degrees) {
    const WhirlShape shape = shapeOf(picture.width, picture.height, centreFactor, degrees);
    const OvalBox box = ovalBox(shape, picture.width, picture.height);
    if (box.left >= box.right || box.top >= box.bottom) return;
    const int boxWidth = box.right - box.left, boxHeight = box.bottom - box.top;
    const PictureRef copy = {static_cast<uint8_t*>(allocateOrExit(size_t(3) * size_t(boxWidth) * size_t(boxHeight))),
                             boxWidth, boxHeight};
    for (int y = 0; y < boxHeight; y++)
        std::memcpy(pixelAt(copy, 0, y), pixelAt(picture, box.left, box.top + y), rowBytesOf(copy));
    const BoxedSource source = {picture, copy, box.left, box.top};
    forEachRowBand(picture.width, boxHeight, [&](int firstRow, int endRow) {
        whirlRowsInPlace(source, shape, box.top + firstRow, box.top + endRow);
    });
    releaseBlock(copy.bytes);
}

}  // namespace

uint8_t bilinearSample(double u, double v, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    return blendSamples(std::fmod(u, 1.0), std::fmod(v, 1.0), p0, p1, p2, p3);
}

void whirl(const PictureBuffer& src, PictureBuffer& dst, double centreFactor, double degrees) {
    const WhirlGeometry& geometry = geometryFor(centreFactor, degrees);
    const PictureRef from = frameRef(src);
    std::memcpy(dst.bytes, src.bytes, FRAME_BYTES);  // outside the oval every pixel is a copy
    for (int32_t i = 0; i < geometry.count; i++) {
        const WhirlStep& step = geometry.steps[i];
        blendPixel(from, step.from, dst.bytes + step.offset);
    }
}

void whirlAt(const PictureRef& src, const PictureRef& dst, double centreFactor, double degrees) {
    const WhirlShape shape = shapeOf(src.width, src.height, centreFactor, degrees);
    forEachRowBand(src.width, src.height,
                   [&](int firstRow, int endRow) { whirlRows(src, dst, shape, firstRow, endRow); });
}

void wrigglyEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* temporary = static_cast<PictureBuffer*>(allocateOrExit(FRAME_BYTES));
    whirl(source, *temporary, 0.25, -160.0);
    whirl(*temporary, shown, 0.75, 140.0);
    releaseBlock(temporary);
}

void wrigglyEffectAt(const PictureRef& source, const PictureRef& shown) {
    whirlAt(source, shown, 0.25, -160.0);
    whirlInPlaceAt(shown, 0.75, 140.0);
}
