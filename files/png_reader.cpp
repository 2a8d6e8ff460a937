// The PNG reader: libpng expands every colour type to grey or red-green-blue, with alpha where
// the file has transparency, in 8 bits (its scaling of 16-bit samples rounds exactly as
// narrowSample does, for every value); the rows are converted and fitted as they are decoded.
// Written in the C manner: a libpng error jumps back to the setjmp, so nothing here may
// own a resource through a destructor.
#include <png.h>
#include <csetjmp>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/jpeg_reader.h"
#include "files/picture_rows.h"
#include "files/upright_fit.h"

namespace {

// Ancillary chunks (text, profiles) are kept small: a compressed chunk that inflates beyond
// this is dropped by libpng with a warning.
constexpr png_alloc_size_t LARGEST_CHUNK_BYTES = 8 * 1024 * 1024;

// An interlaced picture's even rows are held until its last pass (up to 4 bytes a pixel for half
// the rows): larger ones are refused so that opening one stays within about 256 MB.
constexpr int64_t INTERLACED_PNG_PIXEL_LIMIT = 100000000;

void readFromHandle(png_structp png, png_bytep data, size_t length) {
    HANDLE file = static_cast<HANDLE>(png_get_io_ptr(png));
    DWORD got = 0;
    if (length > 0xFFFFFFFFu || !ReadFile(file, data, DWORD(length), &got, nullptr) || got != length)
        png_error(png, "PNG file cut short");
}

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
    fileFailure("%s", message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

int orientationOf(png_structp png, png_infop info) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (!honourExifOrientation || !png_get_eXIf_1(png, info, &length, &exif)) return UPRIGHT_AS_STORED;
    return tiffHeaderOrientation(exif, length);
}

// What the rows hold after libpng's expansion.
SampleForm sampleFormOf(png_structp png, png_infop info) { return SampleForm{png_get_channels(png, info), 8, true}; }

// Non-interlaced: one row at a time into the strip.
void fitStreamedRows(png_structp png, png_infop info, int width, int height, png_bytep row, PixelStrip& strip,
                     UprightFit* fit) {
    SampleForm form = sampleFormOf(png, info);
    for (int y = 0; y < height; y += PIXEL_STRIP_ROWS) {
        int count = height - y < PIXEL_STRIP_ROWS ? height - y : PIXEL_STRIP_ROWS;
        for (int k = 0; k < count; ++k) {
            png_read_row(png, row, nullptr);
            convertSampleRow(row, width, form, strip.rows[k]);
        }
        fitRows(fit, strip.rows, count);
    }
}

// Interlaced (Adam7): the first six passes fill only the even rows, which are held (in 8-bit
// samples); the seventh brings the odd rows in order, each fitted at once after the even row
// above it. libpng is asked for every row in every pass, as interlace handling needs; a row a
// pass does not touch is left as it is.
void fitInterlacedRows(png_structp png, png_infop info, int width, int height, int passes, png_bytep evenRows,
                       png_bytep oddRow, PixelStrip& strip, UprightFit* fit) {
    size_t rowBytes = png_get_rowbytes(png, info);
    for (int pass = 0; pass + 1 < passes; ++pass)
        for (int y = 0; y < height; ++y) png_read_row(png, y % 2 == 0 ? evenRows + size_t(y / 2) * rowBytes : oddRow, nullptr);
    SampleForm form = sampleFormOf(png, info);
    int count = 0;
    for (int y = 0; y < height; ++y) {
        png_bytep row = evenRows + size_t(y / 2) * rowBytes;
        if (y % 2 == 1) row = oddRow;
        png_read_row(png, row, nullptr);
        convertSampleRow(row, width, form, strip.rows[count++]);
        if (count == PIXEL_STRIP_ROWS || y == height - 1) {
            fitRows(fit, strip.rows, count);
            count = 0;
        }
    }
}

}  // namespace

bool readPngPicture(HANDLE file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, ignoreWarning);
    if (png == nullptr) exitLowMemory();
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) exitLowMemory();
    UprightFit* volatile fit = nullptr;
    png_bytep volatile row = nullptr;
    PixelStrip strip{};
    PixelStrip* volatile held = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        abandonUprightFit(fit);
        releaseBlock(row);
        if (held != nullptr) endPixelStrip(*held);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, file, readFromHandle);
    png_set_user_limits(png, 65535, 65535);
    png_set_chunk_malloc_max(png, LARGEST_CHUNK_BYTES);
    png_read_info(png, info);
    int width = int(png_get_image_width(png, info));
    int height = int(png_get_image_height(png, info));
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (interlaced ? !wholePictureAllowed("PNG", width, height, INTERLACED_PNG_PIXEL_LIMIT)
                   : !pictureSizeAllowed("PNG", width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);  // palettes to colour, grey of 1 to 4 bits to 8, transparency to alpha
    png_set_scale_16(png);  // an interlaced picture's held rows take half the memory
    int passes = interlaced ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    int orientation = orientationOf(png, info);

    size_t rowBytes = png_get_rowbytes(png, info);
    size_t evenRows = interlaced ? size_t(height + 1) / 2 : 0;
    row = static_cast<png_bytep>(allocateOrExit(rowBytes * (evenRows + 1)));
    beginPixelStrip(strip, width);
    held = &strip;
    fit = beginUprightFit(width, height, orientation);
    if (interlaced) fitInterlacedRows(png, info, width, height, passes, row, row + rowBytes * evenRows, strip, fit);
    else fitStreamedRows(png, info, width, height, row, strip, fit);
    finishUprightFit(fit);
    fit = nullptr;
    endPixelStrip(strip);
    held = nullptr;
    releaseBlock(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
