#include "core/full_size.h"
#include <cstdio>
#include <cstdlib>
#include "files/file_failure.h"
#include "files/fit_target.h"
#include "files/full_size.h"

namespace {

// The steps whose ends are reported: the read, the effect, the turn, then the save.
constexpr int FULL_SIZE_STEPS = 4;

struct ProgressRelay {
    const std::function<bool(int percent)>* keepGoing;
};

bool relayProgress(void* context, int stepsDone, int) {
    auto* relay = static_cast<ProgressRelay*>(context);
    return (*relay->keepGoing)(100 * stepsDone / FULL_SIZE_STEPS);
}

// The recipe's effect with its parameters. Tweeny's second picture is read at its own upright
// size; the effect fits it to the photo's.
bool effectOfRecipe(const FullSizeRecipe& recipe, EffectAtSize& run) {
    run.effect = recipe.effect;
    run.tapX = recipe.tapX;
    run.tapY = recipe.tapY;
    run.sticker = recipe.sticker;
    run.stickerSize = recipe.stickerSize;
    if (recipe.effect == nullptr || recipe.effect->kind != EffectKind::Fade) return true;
    const std::wstring& second = recipe.secondName.empty() ? recipe.photoName : recipe.secondName;
    return readPictureAt(second.c_str(), OutputSize{OutputSizeKind::Original}, run.second);
}

// The most pictures of the photo's size a full-size run holds at once.
constexpr size_t PICTURES_AT_ONCE = 4;

// Whether the memory for a full-size run of the opened photo can be had. Where memory is really
// limited (the page's heap), a photo too large for it is refused with a reason here rather than
// ending the program halfway through.
bool memoryForFullSize(std::string& reason) {
    int width = 0, height = 0;
    lastFramedPictureSize(width, height);
    size_t bytes = PICTURES_AT_ONCE * 3 * size_t(width) * size_t(height);
    void* trial = std::malloc(bytes);
    if (trial != nullptr) {
        std::free(trial);
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "not enough memory for the picture at its full size (%d x %d)", width, height);
    reason = text;
    return false;
}

}  // namespace

FullSizeResult saveFullSize(const FullSizeRecipe& recipe, const WCHAR* outName, SaveFormat format, int quality,
                            const std::function<bool(int percent)>& keepGoing, std::string& reason) {
    if (!keepGoing(0)) return FULL_SIZE_CANCELLED;
    if (!memoryForFullSize(reason)) return FULL_SIZE_FAILED;
    EffectAtSize run;
    if (!effectOfRecipe(recipe, run)) {
        reason = fileFailureReason();
        return FULL_SIZE_FAILED;
    }
    ProgressRelay relay{&keepGoing};
    PictureRef picture = {nullptr, 0, 0};
    bool made = makePictureAt(recipe.photoName.c_str(), OutputSize{OutputSizeKind::Original}, run,
                              int(recipe.turn & 3), picture, relayProgress, &relay);
    releasePicture(run.second);
    if (!made) {
        reason = fileFailureReason();
        return reason == CANCELLED_REASON ? FULL_SIZE_CANCELLED : FULL_SIZE_FAILED;
    }
    SaveResult saved = savePictureFileOf(outName, picture, format, quality);
    releasePicture(picture);
    if (saved == SAVE_NOT_CREATED || saved == SAVE_NOT_WRITTEN) {
        reason = fileFailureReason();
        return FULL_SIZE_FAILED;
    }
    keepGoing(100);
    return FULL_SIZE_SAVED;
}
