#include "effects/gemboss.h"
#include <cmath>

EmbossLightRecord EmbossLight;

namespace {

// Light from 30 degrees round and 45 degrees up; filter width 20 gives normals a z of 76.
constexpr double LIGHT_AZIMUTH = 0.5235987755982988;
constexpr double LIGHT_ELEVATION = 0.7853981633974483;
constexpr uint16_t FILTER_WIDTH = 20;

unsigned shadeOf(int nx, int ny) {
    if (nx == 0 && ny == 0) return unsigned(EmbossLight.flatShade);
    int d = int((ny * EmbossLight.lightY + nx * EmbossLight.lightX) + EmbossLight.normalZLightZ);
    if (d < 0) return 0;
    double length = std::sqrt(double(nx * nx + ny * ny) + EmbossLight.normalZSquared);
    return unsigned(d / length);
}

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

void embossRow(const uint8_t* top, const uint8_t* middle, const uint8_t* bottom, uint8_t* out, int width) {
    for (int x = 1; x < width - 1; ++x) {
        int left = 3 * (x - 1), centre = 3 * x, right = 3 * (x + 1);
        int nx = top[left] + middle[left] + bottom[left] - top[right] - middle[right] - bottom[right];
        int ny = bottom[left] + bottom[centre] + bottom[right] - top[left] - top[centre] - top[right];
        uint8_t shade = uint8_t(shadeOf(nx, ny));
        out[centre] = shade;
        out[centre + 1] = shade;
        out[centre + 2] = shade;
    }
}

void gembossEffect(const PictureBuffer& source, PictureBuffer& shown) {
    setEmbossLight(LIGHT_AZIMUTH, LIGHT_ELEVATION, FILTER_WIDTH);
    for (int i = 0; i <= FRAME_HEIGHT - 3; ++i)
        embossRow(pixelAt(source, 0, i), pixelAt(source, 0, i + 1), pixelAt(source, 0, i + 2),
                  pixelAt(shown, 0, i), FRAME_WIDTH);
}
