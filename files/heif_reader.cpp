// The HEIF reader (HEIC and AVIF): libheif decodes the primary picture whole, its own turn and
// mirror applied, into interleaved red-green-blue (with alpha when it has one) of 8 bits, or of
// 10 to 16 bits in two bytes; the rows are converted and fitted.
//
// libheif and its codecs are a dozen large shared libraries. They are loaded when the first HEIF
// file is opened, not at every start, so a run that converts JPEG files never maps them (and the
// batch tool can link everything else statically).
#include <dlfcn.h>
#include <libheif/heif.h>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/picture_rows.h"
#include "files/upright_fit.h"

// Two codecs behind libheif lose small blocks that are not ours to free: x265 keeps one for the
// life of the process once it has encoded (the tests write HEIC), and the AV1 decoder drops its
// input block when a corrupt stream is refused. LeakSanitizer passes over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\nleak:libdav1d\n"; }

namespace {

// libheif's interface of version 1 (the only one so far), which the headers describe.
constexpr const char* HEIF_LIBRARY_NAME = "libheif.so.1";

// The entry points the reader calls, each typed from libheif's own declaration.
#define HEIF_FUNCTIONS(F)                                                                         \
    F(heif_context_alloc) F(heif_context_free) F(heif_context_set_maximum_image_size_limit)      \
    F(heif_context_read_from_memory_without_copy) F(heif_context_get_primary_image_handle)       \
    F(heif_image_handle_get_width) F(heif_image_handle_get_height)                               \
    F(heif_image_handle_has_alpha_channel) F(heif_image_handle_get_luma_bits_per_pixel)          \
    F(heif_image_handle_release) F(heif_decoding_options_alloc) F(heif_decoding_options_free)    \
    F(heif_decode_image) F(heif_image_get_bits_per_pixel_range) F(heif_image_get_width)          \
    F(heif_image_get_height) F(heif_image_get_plane_readonly) F(heif_image_release)

struct HeifLibrary {
#define HEIF_POINTER(name) decltype(&::name) name = nullptr;
    HEIF_FUNCTIONS(HEIF_POINTER)
#undef HEIF_POINTER
    bool loaded = false;
};

// Loads libheif once; a library that is missing or lacks an entry point leaves `loaded` false.
// The library stays loaded for the life of the process.
HeifLibrary loadHeifLibrary() {
    HeifLibrary heif;
    void* library = dlopen(HEIF_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return heif;
    bool complete = true;
#define HEIF_LOOKUP(name)                                                   \
    heif.name = reinterpret_cast<decltype(heif.name)>(dlsym(library, #name)); \
    complete = complete && heif.name != nullptr;
    HEIF_FUNCTIONS(HEIF_LOOKUP)
#undef HEIF_LOOKUP
    heif.loaded = complete;
    if (!complete) dlclose(library);
    return heif;
}

const HeifLibrary& heifLibrary() {
    static const HeifLibrary heif = loadHeifLibrary();
    return heif;
}

constexpr int LARGEST_HEIF_SIDE = 65535;

bool heifFailure(const char* what, const heif_error& error) {
    return fileFailure("%s: %s", what, error.message != nullptr ? error.message : "unknown error");
}

// The chroma form to ask for: 8-bit pictures in 8 bits, deeper ones in two bytes a sample.
heif_chroma chromaFor(bool alpha, int bits) {
    if (bits <= 8) return alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    return alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE;
}

void fitDecoded(const HeifLibrary& heif, const heif_image* image, int width, int height, SampleForm form) {
    int stride = 0;
    const uint8_t* plane = heif.heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    PixelStrip strip;
    beginPixelStrip(strip, width);
    UprightFit* fit = beginUprightFit(width, height, UPRIGHT_AS_STORED);
    for (int y = 0; y < height; y += PIXEL_STRIP_ROWS) {
        int count = height - y < PIXEL_STRIP_ROWS ? height - y : PIXEL_STRIP_ROWS;
        for (int k = 0; k < count; ++k) convertSampleRow(plane + size_t(y + k) * size_t(stride), width, form, strip.rows[k]);
        fitRows(fit, strip.rows, count);
    }
    finishUprightFit(fit);
    endPixelStrip(strip);
}

// Decodes the primary picture of a read context and fits it.
bool decodePrimary(const HeifLibrary& heif, heif_context* context) {
    heif_image_handle* handle = nullptr;
    heif_error error = heif.heif_context_get_primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) return heifFailure("HEIF file has no primary picture", error);
    int width = heif.heif_image_handle_get_width(handle);
    int height = heif.heif_image_handle_get_height(handle);
    bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
    int bits = heif.heif_image_handle_get_luma_bits_per_pixel(handle);
    bool read = pictureSizeAllowed("HEIF", width, height);
    heif_image* image = nullptr;
    if (read) {
        heif_decoding_options* options = heif.heif_decoding_options_alloc();
        error = heif.heif_decode_image(handle, &image, heif_colorspace_RGB, chromaFor(alpha, bits), options);
        heif.heif_decoding_options_free(options);
        read = error.code == heif_error_Ok || heifFailure("HEIF picture cannot be decoded", error);
    }
    if (read) {
        int decodedBits = bits <= 8 ? 8 : heif.heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
        // The decoded size, not the header's, is what the rows hold.
        int decodedWidth = heif.heif_image_get_width(image, heif_channel_interleaved);
        int decodedHeight = heif.heif_image_get_height(image, heif_channel_interleaved);
        read = decodedWidth > 0 && decodedHeight > 0 && decodedBits >= 8 && decodedBits <= 16 &&
               pictureSizeAllowed("HEIF", decodedWidth, decodedHeight);
        if (read) fitDecoded(heif, image, decodedWidth, decodedHeight, SampleForm{alpha ? 4 : 3, decodedBits, false});
        else if (decodedBits < 8 || decodedBits > 16) fileFailure("HEIF picture of %d bits a sample", decodedBits);
        heif.heif_image_release(image);
    }
    heif.heif_image_handle_release(handle);
    return read;
}

}  // namespace

bool readHeifPicture(HANDLE file) {
    const HeifLibrary& heif = heifLibrary();
    if (!heif.loaded) return fileFailure("HEIF pictures need %s, which cannot be loaded", HEIF_LIBRARY_NAME);
    size_t size = 0;
    uint8_t* bytes = readWholeFile(file, LARGEST_HEIF_FILE, size);
    if (bytes == nullptr) return false;
    heif_context* context = heif.heif_context_alloc();
    if (context == nullptr) exitLowMemory();
    heif.heif_context_set_maximum_image_size_limit(context, LARGEST_HEIF_SIDE);
    heif_error error = heif.heif_context_read_from_memory_without_copy(context, bytes, size, nullptr);
    bool read = error.code == heif_error_Ok ? decodePrimary(heif, context) : heifFailure("not a HEIF file libheif can read", error);
    heif.heif_context_free(context);
    releaseBlock(bytes);
    return read;
}
