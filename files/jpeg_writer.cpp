// The JPEG writer: libjpeg fed from an in-memory BMP image, writing through a file handle.
#include "files/jpeg_writer.h"
#include <jerror.h>
#include <cstring>
#include "core/state.h"
#include "files/file_failure.h"

namespace {

uint32_t readU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}
uint16_t readU16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

MemoryBmpImage* memoryImage(j_compress_ptr encoder) {
    return static_cast<MemoryBmpImage*>(encoder->client_data);
}

// The 24-bit row step: the BMP rows are delivered last first, each pixel turned from
// blue-green-red into red-green-blue. BMP row 319 is frame row 0.
JDIMENSION readRow24(j_compress_ptr encoder, MemoryBmpInput* input) {
    --input->rowCounter;
    const MemoryBmpImage* image = memoryImage(encoder);
    const JSAMPLE* in = image->frame + size_t(encoder->image_height - 1 - input->rowCounter) * input->rowLength;
    JSAMPLE* out = input->buffer[0];
    for (JDIMENSION x = 0; x < encoder->image_width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
    return 1;
}

JpegHandleDestination* handleDestination(j_compress_ptr encoder) {
    return reinterpret_cast<JpegHandleDestination*>(encoder->dest);
}

bool writeAll(HANDLE file, const JOCTET* bytes, DWORD count) {
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, nullptr) && written == count;
}

void initDestination(j_compress_ptr encoder) {
    JpegHandleDestination* destination = handleDestination(encoder);
    destination->buffer = static_cast<JOCTET*>((*encoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(encoder), JPOOL_IMAGE, JPEG_OUTPUT_BUFFER_BYTES));
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = JPEG_OUTPUT_BUFFER_BYTES;
}

boolean emptyOutputBuffer(j_compress_ptr encoder) {
    JpegHandleDestination* destination = handleDestination(encoder);
    if (!writeAll(destination->file, destination->buffer, JPEG_OUTPUT_BUFFER_BYTES))
        ERREXIT(encoder, JERR_FILE_WRITE);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = JPEG_OUTPUT_BUFFER_BYTES;
    return TRUE;
}

// The last, partly filled buffer. A short write here fails the save like any other, so that a
// file lacking its end is never taken for a finished one.
void termDestination(j_compress_ptr encoder) {
    JpegHandleDestination* destination = handleDestination(encoder);
    DWORD count = DWORD(JPEG_OUTPUT_BUFFER_BYTES - destination->manager.free_in_buffer);
    if (count > 0 && !writeAll(destination->file, destination->buffer, count))
        ERREXIT(encoder, JERR_FILE_WRITE);
}

}  // namespace

MemoryBmpInput* createMemoryBmpInput(j_compress_ptr encoder) {
    return static_cast<MemoryBmpInput*>((*encoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(encoder), JPOOL_IMAGE, sizeof(MemoryBmpInput)));
}

void startBmpInput(j_compress_ptr encoder, MemoryBmpInput* input) {
    MemoryBmpImage* image = memoryImage(encoder);
    uint8_t info[BMP_INFO_HEADER_BYTES];
    uint32_t infoSize = readU32(image->infoHeader);
    std::memcpy(info, image->infoHeader, infoSize < sizeof info ? infoSize : sizeof info);
    JDIMENSION width = readU32(info + 4);
    JDIMENSION height = readU32(info + 8);
    input->bitsPerPixel = readU16(info + 14);  // 24; planes (1) and compression (0) need nothing

    j_common_ptr common = reinterpret_cast<j_common_ptr>(encoder);
    input->rowLength = (width * 3 + 3) / 4 * 4;
    input->buffer = (*encoder->mem->alloc_sarray)(common, JPOOL_IMAGE, width * 3, 1);
    input->bufferHeight = 1;

    encoder->image_width = width;
    encoder->image_height = height;
    encoder->input_components = 3;
    encoder->in_color_space = JCS_RGB;
    encoder->data_precision = 8;
    input->rowCounter = height;
    input->readBmpRows = readRow24;
}

