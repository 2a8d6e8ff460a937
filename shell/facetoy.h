// Facetoy: a moustache or a pair of teeth in one of three sizes, placed with the stylus over the
// picture and burnt in with Apply.
#pragma once
#include "core/picture.h"
#include "platform/winapi.h"

// The commands of the feature: "&Facetoy" (40015), "&Mustach" (400), "&Teeth" (401), "&Small",
// "&Medium", "&Big" (404 to 406) and "&Close" (402).
LRESULT startFacetoy(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT chooseMoustache(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT chooseTeeth(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT chooseSize(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
LRESULT closeFacetoy(HWND window, UINT id, LPARAM lParam, UINT notifyCode);

// Apply outside pinch mode: the window is repainted with the overlay at the last tap, and what
// it shows is burnt in.
void applyMakeUp(HWND window);

// The burn-in: every pixel of the 90 x 60 block around lastTap (columns x - 27 to x + 62, rows
// y - 11 to y + 48) that lies inside the frame takes the colour `shown` holds there, in
// shownPicture; then the placement ends and the result is kept in resultPicture.
void burnInOverlay(HDC shown);

enum class Sticker { Moustache, Teeth };
enum class StickerSize { Small, Medium, Big };

// The batch tool's Facetoy, without a screen: `sticker` of `size` placed at (tapX, tapY) and
// applied. The window's picture is drawn in memory (the picture, then the overlay exactly as
// painting draws it) and burnt in from there, so the result is the program's Apply.
void burnInSticker(Sticker sticker, StickerSize size, int tapX, int tapY);

// The same sticker burnt into `picture` (any size W x H) in place, the tap given in frame
// coordinates, with sx = W / 240 and sy = H / 320. In exact integers:
//   tap point    PX = floor(tapX * W / 240), PY = floor(tapY * H / 320)
//   corner       left = PX - floor(27 * W / 240), top = PY - floor(11 * H / 320)
//   size         the sticker's w x h at the tap in the frame (40 x 20, 60 x 30 or 90 x 60) covers
//                ceil(w * W / 240) x ceil(h * H / 320) pixels
//   nearest      pixel (left + u, top + v) shows the frame sticker's pixel
//                (i, j) = (floor(u * 240 / W), floor(v * 320 / H)), which is bitmap pixel
//                (floor((2i + 1) * 100 / 2w), floor((2j + 1) * 60 / 2h)), as the drawing layer scales it
// A bitmap pixel of the key colour 0xFF00FF leaves the picture's own; pixels outside the picture
// are skipped. At 240 x 320 this is exactly what burnInSticker burns into shownPicture.
void burnInStickerAt(const PictureRef& picture, Sticker sticker, StickerSize size, int tapX, int tapY);
