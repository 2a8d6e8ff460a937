// The JPEG reader: libjpeg decodes the rows, a strip at a time, into the resampler, which fits
// the picture as its Exif orientation stands it up. Nothing in the frame changes when decoding
// fails.
#include "files/jpeg_reader.h"
#include <jerror.h>
#include <cstring>
#include <utility>
#include "core/memory.h"
#include "core/state.h"
#include "files/exif_orientation.h"
#include "files/file_failure.h"
#include "files/fit_target.h"
#include "files/fit_to_frame.h"
#include "files/upright_fit.h"

int honourExifOrientation = 1;

namespace {

JpegHandleSource* handleSource(j_decompress_ptr decoder) {
    return reinterpret_cast<JpegHandleSource*>(decoder->src);
}

void initSource(j_decompress_ptr decoder) { handleSource(decoder)->atStartOfFile = TRUE; }

// Refills the buffer from the file. At the end of a file that held something, the decoder gets
// an end-of-image marker, so a file cut short decodes to the end of its rows.
boolean fillInputBuffer(j_decompress_ptr decoder) {
    JpegHandleSource* source = handleSource(decoder);
    DWORD got = 0;
    if (!ReadFile(source->file, source->buffer, JPEG_INPUT_BUFFER_BYTES, &got, nullptr)) got = 0;
    if (got == 0) {
        if (source->atStartOfFile) ERREXIT(decoder, JERR_INPUT_EMPTY);
        WARNMS(decoder, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    source->atStartOfFile = FALSE;
    return TRUE;
}

void skipInputData(j_decompress_ptr decoder, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* manager = decoder->src;
    while (count > long(manager->bytes_in_buffer)) {
        count -= long(manager->bytes_in_buffer);
        fillInputBuffer(decoder);
    }
    manager->next_input_byte += count;
    manager->bytes_in_buffer -= size_t(count);
}

void termSource(j_decompress_ptr) {}

// Asks the library for blue-green-red wherever it can convert (colour and greyscale files),
// and for the plain CMYK samples of CMYK and YCCK files, which convertCmykRow turns into colour.
// The unused fourth byte of blue-green-red-unused pixels lets the resampler split the channels
// quickly; the values are those of plain red-green-blue output.
bool chooseOutputColours(jpeg_decompress_struct& decoder) {
    switch (decoder.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
#ifdef JCS_EXTENSIONS
        decoder.out_color_space = JCS_EXT_BGRX;
#else
        decoder.out_color_space = JCS_RGB;
#endif
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        decoder.out_color_space = JCS_CMYK;
        return true;
    default:
        return fileFailure("JPEG files with %d colour components of an unknown kind are not supported",
                           decoder.num_components);
    }
}

uint8_t inkProduct(int a, int b) { return uint8_t((a * b + 127) / 255); }

// CMYK samples to blue-green-red. Files with an Adobe marker store the inks inverted (0 is full
// ink), as the programs that write CMYK JPEGs do.
void convertCmykRow(JSAMPLE* samples, int width, bool inverted) {
    uint8_t* out = samples;
    for (int x = 0; x < width; ++x, samples += 4, out += 3) {
        int c = samples[0], m = samples[1], y = samples[2], k = samples[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[0] = inkProduct(y, k);
        out[1] = inkProduct(m, k);
        out[2] = inkProduct(c, k);
    }
}

// Turns the pixels of freshly decoded rows into blue-green-red where the library could not.
void finishRows(jpeg_decompress_struct& decoder, JSAMPARRAY rows, JDIMENSION count) {
    for (JDIMENSION k = 0; k < count; ++k) {
        if (decoder.out_color_space == JCS_CMYK) {
            convertCmykRow(rows[k], int(decoder.output_width), decoder.saw_Adobe_marker);
        } else if (decoder.out_color_space == JCS_RGB) {
            for (JDIMENSION i = 0; i < decoder.output_width * 3; i += 3) std::swap(rows[k][i], rows[k][i + 2]);
        }
    }
}

int pixelBytesOf(const jpeg_decompress_struct& decoder) {
#ifdef JCS_EXTENSIONS
    if (decoder.out_color_space == JCS_EXT_BGR) return 3;
#endif
    return decoder.out_color_space == JCS_CMYK || decoder.out_color_space == JCS_RGB ? 3 : 4;
}

// A read at the picture's own size, stored upright, in colours the library gives as
// blue-green-red: the rows are decoded straight into the picture, with nothing to copy. Switches
// the decoder's output to 3-byte pixels when so.
bool decodesStraightIntoPicture(jpeg_decompress_struct& decoder, int orientation) {
#ifdef JCS_EXTENSIONS
    if (orientation == UPRIGHT_AS_STORED && decoder.out_color_space == JCS_EXT_BGRX &&
        sizedReadKeepsSize(int(decoder.image_width), int(decoder.image_height))) {
        decoder.out_color_space = JCS_EXT_BGR;
        return true;
    }
#else
    (void)decoder;
    (void)orientation;
#endif
    return false;
}

void decodeIntoPicture(jpeg_decompress_struct& decoder, const PictureRef& picture) {
    constexpr int ROWS_AT_ONCE = 16;
    JSAMPROW rows[ROWS_AT_ONCE];
    while (decoder.output_scanline < decoder.output_height) {
        int count = 0;
        for (; count < ROWS_AT_ONCE && decoder.output_scanline + count < decoder.output_height; ++count)
            rows[count] = pixelAt(picture, 0, int(decoder.output_scanline) + count);
        jpeg_read_scanlines(&decoder, rows, JDIMENSION(count));
    }
}

// Rows are decoded up to 16 at a time, fewer for very wide pictures: the strip stays within
// the size of the decoder's own row buffers, so the reader adds little to libjpeg's memory.
constexpr JDIMENSION STRIP_ROWS = 16;
constexpr JDIMENSION STRIP_BYTES = 256 * 1024;

// Decodes every row, a strip at a time, and hands each to the resampler while it is still in
// the cache: the whole picture is never held, only the fitted frame. The strip's rows carry the
// slack the resampler may read past their end.
template <typename Feed>
void decodeRows(jpeg_decompress_struct& decoder, Feed feed) {
    JDIMENSION rowBytes = decoder.output_width * decoder.output_components;
    JDIMENSION stripRows = STRIP_BYTES / (rowBytes + ROW_SLACK_BYTES);
    stripRows = stripRows < 1 ? 1 : stripRows > STRIP_ROWS ? STRIP_ROWS : stripRows;
    JSAMPARRAY strip = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder),
                                                   JPOOL_IMAGE, rowBytes + ROW_SLACK_BYTES, stripRows);
    for (JDIMENSION k = 0; k < stripRows; ++k) std::memset(strip[k] + rowBytes, 0, ROW_SLACK_BYTES);
    while (decoder.output_scanline < decoder.output_height) {
        JDIMENSION count = 0;
        while (count < stripRows && decoder.output_scanline < decoder.output_height)
            count += jpeg_read_scanlines(&decoder, strip + count, stripRows - count);
        finishRows(decoder, strip, count);
        feed(strip, int(count));
    }
}

// A picture on its side whose upright width is at least the frame's is fitted as it is decoded;
// a narrower one is decoded whole first.
bool fitsTurnedAsDecoded(const jpeg_decompress_struct& decoder, int orientation, int fittedWidth) {
    return orientation >= 5 && decoder.output_height >= JDIMENSION(fittedWidth);
}

// The Exif orientation of the file, from the APP1 markers the decoder kept while it read the
// header; the first Exif block counts.
int orientationOf(const jpeg_decompress_struct& decoder) {
    if (!honourExifOrientation) return UPRIGHT_AS_STORED;
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
            std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exifOrientation(marker->data, marker->data_length);
    }
    return UPRIGHT_AS_STORED;
}

// A picture on its side less than 240 rows high is decoded whole into `block` (rows of
// output_width x output_components bytes): there its upright rows are gathered from the block,
// at most 240 x 65500 pixels.
void decodeIntoBlock(jpeg_decompress_struct& decoder, uint8_t* block) {
    size_t rowBytes = size_t(decoder.output_width) * decoder.output_components;
    JSAMPROW rows[STRIP_ROWS];
    while (decoder.output_scanline < decoder.output_height) {
        JDIMENSION first = decoder.output_scanline;
        JDIMENSION count = decoder.output_height - first < STRIP_ROWS ? decoder.output_height - first : STRIP_ROWS;
        for (JDIMENSION k = 0; k < count; ++k) rows[k] = block + (first + k) * rowBytes;
        JDIMENSION done = 0;
        while (done < count) done += jpeg_read_scanlines(&decoder, rows + done, count - done);
        finishRows(decoder, rows, count);
    }
}

}  // namespace

