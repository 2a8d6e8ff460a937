// Writing the picture on screen as a 240 x 320 baseline JFIF JPEG of quality 50.
//
// The encoder is fed through a BMP stage: the frame is laid out in memory as a 24-bit BMP image
// (MemoryBmpImage) and an input module (MemoryBmpInput) hands its rows to the encoder, top row
// first, as red, green, blue. The compressed bytes reach the file through JpegHandleDestination.
#pragma once
#include "files/bmp_writer.h"
#include "files/jpeg_errors.h"

constexpr int JPEG_OUTPUT_BUFFER_BYTES = 20000;
constexpr int JPEG_SAVE_QUALITY = 50;

// A BMP file image in memory; the compression object's client_data points to it.
struct MemoryBmpImage {
    uint8_t fileHeader[BMP_FILE_HEADER_BYTES];
    uint8_t infoHeader[BMP_INFO_HEADER_BYTES];
    uint8_t* pixels;             // FRAME_BYTES of rows in BMP order (frame row 319 first)
    const uint8_t* readPosition; // where the input module reads next
};

// The input module. readBmpRows places the next row in `buffer` and returns the rows placed (1);
// it preloads the whole image into the row store on its first call.
struct MemoryBmpInput {
    JDIMENSION (*readBmpRows)(j_compress_ptr encoder, MemoryBmpInput* input);
    JSAMPARRAY buffer;  // one row of 3 x width samples
    JDIMENSION bufferHeight;
    jvirt_sarray_ptr rowStore;
    JDIMENSION rowLength;  // 3 x width rounded up to a multiple of 4
    int bitsPerPixel;
    JDIMENSION rowCounter;
};

struct JpegHandleDestination {
    jpeg_destination_mgr manager;  // first: the library sees only this part
    HANDLE file;
    JOCTET* buffer;
};

// Takes the input module's record from the image pool.
MemoryBmpInput* createMemoryBmpInput(j_compress_ptr encoder);
// Reads the image's info header, prepares the row store and describes the input to the encoder.
void startBmpInput(j_compress_ptr encoder, MemoryBmpInput* input);

// Installs (or re-aims) the encoder's JpegHandleDestination at `file`.
void installJpegHandleDestination(j_compress_ptr encoder, HANDLE file);

// Writes shownPicture to `file` (created for writing). Returns false, with fileFailureReason()
// set, when a write to the file failed or fell short. The caller closes the handle.
bool writeJpegPicture(HANDLE file);
