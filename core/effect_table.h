// The effects, one row each. The command table's effect rows, the Effects menu items Open
// enables, and the batch tool's effect names, checks and help are all built from EffectTable:
// a new effect is one row here (and its item in the menu resource).
#pragma once
#include <cstddef>
#include "core/commands.h"
#include "core/effect_command.h"
#include "effects/canvas.h"
#include "effects/emboss.h"
#include "effects/gemboss.h"
#include "effects/negative.h"
#include "effects/olify.h"
#include "effects/outline.h"
#include "effects/rolly_polly.h"
#include "effects/sketch.h"
#include "effects/tawny.h"
#include "effects/watery.h"
#include "effects/wriggly.h"

// How an effect's command runs.
enum class EffectKind {
    Pattern,  // the effect command pattern: `effect` from sourcePicture into shownPicture
    Fade,     // Tweeny: fades to a second picture and back (batch: --second)
    Pinch,    // Twichy: pinches the picture around a tapped point (batch: --tap)
    MakeUp,   // Facetoy: a sticker burnt in where the user taps (batch: --tap, --sticker, --size)
};

struct EffectRow {
    UINT id;
    UINT secondId;          // another command identifier that runs the same, or 0
    const WCHAR* menuText;  // the Effects menu item
    const char* batchName;  // the menu text in lower case without '&'
    EffectKind kind;
    EffectProc effect;      // Pattern only
    SizedEffectProc effectAt;  // Pattern only: the effect at any size (full size)
    int eraseAfter;         // Pattern only: the last repaint erases first
};

// In the order of the command table's rows.
inline constexpr EffectRow EffectTable[] = {
    {ID_NEGATIVE, 0, L"&Negative", "negative", EffectKind::Pattern, negativeEffect, negativeEffectAt, 1},
    {ID_TAWNY, ID_TAWNY_SECOND, L"&Tawny", "tawny", EffectKind::Pattern, tawnyEffect, tawnyEffectAt, 0},
    {ID_SKETCH, 0, L"&Sketch", "sketch", EffectKind::Pattern, sketchEffect, sketchEffectAt, 0},
    {ID_TWEENY, 0, L"&Tweeny", "tweeny", EffectKind::Fade, nullptr, nullptr, 0},
    {ID_CANVAS, 0, L"&Canvas", "canvas", EffectKind::Pattern, canvasEffect, canvasEffectAt, 0},
    {ID_GEMBOSS, 0, L"&Gemboss", "gemboss", EffectKind::Pattern, gembossEffect, gembossEffectAt, 0},
    {ID_EMBOSS, 0, L"&Emboss", "emboss", EffectKind::Pattern, embossEffect, embossEffectAt, 0},
    {ID_OLIFY, 0, L"&Olify", "olify", EffectKind::Pattern, olifyEffect, olifyEffectAt, 1},
    {ID_ROLLY_POLLY, 0, L"&Rolly-Polly", "rolly-polly", EffectKind::Pattern, rollyPollyEffect, rollyPollyEffectAt, 1},
    {ID_WATERY, 0, L"&Watery", "watery", EffectKind::Pattern, wateryEffect, wateryEffectAt, 1},
    {ID_WRIGGLY, 0, L"&Wriggly", "wriggly", EffectKind::Pattern, wrigglyEffect, wrigglyEffectAt, 1},
    {ID_TWICHY, 0, L"&Twichy", "twichy", EffectKind::Pinch, nullptr, nullptr, 0},
    {ID_OUTLINE, 0, L"&Outline", "outline", EffectKind::Pattern, outlineEffect, outlineEffectAt, 0},
    {ID_FACETOY, 0, L"&Facetoy", "facetoy", EffectKind::MakeUp, nullptr, nullptr, 0},
};
inline constexpr size_t EFFECT_COUNT = sizeof EffectTable / sizeof EffectTable[0];

// The row whose command is `id` (either of its identifiers), or null.
const EffectRow* effectOfCommand(UINT id);
// The row whose batch name is `name`, or null.
const EffectRow* effectNamed(const char* name);
