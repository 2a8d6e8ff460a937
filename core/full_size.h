// Full size: what the program shows, redone on the opened photo at its own upright size and saved.
// The frame stays the preview; this path reads the photo again and never touches the frame
// buffers or the rest of the editing state.
#pragma once
#include <functional>
#include <string>
#include "core/effect_table.h"
#include "files/open_save.h"
#include "shell/facetoy.h"

// What the program remembers of the picture it shows, so that it can be made again at full size:
// the photo it opened, and the last effect command with its parameters (none: the opened photo).
struct FullSizeRecipe {
    std::wstring photoName;                // the opened photo
    const EffectRow* effect = nullptr;     // the last effect, or null
    int tapX = 0;                          // Twichy and Facetoy: the tap, in frame coordinates
    int tapY = 0;
    Sticker sticker = Sticker::Moustache;  // Facetoy
    StickerSize stickerSize = StickerSize::Small;
    std::wstring secondName;               // Tweeny: the second picture
    unsigned turn = 0;                     // the view's turn state, made a whole-picture turn
};

enum FullSizeResult { FULL_SIZE_SAVED, FULL_SIZE_CANCELLED, FULL_SIZE_FAILED };

// Reads recipe.photoName at its own upright size, redoes the recipe on it and saves it under
// `outName` in `format` (quality: JPEG and lossy WebP; FULL_SIZE_JPEG_QUALITY for JPEG by default)
// through the safe save. `keepGoing` is called now and then with the work done so far in
// percent; when it returns false the work stops and nothing is written. On failure `reason`
// says why, in words for the user.
FullSizeResult saveFullSize(const FullSizeRecipe& recipe, const WCHAR* outName, SaveFormat format, int quality,
                            const std::function<bool(int percent)>& keepGoing, std::string& reason);
