// Pictures at other sizes than the frame (full size): the photo at its own upright size, or any
// W x H made by the fitting with 240 and 320 replaced by W and H. This is the one path the batch
// tool, the desktop's "Save Full Size..." and the page all take, so that every host makes the
// same bytes. The frame, its three buffers and the editing state are never touched here.
//
// A run is: readPictureAt (or readPictureBytesAt), then applyEffectAt, then turnWholePicture,
// then savePictureFileOf (files/open_save.h) or writePictureRefHandle; makePictureAt does the
// first three for a host, which then saves. At most four pictures of
// the output size are held at once (the picture read, the effect's output, a turned copy, and
// the second picture of Tweeny).
#pragma once
#include <string>
#include <vector>
#include "core/effect_table.h"
#include "core/picture.h"
#include "files/format_table.h"
#include "shell/facetoy.h"

// What size a picture is made at.
enum class OutputSizeKind {
    Frame,     // the 240 x 320 frame, through the frame's own path
    Original,  // the photo's own upright size, nothing resampled
    Sized,     // width x height by the fitting's resampler
};
struct OutputSize {
    OutputSizeKind kind = OutputSizeKind::Frame;
    int width = 0;   // Sized only
    int height = 0;
};

// Reads "frame", "original" or "WxH" (each side 1 to 65535, at most picturePixelLimit() pixels).
// False with `error` set to a short reason when the text is none of them.
bool parseOutputSize(const std::string& text, OutputSize& size, std::string& error);

// A picture of width x height of its own (allocateOrExit), and its release (the bytes become null).
PictureRef allocatePicture(int width, int height);
void releasePicture(PictureRef& picture);

// Reads the picture file `name` (or standard input's bytes) at `size`, Original or Sized, turned
// upright by its stored orientation as Open does (not when the batch tool's --keep-orientation
// turned that off). False, with fileFailureReason() set and nothing allocated, when it cannot be read.
bool readPictureAt(const WCHAR* name, const OutputSize& size, PictureRef& picture);
bool readPictureBytesAt(std::vector<BYTE> bytes, const OutputSize& size, PictureRef& picture);

// `picture` fitted to width x height by the resampler (a copy at its own size): Tweeny's second
// picture is made the size of the first this way.
PictureRef fitPicture(const PictureRef& picture, int width, int height);

// What applyEffectAt runs. Taps are in frame coordinates (0..239, 0..319), as the frame takes them.
struct EffectAtSize {
    const EffectRow* effect = nullptr;  // null: the picture as read
    int tapX = 0, tapY = 0;             // Twichy, Facetoy
    Sticker sticker = Sticker::Moustache;  // Facetoy
    StickerSize stickerSize = StickerSize::Small;
    PictureRef second = {nullptr, 0, 0};  // Tweeny: the second picture, read at the same size option
};

// Runs the effect on `picture`, which then holds the result (the picture read is released). The
// second picture of Tweeny is fitted to the first's size. False, with fileFailureReason() set and
// `picture` unchanged, when Tweeny has no second picture.
bool applyEffectAt(const EffectAtSize& run, PictureRef& picture);

// Turns the whole picture `quarterTurns` (0 to 3) quarters clockwise: 1 and 3 give a picture of
// height x width, 2 a half turn. No crop and no bands: unlike the frame's view turns, 3 is a
// true quarter turn anticlockwise. `picture` then holds the turned picture.
void turnWholePicture(PictureRef& picture, int quarterTurns);

// Told after each step of makePictureAt (the read, the effect, the turn) how many of `steps` are
// done; returning false cancels the run. A host shows its progress and offers to cancel here.
using FullSizeProgress = bool (*)(void* context, int stepsDone, int steps);
constexpr const char* CANCELLED_REASON = "cancelled";

// The effect then the turns on a picture already read (standard input's, in the batch tool).
bool changePictureAt(const EffectAtSize& run, int quarterTurns, PictureRef& picture);
// The whole picture work of a full-size save: `name` read at `size`, the effect, the turns. False,
// with fileFailureReason() set and nothing held, when the file cannot be read, the effect cannot
// run (Tweeny without its second picture), or `progress` cancels (CANCELLED_REASON). The caller saves `picture`
// and releases it.
bool makePictureAt(const WCHAR* name, const OutputSize& size, const EffectAtSize& run, int quarterTurns,
                   PictureRef& picture, FullSizeProgress progress = nullptr, void* context = nullptr);
