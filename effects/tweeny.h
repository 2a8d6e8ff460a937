// Tweeny: asks for a second picture and cross-fades on screen between the two, three times,
// ending on the first picture.
#pragma once
#include <functional>
#include "core/picture.h"
#include "platform/winapi.h"

constexpr int TWEENY_PASSES = 3;
constexpr int TWEENY_FRAMES_PER_PASS = 64;  // alpha = 4 x frame number: 0, 4, .., 252
constexpr int TWEENY_FRAMES = TWEENY_PASSES * TWEENY_FRAMES_PER_PASS;
constexpr DWORD TWEENY_PAUSE = 20;  // milliseconds after each frame

// out = (start x (255 - alpha) + target x alpha) >> 8 for every byte of width x height pixels.
// The three pictures are distinct.
void tweenyBlend(const PictureBuffer& target, const PictureBuffer& start, PictureBuffer& out, int width,
                 int height, uint8_t alpha);

// The last frame the animation leaves in shownPicture, at any size: with A = first and B = second
// (already fitted to first's size), shown = (B x 3 + A x 252) >> 8 for every byte. That is
// tweenyBlend with target A, start B and alpha 252, the last frame of the third pass, which fades
// from B to A. The three pictures are distinct and of the same size.
void tweenyLastFrameAt(const PictureRef& first, const PictureRef& second, const PictureRef& shown);

// The animation, for the program's command and the batch tool alike. sourcePicture holds the
// second picture and `work` the first. Each pass fades from sourcePicture to `work` in
// shownPicture, calling `frameReady` (with the frame's number, 0 to 191) after every frame, and
// then exchanges the two buffers. Afterwards `work` is freed (and null) and resultPicture gets
// sourcePicture, which holds the first picture again; shownPicture keeps the last frame.
void playTweeny(PictureBuffer*& work, const std::function<void(int frame)>& frameReady);

// Command 40035.
LRESULT runTweeny(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
