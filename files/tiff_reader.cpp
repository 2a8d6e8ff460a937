// The TIFF reader: libtiff reads the first page through the file handle, strip rows one scanline
// at a time and tiles one row of tiles at a time, each tile only as far down as the picture
// reaches, so memory stays small for stripped pictures and within a row of tiles for tiled ones.
// Grey, colour, palette, CMYK and JPEG YCbCr pixels are converted here; every other form goes through
// libtiff's own conversion, a strip or a row of tiles at a time. Whatever the header claims, the
// reader's memory is bounded by the picture's own rows: a band over LARGEST_BAND_BYTES is
// refused, and libtiff may allocate no single block over LARGEST_LIBTIFF_BLOCK, which with the
// fitting's own share keeps any TIFF within 256 MB.
#include <tiffio.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "core/memory.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/jpeg_reader.h"
#include "files/picture_rows.h"
#include "files/upright_fit.h"

namespace {

// Raw strips and tiles as the file holds them, and libtiff's decoded strips or tiles for the
// forms it converts.
constexpr tmsize_t LARGEST_LIBTIFF_BLOCK = tmsize_t(64) << 20;
// The rows the reader holds at once: a row of tiles (as decoded and as converted), or a strip or
// row of tiles converted by libtiff and its buffer.
constexpr uint64_t LARGEST_BAND_BYTES = uint64_t(96) << 20;
constexpr uint32_t LARGEST_TILE_SIDE = 16384;

tsize_t readProc(thandle_t file, tdata_t buffer, tsize_t size) {
    DWORD got = 0;
    if (size < 0 || size > 0x7FFFFFFF || !ReadFile(static_cast<HANDLE>(file), buffer, DWORD(size), &got, nullptr))
        return -1;
    return tsize_t(got);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t seekProc(thandle_t file, toff_t offset, int whence) {
    LONG high = LONG(offset >> 32);
    DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    DWORD low = SetFilePointer(static_cast<HANDLE>(file), LONG(uint32_t(offset)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && errno != 0) return toff_t(-1);
    return toff_t(uint32_t(high)) << 32 | low;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t file) {
    DWORD high = 0;
    DWORD low = GetFileSize(static_cast<HANDLE>(file), &high);
    return toff_t(high) << 32 | low;
}

// The first error libtiff reports is the reason given.
int recordError(TIFF*, void* reported, const char*, const char* format, va_list arguments) {
    bool& seen = *static_cast<bool*>(reported);
    if (!seen) {
        char text[FILE_FAILURE_LENGTH];
        std::vsnprintf(text, sizeof text, format, arguments);
        fileFailure("%s", text);
        seen = true;
    }
    return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What the first page holds, and whether this reader converts it itself.
struct TiffForm {
    uint32_t width;
    uint32_t height;
    uint16_t samples;
    uint16_t bits;
    uint16_t photometric;
    uint16_t orientation;
    bool tiled;
    uint32_t tileWidth;
    uint32_t tileHeight;
    uint32_t rowsPerStrip;  // at most the picture's height
    uint8_t palette[256][4];  // blue, green, red, unused
};

// An extra sample of alpha that is not multiplied into the colours (associated alpha goes
// through libtiff's conversion, which keeps it multiplied).
bool hasExtraAlpha(TIFF* tiff) {
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    return TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count >= 1 &&
           kinds[0] != EXTRASAMPLE_ASSOCALPHA;
}

// The colour map's 16-bit entries as bytes; maps whose entries all lie below 256 were written
// with 8-bit values, as some old programs did.
void readPalette(TIFF* tiff, TiffForm& form) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
    int entries = 1 << form.bits;
    bool eightBit = true;
    for (int k = 0; k < entries; ++k) eightBit = eightBit && red[k] < 256 && green[k] < 256 && blue[k] < 256;
    for (int k = 0; k < entries; ++k) {
        const uint16_t values[3] = {blue[k], green[k], red[k]};
        for (int c = 0; c < 3; ++c) form.palette[k][c] = eightBit ? uint8_t(values[c]) : narrowSample(values[c]);
        form.palette[k][3] = 0;
    }
}

// Whether the page is one this reader converts: contiguous unsigned samples of grey (1 to 16
// bits, with or without alpha), colour (8 or 16 bits, with or without alpha), a palette, 8-bit
// CMYK ink (any samples after the four inks are passed over), or JPEG-compressed YCbCr, which
// libjpeg turns into colour as libtiff's own conversion would have it do.
bool convertsItself(TIFF* tiff, TiffForm& form) {
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT) return false;
    bool wide = form.bits == 8 || form.bits == 16;
    switch (form.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        if (form.samples == 1) return form.bits == 1 || form.bits == 2 || form.bits == 4 || wide;
        return form.samples == 2 && wide && hasExtraAlpha(tiff);
    case PHOTOMETRIC_RGB:
        return wide && (form.samples == 3 || (form.samples == 4 && hasExtraAlpha(tiff)));
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inks = INKSET_CMYK;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
        return inks == INKSET_CMYK && form.samples >= 4 && form.bits == 8;
    }
    case PHOTOMETRIC_YCBCR: {
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        if (compression != COMPRESSION_JPEG || form.samples != 3 || form.bits != 8 ||
            !TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return false;
        form.photometric = PHOTOMETRIC_RGB;
        return true;
    }
    case PHOTOMETRIC_PALETTE: {
        uint16_t* map = nullptr;
        bool converts = form.samples == 1 && form.bits <= 8 && form.bits != 0 && 8 % form.bits == 0 &&
                        TIFFGetField(tiff, TIFFTAG_COLORMAP, &map, &map, &map);
        if (converts) readPalette(tiff, form);
        return converts;
    }
    default:
        return false;
    }
}

// CMYK ink as colour, each channel (255 - black) x (255 - ink) / 255, truncated.
void convertInkRow(const uint8_t* in, int pixels, int samples, uint8_t* out) {
    for (int x = 0; x < pixels; ++x, in += samples, out += 4) {
        int paper = 255 - in[3];
        for (int c = 0; c < 3; ++c) out[c] = uint8_t(paper * (255 - in[2 - c]) / 255);
        out[3] = 0;
    }
}

// Grey stored with 0 as white turned, in place, into grey with 0 as black: done before any alpha
// is laid over white, so that a transparent pixel shows white whichever way its grey was stored.
void invertGrey(const TiffForm& form, uint8_t* in, int pixels) {
    if (form.bits == 8) {
        for (int x = 0; x < pixels; ++x) in[x * form.samples] = uint8_t(255 - in[x * form.samples]);
        return;
    }
    for (int x = 0; x < pixels; ++x) {
        uint16_t value;
        std::memcpy(&value, in + x * form.samples * 2, 2);
        value = uint16_t(65535 - value);
        std::memcpy(in + x * form.samples * 2, &value, 2);
    }
}

// Converts `pixels` pixels of a stored row (or of a tile's row) to 4-byte pixels; the row may
// be changed on the way.
void convertRow(const TiffForm& form, uint8_t* in, int pixels, uint8_t* out) {
    if (form.bits < 8) {
        int perByte = 8 / form.bits;
        int largest = (1 << form.bits) - 1;
        for (int x = 0; x < pixels; ++x, out += 4) {
            int value = (in[x / perByte] >> (8 - form.bits * (x % perByte + 1))) & largest;
            if (form.photometric == PHOTOMETRIC_PALETTE) {
                std::memcpy(out, form.palette[value], 4);
            } else {
                uint8_t grey = uint8_t(value * 255 / largest);
                if (form.photometric == PHOTOMETRIC_MINISWHITE) grey = uint8_t(255 - grey);
                out[0] = out[1] = out[2] = grey;
                out[3] = 0;
            }
        }
        return;
    }
    if (form.photometric == PHOTOMETRIC_PALETTE) {
        for (int x = 0; x < pixels; ++x, out += 4) std::memcpy(out, form.palette[in[x]], 4);
        return;
    }
    if (form.photometric == PHOTOMETRIC_SEPARATED) return convertInkRow(in, pixels, form.samples, out);
    if (form.photometric == PHOTOMETRIC_MINISWHITE) invertGrey(form, in, pixels);
    convertSampleRow(in, pixels, SampleForm{form.samples, form.bits, false}, out);
}

bool fitStrips(TIFF* tiff, const TiffForm& form, UprightFit* fit) {
    uint8_t* line = static_cast<uint8_t*>(allocateOrExit(size_t(TIFFScanlineSize64(tiff))));
    PixelStrip strip;
    beginPixelStrip(strip, int(form.width));
    bool read = true;
    for (uint32_t y = 0; read && y < form.height; y += PIXEL_STRIP_ROWS) {
        int count = form.height - y < uint32_t(PIXEL_STRIP_ROWS) ? int(form.height - y) : PIXEL_STRIP_ROWS;
        for (int k = 0; read && k < count; ++k) {
            read = TIFFReadScanline(tiff, line, y + k, 0) == 1;
            convertRow(form, line, int(form.width), strip.rows[k]);
        }
        if (read) fitRows(fit, strip.rows, count);
    }
    endPixelStrip(strip);
    releaseBlock(line);
    return read;
}

// One row of tiles at a time: each tile is decoded only as far down as the picture reaches
// into it (libtiff decodes no more of a tile than the bytes asked for), and its rows are
// converted into the band of full rows.
bool fitTiles(TIFF* tiff, const TiffForm& form, UprightFit* fit) {
    tmsize_t tileRowBytes = TIFFTileRowSize(tiff);
    if (tileRowBytes <= 0) return fileFailure("TIFF tiles of no size");
    uint32_t bandRows = form.tileHeight < form.height ? form.tileHeight : form.height;
    size_t rowBytes = size_t(form.width) * 4 + ROW_SLACK_BYTES;
    if (uint64_t(bandRows) * (rowBytes + uint64_t(tileRowBytes)) > LARGEST_BAND_BYTES)
        return fileFailure("TIFF tiles of %u x %u pixels are too large for a picture %u pixels wide", form.tileWidth,
                           form.tileHeight, form.width);
    uint8_t* tile = static_cast<uint8_t*>(allocateOrExit(size_t(tileRowBytes) * bandRows));
    uint8_t* band = static_cast<uint8_t*>(allocateOrExit(rowBytes * bandRows));
    std::memset(band, 0, rowBytes * bandRows);
    bool read = true;
    for (uint32_t top = 0; read && top < form.height; top += form.tileHeight) {
        uint32_t rows = form.height - top < bandRows ? form.height - top : bandRows;
        for (uint32_t left = 0; read && left < form.width; left += form.tileWidth) {
            read = TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, 0), tile, tmsize_t(rows) * tileRowBytes) >= 0;
            uint32_t pixels = form.width - left < form.tileWidth ? form.width - left : form.tileWidth;
            for (uint32_t k = 0; read && k < rows; ++k)
                convertRow(form, tile + k * size_t(tileRowBytes), int(pixels), band + k * rowBytes + size_t(left) * 4);
        }
        uint8_t* pointers[PIXEL_STRIP_ROWS];
        for (uint32_t k = 0; read && k < rows; k += PIXEL_STRIP_ROWS) {
            int count = rows - k < uint32_t(PIXEL_STRIP_ROWS) ? int(rows - k) : PIXEL_STRIP_ROWS;
            for (int j = 0; j < count; ++j) pointers[j] = band + (k + j) * rowBytes;
            fitRows(fit, pointers, count);
        }
    }
    releaseBlock(band);
    releaseBlock(tile);
    return read;
}

