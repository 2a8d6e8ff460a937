// Running the whole program headless under a scripted host, and putting a picture in place.
#pragma once
#include <cstdint>
#include <vector>
#include "core/picture.h"
#include "platform/scripted/scripted_host.h"

// A fresh start: no window, no pictures, every editing-state variable at its start value.
void resetProgram();

// Resets, then runs WinMain under `host` until the script is used up or the program quits.
int runProgram(ScriptedHost& host);

// Installs `picture` in the three buffers as an opened picture would be (without the menus),
// and asks for the window to be painted.
void installPicture(const PictureBuffer& picture);

// A picture with a different colour in every pixel, so that moves and turns show.
PictureBuffer patternPicture();

// The colour of the program's bitmap resource `id` at (x, y), as 0x00BBGGRR.
uint32_t bitmapPixel(UINT id, int x, int y);

// Whether a 240 x 320 surface shows start screen `id`: squeezed from 320 rows into the top 300,
// black below.
bool showsStartScreen(const uint8_t* screen, UINT id);

// The surface colour at (x, y) as 0x00BBGGRR.
uint32_t screenPixel(const uint8_t* screen, int x, int y);
uint32_t screenPixel(const std::vector<uint8_t>& screen, int x, int y);
uint32_t screenPixel(int x, int y);
