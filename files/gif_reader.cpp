// The GIF reader: giflib reads the records up to the first frame, whose rows are coloured and
// laid on the logical screen, white around the frame and where it is transparent, and fitted as
// they are decoded. An interlaced frame arrives out of order: the part of it on the screen is
// held first (a byte a pixel).
#include <gif_lib.h>
#include <cstring>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/picture_rows.h"
#include "files/upright_fit.h"

namespace {

constexpr int GRAPHICS_CONTROL = 0xF9;
const uint8_t WHITE[4] = {255, 255, 255, 0};

int readFromHandle(GifFileType* gif, GifByteType* buffer, int length) {
    DWORD got = 0;
    if (length <= 0 || !ReadFile(static_cast<HANDLE>(gif->UserData), buffer, DWORD(length), &got, nullptr)) return 0;
    return int(got);
}

bool gifFailure(int error) {
    const char* text = GifErrorString(error);
    return fileFailure("GIF file cannot be read: %s", text != nullptr ? text : "unknown error");
}

// The frame's colours as 4-byte pixels: entries the map lacks are black, the transparent one white.
void buildPalette(const ColorMapObject* map, int transparent, uint8_t (*palette)[4]) {
    std::memset(palette, 0, 256 * 4);
    for (int k = 0; map != nullptr && k < map->ColorCount && k < 256; ++k) {
        palette[k][0] = map->Colors[k].Blue;
        palette[k][1] = map->Colors[k].Green;
        palette[k][2] = map->Colors[k].Red;
    }
    if (transparent >= 0) std::memcpy(palette[transparent], WHITE, 4);
}

// Reads the records before the first frame; its transparent index (or -1) comes from the last
// graphic control block met. False when the file ends or breaks first.
bool findFirstFrame(GifFileType* gif, int& transparent) {
    transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gifFailure(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return fileFailure("GIF file holds no picture");
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return gifFailure(gif->Error);
            return true;
        }
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifFailure(gif->Error);
        if (code == GRAPHICS_CONTROL && block != nullptr && block[0] >= 4)
            transparent = (block[1] & 1) ? block[4] : -1;
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifFailure(gif->Error);
    }
}

// Where the frame lies on the screen.
struct FramePlace {
    int screenWidth;
    int screenHeight;
    int left;
    int top;
    int width;
    int height;
};

// Screen row y from the frame's row `indices` (null: a row the frame does not cover).
void composeRow(const FramePlace& place, const uint8_t (*palette)[4], const uint8_t* indices, uint8_t* out) {
    for (int x = 0; x < place.screenWidth; ++x) std::memcpy(out + size_t(x) * 4, WHITE, 4);
    if (indices == nullptr) return;
    for (int x = 0; x < place.width && place.left + x < place.screenWidth; ++x)
        std::memcpy(out + size_t(place.left + x) * 4, palette[indices[x]], 4);
}

// The part of the frame on the screen: a frame may reach past the screen's edges, and only what
// shows is ever held.
int visibleWidth(const FramePlace& place) {
    int room = place.screenWidth - place.left;
    return room <= 0 ? 0 : place.width < room ? place.width : room;
}

int visibleHeight(const FramePlace& place) {
    int room = place.screenHeight - place.top;
    return room <= 0 ? 0 : place.height < room ? place.height : room;
}

// The frame row on screen row y, decoded now (in order) or taken from the held rows.
bool frameRowAt(GifFileType* gif, const FramePlace& place, const uint8_t* held, uint8_t* line, int y,
                const uint8_t*& row) {
    row = nullptr;
    int j = y - place.top;
    if (j < 0 || j >= place.height) return true;
    if (held != nullptr) {
        row = held + size_t(j) * visibleWidth(place);
        return true;
    }
    if (DGifGetLine(gif, line, place.width) == GIF_ERROR) return gifFailure(gif->Error);
    row = line;
    return true;
}

// The rows of an interlaced frame in their four passes: every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1. Every row is decoded (the passes run in order), but only
// the part on the screen is kept.
bool readInterlaced(GifFileType* gif, const FramePlace& place, uint8_t* line, uint8_t* held) {
    static const int START[4] = {0, 4, 2, 1};
    static const int STEP[4] = {8, 8, 4, 2};
    int width = visibleWidth(place), height = visibleHeight(place);
    for (int pass = 0; pass < 4; ++pass)
        for (int j = START[pass]; j < place.height; j += STEP[pass]) {
            if (DGifGetLine(gif, line, place.width) == GIF_ERROR) return gifFailure(gif->Error);
            if (j < height) std::memcpy(held + size_t(j) * width, line, size_t(width));
        }
    return true;
}

bool fitFrame(GifFileType* gif, const FramePlace& place, const uint8_t (*palette)[4]) {
    uint8_t* held = nullptr;
    uint8_t* line = static_cast<uint8_t*>(allocateOrExit(size_t(place.width) + 1));
    bool read = true;
    if (gif->Image.Interlace && place.width > 0) {
        held = static_cast<uint8_t*>(allocateOrExit(size_t(visibleWidth(place)) * visibleHeight(place) + 1));
        read = readInterlaced(gif, place, line, held);
    }
    UprightFit* fit = beginUprightFit(place.screenWidth, place.screenHeight, UPRIGHT_AS_STORED);
    PixelStrip strip;
    beginPixelStrip(strip, place.screenWidth);
    for (int y = 0; read && y < place.screenHeight; y += PIXEL_STRIP_ROWS) {
        int count = place.screenHeight - y < PIXEL_STRIP_ROWS ? place.screenHeight - y : PIXEL_STRIP_ROWS;
        for (int k = 0; read && k < count; ++k) {
            const uint8_t* row = nullptr;
            read = place.width == 0 || frameRowAt(gif, place, held, line, y + k, row);
            composeRow(place, palette, row, strip.rows[k]);
        }
        if (read) fitRows(fit, strip.rows, count);
    }
    endPixelStrip(strip);
    if (read) finishUprightFit(fit);
    else abandonUprightFit(fit);
    releaseBlock(held);
    releaseBlock(line);
    return read;
}

bool readFirstFrame(GifFileType* gif) {
    if (gif->SWidth > 0 && gif->SHeight > 0 && !pictureSizeAllowed("GIF", gif->SWidth, gif->SHeight)) return false;
    int transparent = -1;
    if (!findFirstFrame(gif, transparent)) return false;
    const GifImageDesc& image = gif->Image;
    FramePlace place{gif->SWidth, gif->SHeight, image.Left, image.Top, image.Width, image.Height};
    if (place.screenWidth <= 0 || place.screenHeight <= 0) {
        // No screen given: the frame is the picture.
        place = FramePlace{image.Width, image.Height, 0, 0, image.Width, image.Height};
        if (!pictureSizeAllowed("GIF", place.screenWidth, place.screenHeight)) return false;
    }
    if (place.width < 0 || place.height < 0 || int64_t(place.width) * place.height > picturePixelLimit())
        return fileFailure("GIF frame of %d x %d pixels is too large", place.width, place.height);
    uint8_t(*palette)[4] = static_cast<uint8_t(*)[4]>(allocateOrExit(256 * 4));
    buildPalette(image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap, transparent, palette);
    bool read = fitFrame(gif, place, palette);
    releaseBlock(palette);
    return read;
}

}  // namespace

bool readGifPicture(HANDLE file) {
    int error = 0;
    GifFileType* gif = DGifOpen(file, readFromHandle, &error);
    if (gif == nullptr) return gifFailure(error);
    bool read = readFirstFrame(gif);
    DGifCloseFile(gif, &error);
    return read;
}