// A row of libtiff's red-green-blue-alpha raster, whose colours are multiplied by their alpha:
// laid over white, each is c + 255 - a.
void convertMultipliedRow(const uint8_t* in, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        int white = 255 - in[3];
        for (int c = 0; c < 3; ++c) {
            int value = in[2 - c] + white;
            out[c] = uint8_t(value > 255 ? 255 : value);
        }
        out[3] = 0;
    }
}

// Every other form: libtiff's conversion to red-green-blue-alpha, a strip or a row of tiles at a
// time, in stored order (the orientation is applied by the fitting, as for every other form).
bool fitConverted(TIFF* tiff, const TiffForm& form, UprightFit* fit) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message))
        return fileFailure("TIFF form not supported: %s", message);
    image.req_orientation = image.orientation;
    uint32_t bandRows = form.tiled ? (form.tileHeight < form.height ? form.tileHeight : form.height) : form.rowsPerStrip;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    // libtiff decodes one strip or tile of every plane into its own buffer.
    uint64_t blockBytes = (form.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff)) *
                          (planar == PLANARCONFIG_SEPARATE ? form.samples : 1);
    size_t rowBytes = size_t(form.width) * 4;
    if (blockBytes + uint64_t(bandRows) * rowBytes > LARGEST_BAND_BYTES) {
        TIFFRGBAImageEnd(&image);
        if (form.tiled)
            return fileFailure("TIFF tiles of %u x %u pixels are too large to convert for a picture %u pixels wide",
                               form.tileWidth, form.tileHeight, form.width);
        return fileFailure("TIFF strips of %u rows are too large to convert for a picture %u pixels wide", bandRows,
                           form.width);
    }
    uint8_t* raster = static_cast<uint8_t*>(allocateOrExit(rowBytes * bandRows));
    PixelStrip strip;
    beginPixelStrip(strip, int(form.width));
    bool read = true;
    for (uint32_t top = 0; read && top < form.height; top += bandRows) {
        uint32_t rows = form.height - top < bandRows ? form.height - top : bandRows;
        image.row_offset = int(top);
        read = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(raster), form.width, rows) == 1;
        for (uint32_t y = 0; read && y < rows; y += PIXEL_STRIP_ROWS) {
            int count = rows - y < uint32_t(PIXEL_STRIP_ROWS) ? int(rows - y) : PIXEL_STRIP_ROWS;
            // The raster's bytes are red, green, blue, alpha on a little-endian machine.
            for (int k = 0; k < count; ++k) convertMultipliedRow(raster + (y + k) * rowBytes, int(form.width), strip.rows[k]);
            fitRows(fit, strip.rows, count);
        }
    }
    endPixelStrip(strip);
    releaseBlock(raster);
    TIFFRGBAImageEnd(&image);
    return read;
}

