/*
 * Ties each effect name to the procedure that carries it out, and finds an entry by walking the
 * table from the top. An entry with neither an effect nor a warp gives the caller nothing to call,
 * so the caller must tell such entries apart itself.
 */
#include "effects/effect_names.h"
#include <cstring>
#include "effects/canvas.h"
#include "effects/emboss.h"
#include "effects/gemboss.h"
#include "effects/negative.h"
#include "effects/olify.h"
#include "effects/outline.h"
#include "effects/pinch_warp.h"
#include "effects/rolly_polly.h"
#include "effects/sketch.h"
#include "effects/tawny.h"
#include "effects/watery.h"
#include "effects/wriggly.h"

// In the order of the Effects menu.
const BatchEffect batchEffects[] = {
    {"none", nullptr, nullptr},
    {"negative", negativeEffect, nullptr},
    {"tawny", tawnyEffect, nullptr},
    {"sketch", sketchEffect, nullptr},
    {"tweeny", nullptr, nullptr},  // fades to a second picture (--second): app/batch
    {"canvas", canvasEffect, nullptr},
    {"gemboss", gembossEffect, nullptr},
    {"emboss", embossEffect, nullptr},
    {"outline", outlineEffect, nullptr},
    {"olify", olifyEffect, nullptr},
    {"rolly-polly", rollyPollyEffect, nullptr},
    {"watery", wateryEffect, nullptr},
    {"wriggly", wrigglyEffect, nullptr},
    {"twichy", nullptr, pinchWarp},
    {"facetoy", nullptr, nullptr, true},
};
// Counted here because the header declares the array without a size, so sizeof cannot work
// elsewhere.
const int batchEffectCount = sizeof batchEffects / sizeof batchEffects[0];

// The match is exact and case-sensitive: "Canvas" gives null. The result points into the static
// table, so it stays valid and is not freed.
const BatchEffect* findBatchEffect(const char* name) {
    for (const BatchEffect& entry : batchEffects) {
        if (std::strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}
