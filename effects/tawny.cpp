#include "effects/tawny.h"
#include <algorithm>
#include "core/row_bands.h"
#include "effects/pixel_ops.h"

double shadowsUp[256];
double shadowsDown[256];
double midsUp[256];
double midsDown[256];
double highsUp[256];
double highsDown[256];

namespace {

enum Channel { RED, GREEN, BLUE };
enum ToneRange { SHADOWS, MIDTONES, HIGHLIGHTS };

// The colour balance, channel by tonal range: red up and blue down in the shadows.
constexpr double toneShift[3][3] = {
    {30.0, 0.0, 0.0},   // red
    {0.0, 0.0, 0.0},    // green
    {-30.0, 0.0, 0.0},  // blue
};

// The transfer table a range uses for a channel: the "Up" table for a positive shift.
const double* chosenTransfer(int channel, int range) {
    bool up = toneShift[channel][range] > 0;
    switch (range) {
        case SHADOWS: return up ? shadowsUp : shadowsDown;
        case MIDTONES: return up ? midsUp : midsDown;
        default: return up ? highsUp : highsDown;
    }
}

// Entry v: v moved by each range in turn, shadows first, each lookup indexed by the value the
// previous range left, clamped after every range.
void buildChannelTable(int channel, ChannelTable& table) {
    const double* transfer[3];
    for (int range = SHADOWS; range <= HIGHLIGHTS; ++range) transfer[range] = chosenTransfer(channel, range);
    for (int v = 0; v < 256; ++v) {
        int n = v;
        for (int range = SHADOWS; range <= HIGHLIGHTS; ++range) {
            n += int(toneShift[channel][range] * transfer[range][n]);
            n = std::clamp(n, 0, 255);
        }
        table.value[v] = uint8_t(n);
    }
}

}  // namespace

void buildToneTransfers() {
    const double reciprocal127 = 1.0 / 127.0;
    for (int i = 0; i < 256; ++i) {
        double h = 1.075 - 1.0 / (i * 0.0625 + 1.0);
        highsUp[i] = h;
        shadowsDown[255 - i] = h;
        double m = (i - 127.0) * reciprocal127;
        double w = (1.0 - m * m) * 0.667;
        midsUp[i] = w;
        midsDown[i] = w;
        shadowsUp[i] = w;
        highsDown[i] = w;
    }
}

void tawnyEffect(const PictureBuffer& source, PictureBuffer& shown) {
    tawnyEffectAt(frameRef(source), frameRef(shown));
}

// The lightness of each pixel goes straight through the channel tables: the bytes of a grey
// picture mapped afterwards, without holding that picture.
void tawnyEffectAt(const PictureRef& source, const PictureRef& shown) {
    buildToneTransfers();
    ChannelTable red, green, blue;
    buildChannelTable(RED, red);
    buildChannelTable(GREEN, green);
    buildChannelTable(BLUE, blue);
    const size_t rowBytes = rowBytesOf(source);
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        const uint8_t* in = pixelAt(source, 0, firstRow);
        uint8_t* out = pixelAt(shown, 0, firstRow);
        const size_t count = rowBytes * size_t(endRow - firstRow);
        for (size_t i = 0; i < count; i += 3) {
            const int grey = lightness(in[i], in[i + 1], in[i + 2]);
            out[i] = blue.value[grey];
            out[i + 1] = green.value[grey];
            out[i + 2] = red.value[grey];
        }
    });
}
