// The JPEG writer the input generators share: a picture made row by row, encoded in memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>
#include <jpeglib.h>

struct JpegForm {
    int width;
    int height;
    J_COLOR_SPACE colours = JCS_RGB;
    bool progressive = false;
    bool fullColour = false;  // 4:4:4 instead of 4:2:0
    int restartRows = 0;
    bool optimise = false;
    int quality = 80;
};

// Samples per pixel for the form's colours: 1 grey, 4 CMYK, 3 otherwise.
int jpegComponents(J_COLOR_SPACE colours);

// Fills row `y`: width x jpegComponents(colours) samples.
using JpegRowMaker = std::function<void(int y, uint8_t* row)>;

// The whole file, encoded with libjpeg into memory.
std::vector<uint8_t> encodeJpeg(const JpegForm& form, const JpegRowMaker& makeRow);
