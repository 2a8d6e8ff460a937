// The frame or a picture at another size as the readers' destination.
#include "files/fit_target.h"
#include "core/memory.h"
#include "core/state.h"
#include "files/fit_to_frame.h"

namespace {

struct SizedRead {
    bool active;
    bool original;
    int width;
    int height;
    PictureRef result;
};

SizedRead sizedRead = {};
PictureRef pending = {};  // fitted, not yet handed over

}  // namespace

void beginSizedRead(bool original, int width, int height) {
    sizedRead = SizedRead{true, original, width, height, PictureRef{nullptr, 0, 0}};
}

PictureRef endSizedRead() {
    // Drops what a failed read left unfinished; a picture already handed over is in
    // sizedRead.result, and its ownership passes to the caller.
    abandonFitted();
    PictureRef result = sizedRead.result;
    sizedRead = {};
    return result;
}

bool sizedReadActive() { return sizedRead.active; }

bool sizedReadKeepsSize(int width, int height) {
    return sizedRead.active && (sizedRead.original || (sizedRead.width == width && sizedRead.height == height));
}

namespace {
// The upright size of the picture being fitted into the frame, and of the last one installed.
int fittingWidth = 0;
// Copied to the framed size only in finishFitted, so a read that fails leaves the last installed
// size as it was.
int fittingHeight = 0;
int framedWidth = 0;
int framedHeight = 0;
}  // namespace

void lastFramedPictureSize(int& width, int& height) {
    width = framedWidth;
    height = framedHeight;
}

// The sized-read state must not change between this call and finishFitted, which relies on it to
// know whether pending is a whole PictureBuffer or plain picture bytes.
PictureRef beginFitted(int uprightWidth, int uprightHeight) {
    abandonFitted();
    if (!sizedRead.active) {
        fittingWidth = uprightWidth;
        fittingHeight = uprightHeight;
        PictureBuffer* frame = static_cast<PictureBuffer*>(allocateOrExit(sizeof(PictureBuffer)));
        pending = frameRef(*frame);
        return pending;
    }
    int width = sizedRead.original ? uprightWidth : sizedRead.width;
    int height = sizedRead.original ? uprightHeight : sizedRead.height;
    pending = PictureRef{nullptr, width, height};
    pending.bytes = static_cast<uint8_t*>(allocatePictureBytes(byteCountOf(pending)));
    return pending;
}

void finishFitted(bool reverseRows) {
    if (sizedRead.active) {
        if (reverseRows) reversePictureRows(pending);
        releaseBlock(sizedRead.result.bytes);
        sizedRead.result = pending;
    } else {
        PictureBuffer* frame = reinterpret_cast<PictureBuffer*>(pending.bytes);
        if (reverseRows) reverseFrameRows(*frame);
        if (!secondPictureLoad) {  // Tweeny's second picture is not the opened photo
            framedWidth = fittingWidth;
            framedHeight = fittingHeight;
        }
        // Swaps pointers instead of copying the picture: frame comes back holding the buffer
        // shownPicture had before, and that old buffer is what the next line releases.
        adoptFittedFrame(frame);
        releaseBlock(frame);
    }
    // Ownership has moved on, so pending is forgotten without a release; otherwise the next
    // abandonFitted would free a picture still in use.
    pending = {};
}

void abandonFitted() {
    releaseBlock(pending.bytes);
    pending = {};
}
