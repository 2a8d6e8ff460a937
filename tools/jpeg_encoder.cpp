/*
 * Runs one libjpeg compression from settings to finished bytes: the form fills the encoder, the
 * caller's row maker is asked for each scanline in turn, and the output buffer libjpeg allocates
 * is copied into a vector.
 */
#include "tools/jpeg_encoder.h"
#include <cstdlib>

int jpegComponents(J_COLOR_SPACE colours) {
    return colours == JCS_GRAYSCALE ? 1 : colours == JCS_CMYK ? 4 : 3;
}

std::vector<uint8_t> encodeJpeg(const JpegForm& form, const JpegRowMaker& makeRow) {
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(form.width);
    encoder.image_height = JDIMENSION(form.height);
    encoder.in_color_space = form.colours;
    encoder.input_components = jpegComponents(form.colours);
    // The defaults depend on the input colour space, so that is set first, and they overwrite the
    // other settings, so quality, sampling and progression come after.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, form.quality, TRUE);
    if (form.fullColour && encoder.num_components >= 3)
        for (int c = 0; c < encoder.num_components; ++c)
            encoder.comp_info[c].h_samp_factor = encoder.comp_info[c].v_samp_factor = 1;
    if (form.progressive) jpeg_simple_progression(&encoder);
    encoder.restart_in_rows = form.restartRows;
    encoder.optimize_coding = form.optimise ? TRUE : FALSE;
    jpeg_start_compress(&encoder, TRUE);
    std::vector<uint8_t> row(size_t(form.width) * encoder.input_components);
    while (encoder.next_scanline < encoder.image_height) {
        makeRow(int(encoder.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // Pointer and size are final only after jpeg_finish_compress. Destroying the encoder leaves
    // this buffer to the caller, hence the free below.
    std::vector<uint8_t> file(buffer, buffer + size);
    std::free(buffer);
    return file;
}
