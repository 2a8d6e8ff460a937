// The HEIF reader (HEIC and AVIF): libheif decodes the primary picture whole (up to a pixel
// limit of its own, checked for every grid and overlay too), its own turn and mirror applied, into interleaved red-green-blue (with alpha when it has one) of 8 bits, or of
// 10 to 16 bits in two bytes; the rows are converted and fitted.
//
// libheif and its codecs are a dozen large shared libraries. They are loaded when the first HEIF
// file is opened, not at every start, so a run that converts JPEG files never maps them (and the
// batch tool can link everything else statically).
#include <dlfcn.h>
#include <libheif/heif.h>
#include <algorithm>
#include <vector>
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
// The library stays loaded for the life of the process. A build that links libheif in
// (ZENVARI_HEIF_LINKED, the page's) takes its functions directly.
HeifLibrary loadHeifLibrary() {
    HeifLibrary heif;
#if ZENVARI_HEIF_LINKED
#define HEIF_LINKED(name) heif.name = &::name;
    HEIF_FUNCTIONS(HEIF_LINKED)
#undef HEIF_LINKED
    heif.loaded = true;
#else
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
#endif
    return heif;
}

const HeifLibrary& heifLibrary() {
    static const HeifLibrary heif = loadHeifLibrary();
    return heif;
}

constexpr int LARGEST_HEIF_SIDE = 65535;
// libheif decodes a picture whole, and builds a grid or an overlay at the size its own record
// claims, whatever the header says: the coded planes, the red-green-blue copy and the codec's
// frames come to about 9 bytes a pixel in 8 bits, and 18 to 22 in more (10-bit 4:4:4, with
// alpha). Larger pictures are refused so that opening one stays within about 256 MB.
constexpr int64_t HEIF_PIXEL_LIMIT = 25000000;
constexpr int64_t DEEP_HEIF_PIXEL_LIMIT = 10000000;

// ---- The sizes derived pictures claim, read from the file's own boxes before libheif builds
// any of them (this libheif has no limit of its own on them).

