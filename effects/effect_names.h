// The effects the batch tool knows, by the name a user types: the menu text in lower case
// without '&', plus "none".
#pragma once
#include "core/effect_command.h"

// A warp pulls the picture toward a tapped point (--tap X,Y).
using WarpProc = void (*)(const PictureBuffer& source, PictureBuffer& shown, int tapX, int tapY);

struct BatchEffect {
    const char* name;
    EffectProc effect;  // null for "none", the warp and tweeny: the opened picture is saved as it is
    WarpProc warp;      // the pinch around a tap (--tap); the batch tool runs it as Apply does
    bool makeUp = false;  // facetoy: a sticker burnt in at the tap (--sticker, --size)
};

extern const BatchEffect batchEffects[];
extern const int batchEffectCount;

// The effect called `name`, or null when there is none.
const BatchEffect* findBatchEffect(const char* name);