void installJpegHandleDestination(j_compress_ptr encoder, HANDLE file) {
    if (encoder->dest == nullptr) {
        encoder->dest = static_cast<jpeg_destination_mgr*>((*encoder->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(encoder), JPOOL_PERMANENT, sizeof(JpegHandleDestination)));
    }
    JpegHandleDestination* destination = handleDestination(encoder);
    destination->manager.init_destination = initDestination;
    destination->manager.empty_output_buffer = emptyOutputBuffer;
    destination->manager.term_destination = termDestination;
    destination->file = file;
}

namespace {

// The settings every save uses: the library's defaults for RGB input, the fast integer DCT and
// `quality`; Huffman tables made for the picture when `optimize`.
void applySaveSettings(jpeg_compress_struct& encoder, int quality, bool optimize) {
    encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&encoder);
    encoder.optimize_coding = optimize ? TRUE : FALSE;
    encoder.dct_method = JDCT_IFAST;
    jpeg_set_quality(&encoder, quality, TRUE);
}

}  // namespace

// Written in the C manner: a fatal library error jumps back to the setjmp below, so nothing
// here may own a resource through a destructor.
bool writeJpegPicture(HANDLE file, int quality) {
    pictureWidth = FRAME_WIDTH;
    pictureHeight = FRAME_HEIGHT;
    MemoryBmpImage image;
    image.frame = shownPicture->bytes;

    jpeg_compress_struct encoder;
    JpegErrorTrap trap;
    encoder.err = trapJpegErrors(trap);
    if (setjmp(trap.exitPoint)) {
        jpeg_destroy_compress(&encoder);
        return false;
    }
    jpeg_create_compress(&encoder);
    applySaveSettings(encoder, quality, true);

    fillBmpHeaders(image.fileHeader, image.infoHeader);
    encoder.client_data = &image;
    MemoryBmpInput* input = createMemoryBmpInput(&encoder);
    startBmpInput(&encoder, input);
    jpeg_default_colorspace(&encoder);
    installJpegHandleDestination(&encoder, file);

    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        (*input->readBmpRows)(&encoder, input);
        jpeg_write_scanlines(&encoder, input->buffer, input->bufferHeight);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return true;
}

bool writeJpegPicture(HANDLE file) { return writeJpegPicture(file, JPEG_SAVE_QUALITY); }

// The same settings as the frame's, fed straight from the picture's blue-green-red rows: the
// library's own conversion from that order gives the same samples as the frame's route. Pictures
// larger than the frame take the library's standard Huffman tables: tables made for the picture
// need its every coefficient held and coded twice, which for a whole photo costs about as much
// time as the rest of the encoding, for a file a few percent smaller.
bool writeJpegPictureOf(HANDLE file, const PictureRef& picture, int quality) {
    jpeg_compress_struct encoder;
    JpegErrorTrap trap;
    encoder.err = trapJpegErrors(trap);
    if (setjmp(trap.exitPoint)) {
        jpeg_destroy_compress(&encoder);
        return false;
    }
    jpeg_create_compress(&encoder);
    applySaveSettings(encoder, quality, int64_t(picture.width) * picture.height <= int64_t(FRAME_WIDTH) * FRAME_HEIGHT);
    encoder.image_width = JDIMENSION(picture.width);
    encoder.image_height = JDIMENSION(picture.height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_EXT_BGR;
    jpeg_default_colorspace(&encoder);
    installJpegHandleDestination(&encoder, file);

    jpeg_start_compress(&encoder, TRUE);
    constexpr int ROWS_AT_ONCE = 16;
    JSAMPROW rows[ROWS_AT_ONCE];
    while (encoder.next_scanline < encoder.image_height) {
        int count = 0;
        for (; count < ROWS_AT_ONCE && encoder.next_scanline + count < encoder.image_height; ++count)
            rows[count] = pixelAt(picture, 0, int(encoder.next_scanline) + count);
        jpeg_write_scanlines(&encoder, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    return true;
}
