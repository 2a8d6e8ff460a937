// The PNG reader: libpng expands every colour type to grey or red-green-blue, with alpha where
// the file has transparency, in 8 bits (its scaling of 16-bit samples rounds exactly as
// narrowSample does, for every value); the rows are converted and fitted as they are decoded. Written in the C manner: a libpng error jumps back to the setjmp, so nothing here may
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

// Interlaced: the passes fill the whole picture, which is then fitted.
void fitWholeRows(png_structp png, png_infop info, int width, int height, int passes, png_bytep image,
                  PixelStrip& strip, UprightFit* fit) {
    size_t rowBytes = png_get_rowbytes(png, info);
    png_bytep rows[PIXEL_STRIP_ROWS];
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) png_read_row(png, image + size_t(y) * rowBytes, nullptr);
    SampleForm form = sampleFormOf(png, info);
    for (int y = 0; y < height; y += PIXEL_STRIP_ROWS) {
        int count = height - y < PIXEL_STRIP_ROWS ? height - y : PIXEL_STRIP_ROWS;
        for (int k = 0; k < count; ++k) {
            rows[k] = image + size_t(y + k) * rowBytes;
            convertSampleRow(rows[k], width, form, strip.rows[k]);
        }
        fitRows(fit, strip.rows, count);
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
    if (!pictureSizeAllowed("PNG", width, height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_expand(png);  // palettes to colour, grey of 1 to 4 bits to 8, transparency to alpha
    png_set_scale_16(png);  // an interlaced picture, held whole, takes half the memory
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    int passes = interlaced ? png_set_interlace_handling(png) : 1;
    png_read_update_info(png, info);
    int orientation = orientationOf(png, info);

    size_t rowBytes = png_get_rowbytes(png, info);
    row = static_cast<png_bytep>(allocateOrExit(interlaced ? rowBytes * size_t(height) : rowBytes));
    beginPixelStrip(strip, width);
    held = &strip;
    fit = beginUprightFit(width, height, orientation);
    if (interlaced) fitWholeRows(png, info, width, height, passes, row, strip, fit);
    else fitStreamedRows(png, info, width, height, row, strip, fit);
    finishUprightFit(fit);
    fit = nullptr;
    endPixelStrip(strip);
    held = nullptr;
    releaseBlock(row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
