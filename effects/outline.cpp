#include "effects/outline.h"
#include "effects/pixel_ops.h"

void outlineEffect(const PictureBuffer& source, PictureBuffer& shown) {
    edgeMagnitude(source, shown);
}
