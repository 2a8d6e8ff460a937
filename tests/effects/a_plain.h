// Plain per-pixel transcriptions of the effects of group A and the operations they are built
// from, at any size W x H, for checking the fast row-wise routes against. They follow the
// definitions step by step over whole pictures, with nothing fused or vectorised.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/picture.h"
#include "effects/emboss.h"
#include "effects/pixel_ops.h"
#include "effects/watery.h"
#include "tests/effects/a_pictures.h"

inline int channelAt(const PictureRef& p, int x, int y, int c) {
    return pixelAt(p, x, y)[c];
}

inline bool onBorderOf(const PictureRef& p, int x, int y) {
    return x == 0 || y == 0 || x == p.width - 1 || y == p.height - 1;
}

inline void copyPicture(const PictureRef& src, const PictureRef& dst) {
    std::memcpy(dst.bytes, src.bytes, byteCountOf(src));
}

inline int neighbourSum(const PictureRef& p, int x, int y, int c) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0) sum += channelAt(p, x + dx, y + dy, c);
    return sum;
}

inline uint8_t plainSharpen(const PictureRef& p, int x, int y, int c) {
    int v = 9 * channelAt(p, x, y, c) - neighbourSum(p, x, y, c);
    return uint8_t(v > 255 ? 255 : v < 0 ? 0 : v);
}

inline uint8_t plainEdge(const PictureRef& p, int x, int y, int c) {
    auto s = [&](int dx, int dy) { return channelAt(p, x + dx, y + dy, c); };
    int gx = s(-1, -1) + s(-1, 0) + s(-1, 1) - s(1, -1) - s(1, 0) - s(1, 1);
    int gy = s(-1, 1) + s(0, 1) + s(1, 1) - s(-1, -1) - s(0, -1) - s(1, -1);
    return uint8_t((std::abs(gx) + std::abs(gy)) % 256);
}

using PlainByte = uint8_t (*)(const PictureRef&, int, int, int);

// The 3 x 3 border rule: the border copied from src, every interior byte from `plain`.
inline void plain3x3(const PictureRef& src, const PictureRef& dst, PlainByte plain) {
    copyPicture(src, dst);
    for (int y = 1; y < src.height - 1; ++y)
        for (int x = 1; x < src.width - 1; ++x)
            for (int c = 0; c < 3; ++c) pixelAt(dst, x, y)[c] = plain(src, x, y, c);
}

inline void plainLightnessGrey(const PictureRef& src, const PictureRef& dst) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const uint8_t* p = pixelAt(src, x, y);
            int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            std::memset(pixelAt(dst, x, y), (hi + lo) / 2, 3);
        }
}

inline void plainInvert(const PictureRef& src, const PictureRef& dst) {
    for (size_t i = 0; i < byteCountOf(src); ++i) dst.bytes[i] = uint8_t(255 - src.bytes[i]);
}

inline void plainGamma(const PictureRef& src, const PictureRef& dst, double gamma) {
    const double k = 1.0 / 255.0;
    for (size_t i = 0; i < byteCountOf(src); ++i) dst.bytes[i] = uint8_t(std::pow(src.bytes[i] * k, gamma) * 255.0);
}

// The kernel filter pixel by pixel, straight from its definition.
inline void plainConvolve(const PictureRef& src, const PictureRef& dst, const Kernel3x3& kernel) {
    copyPicture(src, dst);
    for (int y = 1; y < src.height - 1; ++y)
        for (int x = 1; x < src.width - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int j = 0; j < 9; ++j) sum += kernel.k[j] * channelAt(src, x + j % 3 - 1, y + j / 3 - 1, c);
                int v = sum / kernel.k[9];
                pixelAt(dst, x, y)[c] = uint8_t(v >= 255 ? 255 : v < 0 ? 0 : v);
            }
}

