// Writers of PNG, WebP, HEIF (HEIC, AVIF), TIFF and GIF test pictures through Debian's libraries:
// the fixtures of the tests and the seeds of the fuzz targets are made here, never copied.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A picture to write: red, green, blue and alpha a pixel, rows top first. Samples hold 8 or 16
// bits (`bits`); grey forms write the red sample, palette forms each pixel's index in red.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    int bits = 8;
    std::vector<uint16_t> samples;  // 4 a pixel
    uint16_t* at(int x, int y) { return samples.data() + (size_t(y) * width + x) * 4; }
    const uint16_t* at(int x, int y) const { return samples.data() + (size_t(y) * width + x) * 4; }
};

// A picture of smooth gradients with texture, opaque or with alpha varying over it
// (deterministic). `bits` 16 spreads values over the whole 16-bit range.
RgbaPicture patternPicture(int width, int height, int bits, bool alpha);
// Four flat colours in the quarters (red top left, green top right, blue bottom left, white
// bottom right): a turn or a mirror shows at once, even through lossy coding.
RgbaPicture quarterPicture(int width, int height);

// An Exif block without its "Exif" and two zeros: a little-endian TIFF header and one IFD with
// the orientation entry, as PNG's eXIf and WebP's EXIF chunks hold it.
std::vector<uint8_t> tiffExif(int orientation);

enum class PngColour { Grey, GreyAlpha, Rgb, Rgba, Palette };
struct PngForm {
    PngColour colour = PngColour::Rgb;
    int depth = 8;            // 1, 2, 4, 8 or 16 as the colour type allows
    bool interlaced = false;  // Adam7
    bool paletteAlpha = false;  // Palette: a tRNS chunk with each entry's alpha
    int orientation = 0;      // an eXIf chunk with this orientation (0: none)
};
// Palette pictures: each pixel's red sample is its index; `palette` holds red, green, blue,
// alpha for each entry.
bool writePng(const std::string& path, const RgbaPicture& picture, const PngForm& form,
              const std::vector<uint8_t>& palette = {});

// A PNG of one flat colour (every sample zero: transparent), RGBA of 8 bits, written a row at a
// time so that no picture of its size is ever held.
bool writeFlatPng(const std::string& path, int width, int height, bool interlaced);
// A PNG's signature and header, then the start of an empty data chunk: a file refused (or
// found cut short) before any pixel is read.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height, bool interlaced);
// A lossless WebP's headers alone, claiming width x height.
std::vector<uint8_t> webpHeaderOnly(uint32_t width, uint32_t height);

// 8-bit pictures. Lossy at quality 90 or lossless; with an EXIF chunk when `orientation` > 0.
bool writeWebp(const std::string& path, const RgbaPicture& picture, bool lossless, int orientation = 0);
// An animation of the pictures (same size), 100 ms each, lossless.
bool writeAnimatedWebp(const std::string& path, const std::vector<RgbaPicture>& frames);

// A one-frame animation: a canvas of canvasWidth x canvasHeight with `frame` (lossless) at
// (left, top), both even, as WebP places frames.
bool writePlacedWebpFrame(const std::string& path, int canvasWidth, int canvasHeight, const RgbaPicture& frame,
                          int left, int top);

// Pictures as HEIC (HEVC) or AVIF (AV1), near lossless, with the turn and mirror boxes of
// `orientation` (1 to 8, the Exif values): the pixels are stored as given, and a reader shows
// them turned as the orientation says. A picture of more than 8 bits is stored at its own depth
// (an AVIF in 4:2:2); with `alpha`, its alpha goes into an alpha picture (else it is dropped).
bool writeHeif(const std::string& path, const RgbaPicture& picture, bool avif, int orientation = 1,
               bool alpha = false);

// A HEIC built box by box around the coded picture of `tileFile` (a HEIC of one picture that
// writeHeif wrote): its primary picture is a grid of `rows` rows of `tiles` copies of it,
// or an overlay of them at (0, 0), with the output size its record claims and the size its
// header (ispe) gives set apart, as a hostile file may; optionally with an alpha picture that is
// an overlay of its own claimed size.
struct DerivedHeif {
    bool overlay = false;
    int tiles = 1;
    int rows = 1;  // a grid of `rows` rows of `tiles` (an overlay has one)
    uint32_t outputWidth = 0, outputHeight = 0;  // the record's claim
    uint32_t headerWidth = 0, headerHeight = 0;  // the header's
    bool alphaOverlay = false;
    uint32_t alphaWidth = 0, alphaHeight = 0;
};
bool writeDerivedHeif(const std::string& path, const std::string& tileFile, const DerivedHeif& form);

// GreyAlpha: the red sample and alpha. Cmyk: red, green, blue and alpha hold cyan, magenta,
// yellow and black ink.
enum class TiffColour { Grey, Rgb, Rgba, Palette, GreyAlpha, Cmyk };
struct TiffForm {
    TiffColour colour = TiffColour::Rgb;
    int bits = 8;             // samples: 8 or 16 (palette and grey also 1, 2, 4)
    bool tiled = false;       // 16 x 16 tiles; otherwise strips of 5 rows
    int orientation = 1;      // the orientation tag
    bool deflate = false;     // Deflate compression instead of none
    bool associatedAlpha = false;  // Rgba: the colours are stored multiplied by alpha (as given)
    bool separatePlanes = false;   // strips of one sample each instead of whole pixels
    bool minIsWhite = false;       // Grey, GreyAlpha: 0 is white and the largest value black
    bool jpeg = false;             // 8-bit Rgb as JPEG-compressed YCbCr (quality 90), in one strip
                                   // when not tiled
};
// Palette pictures as for writePng (entries of red, green, blue; alpha ignored).
bool writeTiff(const std::string& path, const RgbaPicture& picture, const TiffForm& form,
               const std::vector<uint8_t>& palette = {});

// A TIFF put together byte by byte, in shapes libtiff's writer makes slowly or not at all: any
// tile size or rows a strip, on a picture of any claimed size. Every strip or tile holds the
// same pattern, stored once for each distinct length and shared by all the blocks of that length,
// so a picture at the side limits is a small file made in a moment.
struct TiffBlocks {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t photometric = 2;       // the TIFF value: 0 MinIsWhite, 1 MinIsBlack, 2 RGB, 5 CMYK, 6 YCbCr
    int extraSample = -1;           // the ExtraSamples value of the last sample, or -1 for none
    uint32_t tileWidth = 0;         // 0: strips
    uint32_t tileHeight = 0;
    uint32_t rowsPerStrip = 0;      // strips: 0 for the whole picture in one
    bool deflate = false;
    bool separatePlanes = false;
    bool wholeBlocks = false;       // each block holds all its rows, even those past the picture;
                                    // otherwise only the rows inside it
    bool emptyBlocks = false;       // each block is one byte: a header whose pixels are missing
    uint16_t orientation = 1;       // the orientation tag
};
bool writeTiffBlocks(const std::string& path, const TiffBlocks& blocks);

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;  // width x height
    int transparent = -1;          // the transparent index, or -1
    bool interlaced = false;
};
// A GIF of the given screen with a global colour map of `palette` (red, green, blue a colour, a
// power of two of them) and the frames in order.
bool writeGif(const std::string& path, int screenWidth, int screenHeight, const std::vector<uint8_t>& palette,
              const std::vector<GifFrame>& frames);