bool readForm(TIFF* tiff, TiffForm& form) {
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &form.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &form.height);
    if (!pictureSizeAllowed("TIFF", form.width, form.height)) return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &form.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &form.bits);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &form.photometric))
        form.photometric = form.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    form.orientation = ORIENTATION_TOPLEFT;
    if (honourExifOrientation) TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &form.orientation);
    form.tiled = TIFFIsTiled(tiff) != 0;
    if (form.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &form.tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &form.tileHeight);
        if (form.tileWidth == 0 || form.tileHeight == 0 || form.tileWidth > LARGEST_TILE_SIDE ||
            form.tileHeight > LARGEST_TILE_SIDE)
            return fileFailure("TIFF tiles of %u x %u pixels", form.tileWidth, form.tileHeight);
    }
    form.rowsPerStrip = form.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &form.rowsPerStrip);
    if (form.rowsPerStrip == 0 || form.rowsPerStrip > form.height) form.rowsPerStrip = form.height;
    return true;
}

}  // namespace

bool readTiffPicture(HANDLE file) {
    bool reported = false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, LARGEST_LIBTIFF_BLOCK);
    TIFFOpenOptionsSetErrorHandlerExtR(options, recordError, &reported);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, nullptr);
    // "m": the file is read through the handle, never mapped.
    TIFF* tiff = TIFFClientOpenExt("TIFF file", "rm", file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        if (!reported) fileFailure("not a TIFF file libtiff can read");
        return false;
    }
    TiffForm* form = static_cast<TiffForm*>(allocateOrExit(sizeof(TiffForm)));
    std::memset(form, 0, sizeof(TiffForm));
    bool read = readForm(tiff, *form);
    if (read) {
        bool itself = convertsItself(tiff, *form);
        UprightFit* fit = beginUprightFit(int(form->width), int(form->height), form->orientation);
        if (!itself) read = fitConverted(tiff, *form, fit);
        else if (form->tiled) read = fitTiles(tiff, *form, fit);
        else read = fitStrips(tiff, *form, fit);
        if (read) finishUprightFit(fit);
        else abandonUprightFit(fit);
    }
    releaseBlock(form);
    TIFFClose(tiff);
    return read;
}
