// The shape every effect command shares, and the reset it starts with.
#pragma once
#include "core/picture.h"
#include "platform/winapi.h"

using EffectProc = void (*)(const PictureBuffer& source, PictureBuffer& shown);
// The same effect at any size: `shown` has the size of `source` and is another picture.
using SizedEffectProc = void (*)(const PictureRef& source, const PictureRef& shown);

// Ends the pinch mode and puts zoom and turn (with the turn buttons' memories) back to 0.
// The turn press counters, full-screen view and the Facetoy state are left alone.
void resetViewState();

// Copies a whole frame: FRAME_BYTES, whatever size a reader is decoding meanwhile.
void copyPicture(PictureBuffer& to, const PictureBuffer& from);

// The picture work of an effect command, shared with the batch tool: `effect` from
// sourcePicture into shownPicture, the result kept in resultPicture.
void runEffect(EffectProc effect);

// Resets the view, shows the wait cursor and repaints, runs `effect` from sourcePicture into
// shownPicture, copies the result to resultPicture, repaints (erasing first when `eraseAfter`
// is 1) and removes the cursor.
void runEffectCommand(HWND window, EffectProc effect, int eraseAfter);

// Wait cursor on, then an erasing repaint, so the window is up to date before long work.
void beginLongWork(HWND window);
// Repaint `repaintRect` now.
void repaintNow(HWND window, int erase);
