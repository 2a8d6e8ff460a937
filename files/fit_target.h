// Where the readers put the picture they fit: the frame, as Open installs it, or, during a read
// at another size (full size), a picture of its own that the frame never sees.
//
// A reader asks for the picture to fit into once it knows the upright size, fits its rows into
// it, and hands it over at the end; a read that fails abandons it. One read runs at a time.
#pragma once
#include "core/picture.h"

// A read at another size: the upright picture's own size (`original`), or width x height.
// Until endSizedRead, every reader fits into a picture of that size and leaves the frame alone.
void beginSizedRead(bool original, int width, int height);
// Ends the read and gives its picture (allocateOrExit, released with releaseBlock on its
// bytes), or a picture with null bytes when the read failed.
PictureRef endSizedRead();
// Whether a read at another size is under way.
bool sizedReadActive();
// Whether it keeps a picture of width x height at that size (nothing to resample): a reader
// may then decode straight into the fitted picture's rows.
bool sizedReadKeepsSize(int width, int height);

// The picture a reader fits an upright picture of uprightWidth x uprightHeight into: a frame
// buffer, or during a sized read a picture of the size asked for.
PictureRef beginFitted(int uprightWidth, int uprightHeight);
// The upright size of the picture last fitted into the frame (0 x 0 before the first): the size
// a full-size save of the opened photo will make.
void lastFramedPictureSize(int& width, int& height);
// Hands over the fitted picture, its rows reversed first when `reverseRows` (a picture fitted
// bottom row first): installs it in the frame, or keeps it for endSizedRead.
void finishFitted(bool reverseRows);
// Releases the fitted picture of a read that failed (nothing when there is none).
void abandonFitted();
