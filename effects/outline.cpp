/*
 * Both sizes end in the shared edge filter, the frame's buffers being wrapped first.
 */
#include "effects/outline.h"
#include "effects/pixel_ops.h"

void outlineEffect(const PictureBuffer& source, PictureBuffer& shown) {
    outlineEffectAt(frameRef(source), frameRef(shown));
}

void outlineEffectAt(const PictureRef& source, const PictureRef& shown) {
    edgeMagnitudeAt(source, shown);
}
