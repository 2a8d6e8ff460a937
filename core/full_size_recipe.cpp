#include "core/full_size_recipe.h"

namespace {

FullSizeRecipe shown;   // what shownPicture shows
FullSizeRecipe result;  // what resultPicture holds (never turned)
// Tweeny's second picture, until the animation has used it ("" when none could be read).
std::wstring pendingSecond;

// The photo alone, as Open shows it.
FullSizeRecipe photoOnly() {
    FullSizeRecipe photo;
    photo.photoName = result.photoName;
    return photo;
}

}  // namespace

const FullSizeRecipe& shownFullSizeRecipe() { return shown; }

void rememberOpenedPhoto(const WCHAR* name) {
    result = FullSizeRecipe{};
    result.photoName = name;
    shown = result;
    pendingSecond.clear();
}

void rememberSecondPicture(const WCHAR* name) { pendingSecond = name; }

void rememberPatternEffect(const EffectRow* effect) {
    result = photoOnly();
    result.effect = effect;
    shown = result;
}

void rememberPhotoShown() { shown = photoOnly(); }

void rememberTwichy(const EffectRow* effect, int tapX, int tapY) {
    result = photoOnly();
    result.effect = effect;
    result.tapX = tapX;
    result.tapY = tapY;
    shown = result;
}

void rememberFacetoy(const EffectRow* effect, int drawn, Sticker sticker, StickerSize size, int tapX, int tapY) {
    // The burn-in keeps what the screen showed, and resultPicture takes it.
    if (drawn) {
        shown = photoOnly();
        shown.effect = effect;
        shown.tapX = tapX;
        shown.tapY = tapY;
        shown.sticker = sticker;
        shown.stickerSize = size;
    }
    result = shown;
}

void rememberTweeny(const EffectRow* effect) {
    result = photoOnly();
    shown = result;
    shown.effect = effect;
    // A second picture that could not be read leaves the photo to fade into itself.
    shown.secondName = pendingSecond.empty() ? result.photoName : pendingSecond;
    pendingSecond.clear();
}

void rememberTurn(unsigned state) {
    shown = result;
    shown.turn = state;
}

void forgetFullSizeRecipes() {
    shown = result = FullSizeRecipe{};
    pendingSecond.clear();
}
