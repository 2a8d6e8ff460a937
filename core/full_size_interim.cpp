// TEMPORARY stand-in for the full-size engine, so that the program's command can be built and
// tried before the engine arrives (it replaces this file). It redoes the recipe on the frame
// (the photo fitted to 240 x 320, the pattern effects and Twichy only) and saves that, with the
// frame and the editing state put back afterwards. It reports progress and honours a cancel by
// writing nothing, as the real one does.
#include <cstring>
#include <memory>
#include "core/full_size.h"
#include "core/state.h"
#include "core/view.h"
#include "effects/pinch_warp.h"
#include "files/file_failure.h"

namespace {

// The three frame pictures, kept aside while the recipe is redone on them.
struct KeptFrame {
    PictureBuffer source, shown, result;
};

}  // namespace

FullSizeResult saveFullSize(const FullSizeRecipe& recipe, const WCHAR* outName, SaveFormat format,
                            int quality, const std::function<bool(int percent)>& keepGoing, std::string& reason) {
    if (!keepGoing(0)) return FULL_SIZE_CANCELLED;
    auto kept = std::make_unique<KeptFrame>();
    std::memcpy(&kept->source, sourcePicture, sizeof(PictureBuffer));
    std::memcpy(&kept->shown, shownPicture, sizeof(PictureBuffer));
    std::memcpy(&kept->result, resultPicture, sizeof(PictureBuffer));
    auto putBack = [&] {
        std::memcpy(sourcePicture, &kept->source, sizeof(PictureBuffer));
        std::memcpy(shownPicture, &kept->shown, sizeof(PictureBuffer));
        std::memcpy(resultPicture, &kept->result, sizeof(PictureBuffer));
    };
    if (!readPictureFile(recipe.photoName.c_str())) {
        reason = std::string("the photo ") + fileFailureReason();
        putBack();
        return FULL_SIZE_FAILED;
    }
    std::memcpy(shownPicture, sourcePicture, sizeof(PictureBuffer));
    EffectKind kind = recipe.effect ? recipe.effect->kind : EffectKind::Fade;
    if (kind == EffectKind::Pattern) recipe.effect->effect(*sourcePicture, *shownPicture);
    if (kind == EffectKind::Pinch) pinchWarp(*sourcePicture, *shownPicture, recipe.tapX, recipe.tapY);
    std::memcpy(resultPicture, shownPicture, sizeof(PictureBuffer));
    turnPicture(recipe.turn);
    if (!keepGoing(50)) {
        putBack();
        return FULL_SIZE_CANCELLED;
    }
    SaveResult saved = savePictureFile(outName, format, quality);
    putBack();
    keepGoing(100);
    if (saved == SAVE_NOT_CREATED || saved == SAVE_NOT_WRITTEN) {
        reason = fileFailureReason();
        return FULL_SIZE_FAILED;
    }
    return FULL_SIZE_SAVED;
}
