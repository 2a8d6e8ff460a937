// Why the last picture file could not be read or written, in a few words for a person
// ("not a BMP file", "Premature end of JPEG file"). The Open and Save commands only say that
// it failed; the batch tool prints the reason.
#pragma once

constexpr int FILE_FAILURE_LENGTH = 200;

// Records the reason (printf-style) and returns false, so a reader can `return fileFailure(...)`.
bool fileFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reason recorded last; empty before the first failure.
const char* fileFailureReason();

// Whether the last picture read stopped early (its data cut short or corrupt) and installed what
// it had decoded: the colour its reader filled the rest with ("grey" for JPEG, "black" for BMP),
// or null when it read whole. Cleared when a read starts; the desktop shows the picture as it is,
// the batch tool warns.
const char* pictureEndedEarly();
void clearPictureEndedEarly();
void markPictureEndedEarly(const char* restColour);
