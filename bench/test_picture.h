// The picture the command benchmarks open: a real-looking pattern in all three buffers, as after
// an Open, so that every command has work to do.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/memory.h"
#include "core/state.h"

inline void installTestPicture() {
    ensurePicture(sourcePicture);
    ensurePicture(shownPicture);
    ensurePicture(resultPicture);
    for (int i = 0; i < FRAME_BYTES; ++i) sourcePicture->bytes[i] = static_cast<uint8_t>(i * 7 + i / 720);
    std::memcpy(shownPicture->bytes, sourcePicture->bytes, FRAME_BYTES);
    std::memcpy(resultPicture->bytes, sourcePicture->bytes, FRAME_BYTES);
    pictureLoaded = 1;
    repaintRect = {0, 0, FRAME_WIDTH, FRAME_HEIGHT};
}
