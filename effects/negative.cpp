/*
 * Subtracts every picture byte from 255; the frame-size call wraps its buffers as references and
 * hands them to the any-size one, which works in bands.
 */
#include "effects/negative.h"
#include "core/row_bands.h"

void negativeEffect(const PictureBuffer& source, PictureBuffer& shown) {
    negativeEffectAt(frameRef(source), frameRef(shown));
}

void negativeEffectAt(const PictureRef& source, const PictureRef& shown) {
    const size_t rowBytes = rowBytesOf(source);
    forEachRowBand(source.width, source.height, [&](int firstRow, int endRow) {
        const uint8_t* in = pixelAt(source, 0, firstRow);
        uint8_t* out = pixelAt(shown, 0, firstRow);
        // One count covers the whole band, which relies on rows following each other without gaps.
        const size_t count = rowBytes * size_t(endRow - firstRow);
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(255 - in[i]);
    });
}
