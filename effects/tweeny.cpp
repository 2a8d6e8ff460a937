#include "effects/tweeny.h"
#include <utility>
#include "core/effect_command.h"
#include "core/full_size_recipe.h"
#include "core/memory.h"
#include "core/state.h"
#include "files/open_save.h"

void tweenyBlend(const PictureBuffer& target, const PictureBuffer& start, PictureBuffer& out, int width,
                 int height, uint8_t alpha) {
    // Both weights are 8-bit, so each sum stays below 65536.
    const uint16_t startWeight = uint8_t(255 - alpha), targetWeight = alpha;
    const size_t count = size_t(width) * height * 3;
    for (size_t i = 0; i < count; ++i) {
        out.bytes[i] = uint8_t((start.bytes[i] * startWeight + target.bytes[i] * targetWeight) >> 8);
    }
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
