#include "effects/tweeny.h"
#include <utility>
#include "core/effect_command.h"
#include "core/full_size_recipe.h"
#include "core/memory.h"
#include "core/row_bands.h"
#include "core/state.h"
#include "files/open_save.h"

namespace {

constexpr uint8_t LAST_ALPHA = 4 * (TWEENY_FRAMES_PER_PASS - 1);  // 252

// out = (start x (255 - alpha) + target x alpha) >> 8 for `count` bytes. Both weights are 8-bit,
// so each sum stays below 65536.
void blendBytes(const uint8_t* target, const uint8_t* start, uint8_t* out, size_t count, uint8_t alpha) {
    const uint16_t startWeight = uint8_t(255 - alpha), targetWeight = alpha;
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t((start[i] * startWeight + target[i] * targetWeight) >> 8);
}

}  // namespace

void tweenyBlend(const PictureBuffer& target, const PictureBuffer& start, PictureBuffer& out, int width,
                 int height, uint8_t alpha) {
    blendBytes(target.bytes, start.bytes, out.bytes, size_t(width) * height * 3, alpha);
}

void tweenyLastFrameAt(const PictureRef& first, const PictureRef& second, const PictureRef& shown) {
    // Passes fade B to A, A to B, B to A; the third pass ends on target A, start B.
    forEachRowBand(first.width, first.height, [&](int firstRow, int endRow) {
        blendBytes(pixelAt(first, 0, firstRow), pixelAt(second, 0, firstRow), pixelAt(shown, 0, firstRow),
                   rowBytesOf(first) * size_t(endRow - firstRow), LAST_ALPHA);
    });
}

void playTweeny(PictureBuffer*& work, const std::function<void(int frame)>& frameReady) {
    for (int pass = 0; pass < TWEENY_PASSES; ++pass) {
        for (int f = 0; f < TWEENY_FRAMES_PER_PASS; ++f) {
            tweenyBlend(*work, *sourcePicture, *shownPicture, FRAME_WIDTH, FRAME_HEIGHT, uint8_t(4 * f));
            frameReady(pass * TWEENY_FRAMES_PER_PASS + f);
        }
        std::swap(work, sourcePicture);
    }
    freePicture(work);
    copyPicture(*resultPicture, *sourcePicture);
}

LRESULT runTweeny(HWND window, UINT id, LPARAM, UINT) {
    secondPictureLoad = 1;
    resetViewState();
    // Running out of memory here is not the end of the program: the user is told and goes on.
    auto* work = static_cast<PictureBuffer*>(LocalAlloc(LMEM_FIXED, sizeof(PictureBuffer)));
    if (work == nullptr) {
        MessageBoxW(window, L"Low Memory", L"", MB_OK);
        secondPictureLoad = 0;
        return 0;
    }
    copyPicture(*work, *sourcePicture);
    copyPicture(*shownPicture, *sourcePicture);
    repaintNow(window, FALSE);

    MessageBoxW(window, L"Select a another Image to view the Twany effect.", L"", MB_OK);
    // A cancelled dialog or a file that cannot be read leaves the first picture in
    // sourcePicture: the animation then fades between the first picture and itself.
    openPicture(window);

    beginLongWork(window);
    playTweeny(work, [window](int) {
        repaintNow(window, FALSE);
        Sleep(TWEENY_PAUSE);
    });
    secondPictureLoad = 0;
    rememberTweeny(effectOfCommand(id));
    SetCursor(nullptr);
    return 0;
}
