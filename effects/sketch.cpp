#include "effects/sketch.h"
#include "core/memory.h"
#include "effects/pixel_ops.h"

void sketchEffect(const PictureBuffer& source, PictureBuffer& shown) {
    auto* edges = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
    lightnessGrey(source, shown);
    edgeMagnitude(shown, *edges);
    invertPicture(*edges, shown);
    releaseBlock(edges);
}
