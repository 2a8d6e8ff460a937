// Facetoy: a moustache or a pair of teeth in one of three sizes, placed with the stylus over the
// picture and burnt in with Apply.
#pragma once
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
