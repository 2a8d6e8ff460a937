#include "effects/negative.h"

void negativeEffect(const PictureBuffer& source, PictureBuffer& shown) {
    for (int i = 0; i < FRAME_BYTES; ++i) shown.bytes[i] = static_cast<uint8_t>(255 - source.bytes[i]);
}