constexpr uint32_t fourCc(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// A run of bytes read front to back, big-endian; reading past its end marks it broken.
struct ByteRun {
    const uint8_t* at;
    const uint8_t* end;
    bool broken;
};

uint64_t takeNumber(ByteRun& run, int bytes) {
    if (run.broken || bytes < 0 || bytes > 8 || run.end - run.at < bytes) {
        run.broken = true;
        return 0;
    }
    uint64_t value = 0;
    for (int k = 0; k < bytes; ++k) value = value << 8 | *run.at++;
    return value;
}

// The next box of `run`: its type and body. False at the end or at a box that does not fit.
bool takeBox(ByteRun& run, uint32_t& type, ByteRun& body) {
    if (run.end - run.at < 8) return false;
    const uint8_t* start = run.at;
    uint64_t size = takeNumber(run, 4);
    type = uint32_t(takeNumber(run, 4));
    if (size == 1) size = takeNumber(run, 8);
    else if (size == 0) size = uint64_t(run.end - start);
    uint64_t header = uint64_t(run.at - start);
    if (run.broken || size < header || size > uint64_t(run.end - start)) return false;
    body = ByteRun{run.at, start + size, false};
    run.at = start + size;
    return true;
}

// The first child box of `run` of `type` (an empty run when there is none).
ByteRun childBox(ByteRun run, uint32_t type) {
    uint32_t found = 0;
    ByteRun body{nullptr, nullptr, true};
    while (takeBox(run, found, body))
        if (found == type) return body;
    return ByteRun{nullptr, nullptr, true};
}

// A grid or an overlay: its item number and which of the two it is.
struct DerivedItem {
    uint32_t id;
    bool grid;
    bool operator<(const DerivedItem& other) const { return id < other.id; }
};

// The items that are grids or overlays, from the item information box, in item order.
std::vector<DerivedItem> derivedItems(ByteRun info) {
    std::vector<DerivedItem> items;
    int version = int(takeNumber(info, 4) >> 24);
    takeNumber(info, version == 0 ? 2 : 4);
    uint32_t type = 0;
    ByteRun entry{};
    while (!info.broken && takeBox(info, type, entry)) {
        if (type != fourCc("infe")) continue;
        int entryVersion = int(takeNumber(entry, 4) >> 24);
        if (entryVersion < 2) continue;
        uint32_t id = uint32_t(takeNumber(entry, entryVersion == 2 ? 2 : 4));
        takeNumber(entry, 2);
        uint32_t itemType = uint32_t(takeNumber(entry, 4));
        if (!entry.broken && (itemType == fourCc("grid") || itemType == fourCc("iovl")))
            items.push_back(DerivedItem{id, itemType == fourCc("grid")});
    }
    std::sort(items.begin(), items.end());
    return items;
}

// The output size a grid's or an overlay's record gives (zero when it cannot be read).
void claimedSize(ByteRun record, bool grid, uint64_t& width, uint64_t& height) {
    takeNumber(record, 1);
    int fieldBytes = (takeNumber(record, 1) & 1) ? 4 : 2;
    takeNumber(record, grid ? 2 : 8);  // rows and columns; the overlay's four fill values
    width = takeNumber(record, fieldBytes);
    height = takeNumber(record, fieldBytes);
    if (record.broken) width = height = 0;
}

// Where an item's data starts (its first extent) in the file or in the item data box.
struct ItemPlace {
    uint32_t id;
    int method;  // 0: in the file, 1: in the item data box, 2: elsewhere
    uint64_t offset;
    uint64_t length;
};

// The field sizes of the item location box, read from its header.
struct LocationForm {
    int version, offsetBytes, lengthBytes, baseBytes, indexBytes;
    uint64_t count;
};

LocationForm locationHeader(ByteRun& locations) {
    LocationForm form{};
    form.version = int(takeNumber(locations, 4) >> 24);
    int sizes = int(takeNumber(locations, 1));
    int more = int(takeNumber(locations, 1));
    form.offsetBytes = sizes >> 4;
    form.lengthBytes = sizes & 15;
    form.baseBytes = more >> 4;
    form.indexBytes = form.version >= 1 ? more & 15 : 0;
    form.count = takeNumber(locations, form.version < 2 ? 2 : 4);
    return form;
}

// The next entry of the item location box.
ItemPlace nextLocation(ByteRun& locations, const LocationForm& form) {
    ItemPlace place{uint32_t(takeNumber(locations, form.version < 2 ? 2 : 4)), 0, 0, 0};
    if (form.version >= 1) place.method = int(takeNumber(locations, 2) & 15);
    takeNumber(locations, 2);  // data reference
    uint64_t base = takeNumber(locations, form.baseBytes);
    uint64_t extents = takeNumber(locations, 2);
    for (uint64_t e = 0; e < extents && !locations.broken; ++e) {
        takeNumber(locations, form.indexBytes);
        uint64_t offset = takeNumber(locations, form.offsetBytes);
        uint64_t length = takeNumber(locations, form.lengthBytes);
        if (e == 0) place.offset = base + offset, place.length = length;
    }
    return place;
}

// Checks every grid and overlay of the file against the limits before libheif builds one (it
// builds them at the size their record claims, whatever the header says): false, with the
// reason, for one too large or of no size. Boxes that do not parse are left to libheif.
bool derivedSizesAllowed(const uint8_t* bytes, size_t size, int64_t pixelLimit) {
    ByteRun meta = childBox(ByteRun{bytes, bytes + size, false}, fourCc("meta"));
    takeNumber(meta, 4);
    ByteRun info = childBox(meta, fourCc("iinf"));
    ByteRun locations = childBox(meta, fourCc("iloc"));
    ByteRun itemData = childBox(meta, fourCc("idat"));
    if (meta.broken || info.broken || locations.broken) return true;
    std::vector<DerivedItem> derived = derivedItems(info);
    if (derived.empty()) return true;
    LocationForm form = locationHeader(locations);
    for (uint64_t k = 0; k < form.count && !locations.broken; ++k) {
        ItemPlace place = nextLocation(locations, form);
        auto item = std::lower_bound(derived.begin(), derived.end(), DerivedItem{place.id, false});
        if (locations.broken || item == derived.end() || item->id != place.id) continue;
        ByteRun within = place.method == 0 ? ByteRun{bytes, bytes + size, false} : itemData;
        if (place.method > 1 || within.broken || place.offset > uint64_t(within.end - within.at)) continue;
        uint64_t room = uint64_t(within.end - within.at) - place.offset;
        ByteRun record{within.at + place.offset, within.at + place.offset + (place.length == 0 || place.length > room ? room : place.length), false};
        uint64_t width = 0, height = 0;
        claimedSize(record, item->grid, width, height);
        const char* kind = item->grid ? "HEIF grid" : "HEIF overlay";
        if (!wholePictureAllowed(kind, int64_t(width), int64_t(height), pixelLimit)) return false;
    }
    return true;
}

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

// Decodes the primary picture of a context read from `bytes` and fits it.
bool decodePrimary(const HeifLibrary& heif, heif_context* context, const uint8_t* bytes, size_t size) {
    heif_image_handle* handle = nullptr;
    heif_error error = heif.heif_context_get_primary_image_handle(context, &handle);
    if (error.code != heif_error_Ok) return heifFailure("HEIF file has no primary picture", error);
    int width = heif.heif_image_handle_get_width(handle);
    int height = heif.heif_image_handle_get_height(handle);
    bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
    int bits = heif.heif_image_handle_get_luma_bits_per_pixel(handle);
    int64_t pixelLimit = bits <= 8 ? HEIF_PIXEL_LIMIT : DEEP_HEIF_PIXEL_LIMIT;
    bool read = wholePictureAllowed("HEIF", width, height, pixelLimit) && derivedSizesAllowed(bytes, size, pixelLimit);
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
        if (decodedBits < 8 || decodedBits > 16) read = fileFailure("HEIF picture of %d bits a sample", decodedBits);
        else read = wholePictureAllowed("HEIF", decodedWidth, decodedHeight, pixelLimit);
        if (read) fitDecoded(heif, image, decodedWidth, decodedHeight, SampleForm{alpha ? 4 : 3, decodedBits, false});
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
    bool read = error.code == heif_error_Ok ? decodePrimary(heif, context, bytes, size)
                                            : heifFailure("not a HEIF file libheif can read", error);
    heif.heif_context_free(context);
    releaseBlock(bytes);
    return read;
}
