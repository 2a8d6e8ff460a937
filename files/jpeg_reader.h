// Reading JPEG files into the frame through libjpeg, fed from a file handle.
#pragma once
#include "files/jpeg_errors.h"

constexpr int JPEG_INPUT_BUFFER_BYTES = 4096;

// The source manager that feeds the decoder from a file handle, 4096 bytes at a time.
struct JpegHandleSource {
    jpeg_source_mgr manager;  // first: the library sees only this part
    HANDLE file;
    JOCTET* buffer;
    boolean atStartOfFile;
};

// Installs (or re-aims) the decoder's JpegHandleSource at `file`.
void installJpegHandleSource(j_decompress_ptr decoder, HANDLE file);

// Whether the reader turns a picture as its Exif orientation says (the default), or keeps the
// stored order. Process-wide, set once by the batch tool's --keep-orientation.
extern int honourExifOrientation;

// Decodes the JPEG in `file` (open for reading at its start) completely and installs it in the
// frame through fitToFrame, turned or mirrored first as its Exif orientation tag says: the
// frame is the fitting of the upright picture. Greyscale and CMYK/YCCK files are shown in their true colours.
// Returns false, with the frame and the editing state untouched and fileFailureReason() set,
// when the library cannot decode the file or the picture is too large. A file cut short opens
// with whatever the decoder fills in. The caller closes the handle.
bool readJpegPicture(HANDLE file);
