// The PNG writer: libpng takes the frame's rows as they are, blue-green-red, and stores them as
// red-green-blue, so that reading the file back gives the frame's bytes exactly.
// Written in the C manner: a libpng error jumps back to the setjmp, so nothing here may
// own a resource through a destructor.
#include "files/png_writer.h"
#include <png.h>
#include <csetjmp>
#include "core/state.h"
#include "files/file_failure.h"

namespace {

constexpr const char* WRITE_FAILED = "could not write the whole file (is the disk full?)";

void writeToHandle(png_structp png, png_bytep data, size_t length) {
    HANDLE file = static_cast<HANDLE>(png_get_io_ptr(png));
    DWORD written = 0;
    if (length > 0xFFFFFFFFu || !WriteFile(file, data, DWORD(length), &written, nullptr) || written != length)
        png_error(png, WRITE_FAILED);
}

// The bytes reach the file through WriteFile as they come; the caller's close ends the file.
void flushNothing(png_structp) {}

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
    fileFailure("%s", message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePngPicture(HANDLE file) {
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    return writePngPictureOf(file, frameRef(*shownPicture));
}

bool writePngPictureOf(HANDLE file, const PictureRef& picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, ignoreWarning);
    if (png == nullptr) return fileFailure("out of memory");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return fileFailure("out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, writeToHandle, flushNothing);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, pixelAt(picture, 0, y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