// The vector median window by window: all 81 distances, the best sum starting at 10000, a later
// candidate taking equal sums.
inline void plainVectorMedian(const PictureRef& src, const PictureRef& dst) {
    const int offsets[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    copyPicture(src, dst);
    for (int y = 1; y < src.height - 1; ++y)
        for (int x = 1; x < src.width - 1; ++x) {
            const uint8_t* window[9];
            for (int k = 0; k < 9; ++k) window[k] = pixelAt(src, x + offsets[k][0], y + offsets[k][1]);
            int bestSum = 10000, best = -1;
            for (int k = 0; k < 9; ++k) {
                int sum = 0;
                for (int j = 0; j < 9; ++j)
                    for (int c = 0; c < 3; ++c) sum += std::abs(window[k][c] - window[j][c]);
                if (sum <= bestSum) {
                    bestSum = sum;
                    best = k;
                }
            }
            std::memcpy(pixelAt(dst, x, y), window[best], 3);
        }
}

inline void plainNegative(const PictureRef& src, const PictureRef& dst) {
    plainInvert(src, dst);
}

inline void plainOutline(const PictureRef& src, const PictureRef& dst) {
    plain3x3(src, dst, plainEdge);
}

inline void plainSketch(const PictureRef& src, const PictureRef& dst) {
    SizedPicture grey(src.width, src.height), edges(src.width, src.height);
    plainLightnessGrey(src, grey.ref());
    plain3x3(grey.ref(), edges.ref(), plainEdge);
    plainInvert(edges.ref(), dst);
}

// Per byte: out = max(min(128 + a, 255) - b, 0), with a and b the two kernels over the grey
// picture, clamped, and a = b = g on the one-pixel frame.
inline void plainEmboss(const PictureRef& src, const PictureRef& dst) {
    SizedPicture grey(src.width, src.height);
    plainLightnessGrey(src, grey.ref());
    auto at = [&](int x, int y) { return channelAt(grey.ref(), x, y, 0); };
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            int a = at(x, y), b = at(x, y);
            if (!onBorderOf(src, x, y)) {
                a = std::clamp(12 * at(x, y) - 4 * (at(x - 1, y - 1) + at(x, y - 1) + at(x - 1, y)), 0, 255);
                b = std::clamp(2 * (at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) - 6 * at(x, y), 0, 255);
            }
            std::memset(pixelAt(dst, x, y), std::max(std::min(128 + a, 255) - b, 0), 3);
        }
}

// The light of azimuth 30 degrees, elevation 45 and filter width 20, and the shade of one
// normal, in double precision in the order of the definition.
inline uint8_t plainShade(int nx, int ny) {
    const double azimuth = 0.5235987755982988, elevation = 0.7853981633974483;
    const double lightX = (std::cos(elevation) * std::cos(azimuth)) * 255.9;
    const double lightY = (std::cos(elevation) * std::sin(azimuth)) * 255.9;
    const double lightZ = std::sin(elevation) * 255.9;
    const double normalZ = double(1530 / 20);
    if (nx == 0 && ny == 0) return uint8_t(unsigned(lightZ));
    int d = int((ny * lightY + nx * lightX) + normalZ * lightZ);
    if (d < 0) return 0;
    return uint8_t(unsigned(d / std::sqrt(double(nx * nx + ny * ny) + normalZ * normalZ)));
}

// Rows 0 .. H - 3, columns 1 .. W - 2 shaded from the blue bytes of rows i .. i + 2; every other
// pixel of dst is left as it was.
inline void plainGemboss(const PictureRef& src, const PictureRef& dst) {
    auto t = [&](int x, int y) { return channelAt(src, x, y, 0); };
    for (int i = 0; i + 2 < src.height; ++i)
        for (int x = 1; x < src.width - 1; ++x) {
            int nx = t(x - 1, i) + t(x - 1, i + 1) + t(x - 1, i + 2) - t(x + 1, i) - t(x + 1, i + 1) - t(x + 1, i + 2);
            int ny = t(x - 1, i + 2) + t(x, i + 2) + t(x + 1, i + 2) - t(x - 1, i) - t(x, i) - t(x + 1, i);
            std::memset(pixelAt(dst, x, i), plainShade(nx, ny), 3);
        }
}

inline void plainWatery(const PictureRef& src, const PictureRef& dst) {
    SizedPicture a(src.width, src.height), b(src.width, src.height);
    plainGamma(src, a.ref(), 0.7);
    plainVectorMedian(a.ref(), b.ref());
    plainVectorMedian(b.ref(), a.ref());
    plainVectorMedian(a.ref(), b.ref());
    plain3x3(b.ref(), dst, plainSharpen);
}

// Tawny with its reduced tables: red v + trunc(30 x shadowsUp[v]) at most 255, green v, blue
// v - trunc(30 x shadowsDown[v]) at least 0, each of the lightness.
inline void plainTawny(const PictureRef& src, const PictureRef& dst) {
    const double r = 1.0 / 127.0;
    uint8_t red[256], blue[256];
    for (int v = 0; v < 256; ++v) {
        double m = (v - 127.0) * r;
        double shadowsUp = (1.0 - m * m) * 0.667;
        double shadowsDown = 1.075 - 1.0 / ((255 - v) * 0.0625 + 1.0);
        red[v] = uint8_t(std::min(v + int(30.0 * shadowsUp), 255));
        blue[v] = uint8_t(std::max(v - int(30.0 * shadowsDown), 0));
    }
    plainLightnessGrey(src, dst);
    for (size_t i = 0; i < byteCountOf(dst); i += 3) {
        dst.bytes[i] = blue[dst.bytes[i]];
        dst.bytes[i + 2] = red[dst.bytes[i + 2]];
    }
}

// The builds of the vectorised loops that the fast routes are compared across, widest first (a
// processor without the instructions runs the next).
struct Build {
    const char* name;
    bool wide;
    bool widest;
};
constexpr Build builds[] = {{"512-bit", true, true}, {"256-bit", true, false}, {"plain", false, false}};

inline void useBuild(const Build& build) {
    allowWideEffectRoute(build.wide);
    allowWidestWateryRoute(build.widest);
}