void installJpegHandleSource(j_decompress_ptr decoder, HANDLE file) {
    if (decoder->src == nullptr) {
        j_common_ptr common = reinterpret_cast<j_common_ptr>(decoder);
        JpegHandleSource* record = static_cast<JpegHandleSource*>(
            (*decoder->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(JpegHandleSource)));
        record->buffer = static_cast<JOCTET*>(
            (*decoder->mem->alloc_small)(common, JPOOL_PERMANENT, JPEG_INPUT_BUFFER_BYTES));
        decoder->src = &record->manager;
    }
    JpegHandleSource* source = handleSource(decoder);
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInputBuffer;
    source->manager.skip_input_data = skipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    source->file = file;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
}

// Written in the C manner: a fatal library error jumps back to the setjmp below, so nothing
// here may own a resource through a destructor. The picture is decoded whole into a fitted
// frame of its own before anything in the three picture buffers changes.
bool readJpegPicture(HANDLE file) {
    jpeg_decompress_struct decoder;
    JpegErrorTrap trap;
    FrameResampler* volatile resampler = nullptr;
    TurnedResampler* volatile turned = nullptr;
    uint8_t* volatile block = nullptr;
    decoder.err = trapJpegErrors(trap);
    if (setjmp(trap.exitPoint)) {
        if (resampler != nullptr) endResample(resampler);
        if (turned != nullptr) endTurnedResample(turned);
        releaseBlock(block);
        abandonFitted();
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    installJpegHandleSource(&decoder, file);
    if (honourExifOrientation) jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&decoder, TRUE);
    int64_t pixels = int64_t(decoder.image_width) * decoder.image_height;
    if (pixels > picturePixelLimit()) {
        fileFailure("picture of %u x %u pixels is too large", decoder.image_width, decoder.image_height);
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    if (!chooseOutputColours(decoder)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    const int orientation = orientationOf(decoder);
    const bool straight = decodesStraightIntoPicture(decoder, orientation);
    jpeg_start_decompress(&decoder);
    const int pixelBytes = pixelBytesOf(decoder);
    UprightWalk walk = uprightWalk(orientation, int(decoder.output_width), int(decoder.output_height),
                                   int64_t(decoder.output_width) * decoder.output_components, pixelBytes);
    const PictureRef fitted = beginFitted(walk.uprightWidth, walk.uprightHeight);
    if (straight) {
        decodeIntoPicture(decoder, fitted);
    } else if (orientation == UPRIGHT_AS_STORED) {
        resampler = beginResample(walk.uprightWidth, walk.uprightHeight, pixelBytes, fitted);
        decodeRows(decoder, [&](JSAMPARRAY rows, int count) { resampleRows(resampler, rows, count); });
        endResample(resampler);
        resampler = nullptr;
    } else if (orientation <= 4) {
        resampler = beginResample(walk.uprightWidth, walk.uprightHeight, pixelBytes, fitted,
                                  orientation == 3 || orientation == 4);
        bool mirrored = orientation == 2 || orientation == 3;
        decodeRows(decoder, [&](JSAMPARRAY rows, int count) {
            for (int k = 0; mirrored && k < count; ++k) mirrorRow(rows[k], walk.uprightWidth, pixelBytes);
            resampleRows(resampler, rows, count);
        });
        endResample(resampler);
        resampler = nullptr;
    } else if (fitsTurnedAsDecoded(decoder, orientation, fitted.width)) {
        turned = beginTurnedResample(int(decoder.output_width), int(decoder.output_height), pixelBytes,
                                     orientation == 6 || orientation == 7, orientation == 7 || orientation == 8,
                                     fitted);
        decodeRows(decoder, [&](JSAMPARRAY rows, int count) { resampleStoredRows(turned, rows, count); });
        endTurnedResample(turned);
        turned = nullptr;
    } else {
        block = static_cast<uint8_t*>(allocateOrExit(size_t(decoder.output_width) * decoder.output_components *
                                                     decoder.output_height));
        decodeIntoBlock(decoder, block);
        resampler = beginResample(walk.uprightWidth, walk.uprightHeight, pixelBytes, fitted);
        resampleUpright(block, walk, pixelBytes, resampler);
        endResample(resampler);
        resampler = nullptr;
        releaseBlock(block);
        block = nullptr;
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);

    finishFitted(false);
    return true;
}
