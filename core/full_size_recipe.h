// What the program remembers so that Save Full Size can make the shown picture again from the
// photo: the recipe of the picture on screen, and of resultPicture, which the turns are made from.
// The command handlers call these where they rewrite the pictures; nothing else of the editing
// state depends on them.
#pragma once
#include "core/full_size.h"

// The recipe of what shownPicture shows now (zoom aside).
const FullSizeRecipe& shownFullSizeRecipe();

// Open installed the photo `name`: no effect, no turn.
void rememberOpenedPhoto(const WCHAR* name);
// Tweeny's second picture was read from `name`.
void rememberSecondPicture(const WCHAR* name);
// An effect of the command pattern ran from the photo into both pictures.
void rememberPatternEffect(const EffectRow* effect);
// Twichy or Facetoy started: the screen shows the opened photo, resultPicture is kept.
void rememberPhotoShown();
// Twichy's Apply pinched the photo at the tap (frame coordinates).
void rememberTwichy(const EffectRow* effect, int tapX, int tapY);
// Facetoy's Apply burnt `sticker` of `size` in at the tap; `drawn` is 0 when no sticker was
// placed, so that the picture did not change.
void rememberFacetoy(const EffectRow* effect, int drawn, Sticker sticker, StickerSize size, int tapX, int tapY);
// Tweeny ended on its last frame; resultPicture holds the photo again.
void rememberTweeny(const EffectRow* effect);
// A turn button showed resultPicture in turn state `state`.
void rememberTurn(unsigned state);
// Forgets everything (a fresh run in the same process).
void forgetFullSizeRecipes();
