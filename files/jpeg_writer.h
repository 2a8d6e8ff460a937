// Writing the picture on screen as a 240 x 320 baseline JFIF JPEG, of quality 50 as the program
// saves it unless asked otherwise.
//
// The encoder is fed through a BMP stage: the frame is seen as a 24-bit BMP image in memory
// (MemoryBmpImage) and an input module (MemoryBmpInput) hands its rows to the encoder, top row
// first, as red, green, blue. The compressed bytes reach the file through JpegHandleDestination.
// The BMP image's pixel block is the frame itself, read last row first: the rows reach the
// encoder exactly as from a bottom-up copy, without the copy or a second one in a row store.
#pragma once
#include "files/bmp_writer.h"
#include "files/jpeg_errors.h"

constexpr int JPEG_OUTPUT_BUFFER_BYTES = 20000;
constexpr int JPEG_SAVE_QUALITY = 50;

// A BMP file image in memory; the compression object's client_data points to it.
struct MemoryBmpImage {
    uint8_t fileHeader[BMP_FILE_HEADER_BYTES];
    uint8_t infoHeader[BMP_INFO_HEADER_BYTES];
    const uint8_t* frame;  // the pixel block: BMP row r (bottom-up) is frame row 319 - r
};

// The input module. readBmpRows places the next row in `buffer` and returns the rows placed (1).
struct MemoryBmpInput {
    JDIMENSION (*readBmpRows)(j_compress_ptr encoder, MemoryBmpInput* input);
    JSAMPARRAY buffer;  // one row of 3 x width samples
    JDIMENSION bufferHeight;
    JDIMENSION rowLength;  // 3 x width rounded up to a multiple of 4
    int bitsPerPixel;
    JDIMENSION rowCounter;  // BMP rows not yet delivered; the next is row rowCounter - 1
};

struct JpegHandleDestination {
    jpeg_destination_mgr manager;  // first: the library sees only this part
    HANDLE file;
    JOCTET* buffer;
};

// Takes the input module's record from the image pool.
MemoryBmpInput* createMemoryBmpInput(j_compress_ptr encoder);
// Reads the image's info header and describes the input to the encoder.
void startBmpInput(j_compress_ptr encoder, MemoryBmpInput* input);

// Installs (or re-aims) the encoder's JpegHandleDestination at `file`.
void installJpegHandleDestination(j_compress_ptr encoder, HANDLE file);

// Writes shownPicture to `file` (created for writing) at `quality` (1..100). Returns false, with
// fileFailureReason() set, when a write to the file failed or fell short. The caller closes the
// handle.
bool writeJpegPicture(HANDLE file, int quality);
// The same at the program's own quality, JPEG_SAVE_QUALITY.
bool writeJpegPicture(HANDLE file);
// The same for a picture of any size at `quality` (1..100), with the same settings.
bool writeJpegPictureOf(HANDLE file, const PictureRef& picture, int quality);
