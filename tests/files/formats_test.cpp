// Opening PNG, WebP, HEIC/AVIF, TIFF and GIF pictures: each form's fixture (written by tools'
// picture writers) is fitted exactly as its pixels, seen in 8 bits over white, turned upright
// where it says so; broken and hostile files are refused and leave the frame alone.
#if ZENVARI_MORE_FORMATS
#include <libheif/heif.h>
#include <webp/decode.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include "core/state.h"
#include "files/file_failure.h"
#include "files/fit_to_frame.h"
#include "files/jpeg_reader.h"
#include "files/open_save.h"
#include "files/picture_rows.h"
#include "tests/files/files_fixtures.h"
#include "tools/picture_writers/format_writers.h"

namespace {

// A sample of `bits` bits as the program sees it in 8: 16-bit values rounded, 1- to 4-bit
// grey levels spread over 0..255.
int eightBits(int value, int bits) {
    // Adding 32767, just under half of 65535, rounds to the nearest level: 128 gives 65407 / 65535
    // = 0, while 129 gives 65662 / 65535 = 1. The largest product, 65535 * 255, fits easily in an
    // int.
    if (bits == 16) return (value * 255 + 32767) / 65535;
    // 255 divides evenly by 1, 3 and 15, so the levels of 1, 2 and 4 bits are exact and need no
    // rounding: a 2-bit 1 becomes 85, a 4-bit 1 becomes 17.
    if (bits < 8) return value * 255 / ((1 << bits) - 1);
    return value;
}

// Takes 8-bit values and adds 127 to round to nearest. For c = 10 and a = 200 the sum is 2000 +
// 14025 + 127 = 16152, which gives 63. With a = 0 the colour drops out and white is left; with a =
// 255 the colour comes back unchanged.
int overWhiteOf(int c, int a) { return (c * a + 255 * (255 - a) + 127) / 255; }

// The pixels the program must see of `picture`: grey forms take the red sample, alpha is laid
// over white, every sample made 8-bit first.
Block seenBlock(const RgbaPicture& picture, bool grey, bool alpha) {
    // Three bytes a pixel with no padding between rows, which lets a whole block be compared with
    // the frame's bytes in one go.
    Block block{picture.width, picture.height, std::vector<uint8_t>(size_t(picture.width) * picture.height * 3)};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // The samples run red, green, blue, alpha, while a block stores blue first, hence the
            // 2 - c. Colour and alpha are narrowed separately before they are blended; blending at
            // 16 bits and narrowing afterwards could round to a different value and break the
            // exact comparisons.
            const uint16_t* p = picture.at(x, y);
            int a = alpha ? eightBits(p[3], picture.bits) : 255;
            for (int c = 0; c < 3; ++c) block.at(x, y)[2 - c] = uint8_t(overWhiteOf(eightBits(p[grey ? 0 : c], picture.bits), a));
        }
    return block;
}

// A picture whose red sample is a palette index, and its palette (red, green, blue, alpha each).
RgbaPicture palettePicture(int width, int height, int entries, std::vector<uint8_t>& palette) {
    // Only the red sample is set, as it carries the index. Each row starts three entries further
    // on, so neighbouring rows differ and a reader that slips by a row is noticed.
    RgbaPicture picture{width, height, 8, std::vector<uint16_t>(size_t(width) * height * 4, 0)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.at(x, y)[0] = uint16_t((x + 3 * y) % entries);
    palette.clear();
    // The colour products are meant to wrap at 256, which scatters the colours. Alpha climbs from
    // 0 for the first entry to 255 for the last, in steps of 17 with 16 entries, so there must be
    // at least two entries or the division is by zero.
    for (int k = 0; k < entries; ++k)
        palette.insert(palette.end(), {uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 73), uint8_t(k * 255 / (entries - 1))});
    return picture;
}

// Replaces each index by its palette entry and then leaves the rest to seenBlock, so palette
// pictures follow the same blending rule as the others.
Block seenPalette(const RgbaPicture& picture, const std::vector<uint8_t>& palette, bool alpha) {
    RgbaPicture coloured = picture;
    for (size_t k = 0; k < coloured.samples.size(); k += 4) {
        // The entry is looked up before the loop below writes to the same four samples; its first
        // step overwrites the index itself.
        const uint8_t* entry = &palette[coloured.samples[k] * 4];
        for (int c = 0; c < 4; ++c) coloured.samples[k + c] = entry[c];
        if (!alpha) coloured.samples[k + 3] = 255;
    }
    // Alpha can be on here in both cases: where the palette's alpha does not count it was set to
    // 255 above, and blending with 255 leaves a colour as it is.
    return seenBlock(coloured, false, true);
}

// The frame the program must show for pixels `seen` stored in `orientation`.
PictureBuffer fittedUpright(const Block& seen, int orientation = 1) {
    // Turning comes before resampling, as the width and height that are fitted to the frame are
    // those of the upright picture.
    return referenceResample(orientation == 1 ? seen : uprightBlock(seen, orientation));
}

// Opens `file` as Open does and compares the frame with `expected`.
void expectOpensAs(const std::string& file, const PictureBuffer& expected, const std::string& name) {
    // A failed ASSERT leaves only this helper, not the test that called it, so a loop over several
    // cases goes on and the name in the message tells which one failed.
    ASSERT_TRUE(readPicturePath(file)) << name << ": " << fileFailureReason();
    // The largest difference must be 0: the reader has to give the reference result bit for bit,
    // not merely something close to it.
    EXPECT_EQ(largestDifference(*shownPicture, expected), 0) << name;
}

// Packs the frame's blue, green, red bytes as 0xRRGGBB, the same form as the colour constants
// given to expectQuarters.
uint32_t framePixel(int x, int y) {
    const uint8_t* p = pixelAt(*shownPicture, x, y);
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The colour at the middle of each quarter of the frame matches the upright quarters within
// `slack` a channel (lossy coding blurs edges, not the middles of flat areas).
void expectQuarters(const std::vector<uint32_t>& colours, int slack, const std::string& name) {
    const int xs[2] = {FRAME_WIDTH / 4, FRAME_WIDTH * 3 / 4};
    const int ys[2] = {FRAME_HEIGHT / 4, FRAME_HEIGHT * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        // q % 2 picks the column and q / 2 the row, so the colours are expected as top left, top
        // right, bottom left, bottom right.
        uint32_t seen = framePixel(xs[q % 2], ys[q / 2]);
        for (int shift = 0; shift < 24; shift += 8) {
            // Both channels become int before the subtraction; as unsigned values a darker pixel
            // would wrap round to a huge difference.
            int difference = int((seen >> shift) & 0xFF) - int((colours[q] >> shift) & 0xFF);
            EXPECT_LE(std::abs(difference), slack) << name << ", quarter " << q << ": " << std::hex << seen;
        }
    }
}

using Formats = FilesTest;

}  // namespace

TEST(PictureRows, SixteenBitSamplesRoundAndAlphaLiesOverWhite) {
    struct Narrow {
        uint32_t value;
        int expected;
    };
    // The values sit on both sides of the rounding steps: 128 is 0.498 of a level and goes to 0,
    // 129 is 0.502 and goes to 1; 65406 and 65407 do the same around 254.5. 32896 is 128 * 257 and
    // so lands on 128 exactly.
    for (Narrow n : {Narrow{0, 0}, {128, 0}, {129, 1}, {32896, 128}, {65406, 254}, {65407, 255}, {65535, 255}})
        EXPECT_EQ(narrowSample(n.value), n.expected) << n.value;
    struct Flatten {
        uint32_t c, a;
        int expected;
    };
    // Covers no alpha, full alpha and the middle, where black at 128 leaves 127 of white and at
    // 127 leaves 128. White stays white at an alpha as small as 7.
    for (Flatten f : {Flatten{0, 0, 255}, {200, 0, 255}, {100, 255, 100}, {0, 128, 127}, {0, 127, 128}, {255, 7, 255}, {10, 200, 63}})
        EXPECT_EQ(overWhite(f.c, f.a), f.expected) << f.c << " over " << f.a;
}

TEST(PictureKinds, TheFirstBytesNameTheFormat) {
    struct Start {
        std::vector<uint8_t> bytes;
        PictureKind kind;
    };
    // The length is passed in because many of these starts hold zero bytes, at which an ordinary C
    // string would end.
    auto text = [](const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); };
    // A PNG signature one byte short is no picture, and RIFF alone is not enough without WEBP. A
    // file whose main brand is mp42 counts as HEIF when heic is among its compatible brands, but
    // not with avc1. The literals are split after \x18 and \x1C because the f of ftyp would
    // otherwise be read as another hex digit.
    std::vector<Start> starts = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, JPEG_PICTURE},
        {text("BM", 2), BMP_PICTURE},
        {text("\x89PNG\r\n\x1A\n", 8), PNG_PICTURE},
        {text("\x89PNG\r\n\x1A", 7), NOT_A_PICTURE},
        {text("RIFF\x10\0\0\0WEBPVP8 ", 16), WEBP_PICTURE},
        {text("RIFF\x10\0\0\0WAVEfmt ", 16), NOT_A_PICTURE},
        {text("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), HEIF_PICTURE},
        {text("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28), HEIF_PICTURE},
        {text("\0\0\0\x18" "ftypmp42\0\0\0\0isomheic", 24), HEIF_PICTURE},
        {text("\0\0\0\x18" "ftypmp42\0\0\0\0isomavc1", 24), NOT_A_PICTURE},
        {text("II*\0", 4), TIFF_PICTURE},
        {text("MM\0*", 4), TIFF_PICTURE},
        {text("II+\0", 4), TIFF_PICTURE},
        {text("GIF87a", 6), GIF_PICTURE},
        {text("GIF89a", 6), GIF_PICTURE},
        {text("GIF90a", 6), NOT_A_PICTURE},
        {text("P6\n", 3), NOT_A_PICTURE},
    };
    for (const Start& s : starts)
        EXPECT_EQ(pictureKindOfBytes(s.bytes.data(), DWORD(s.bytes.size())), s.kind)
            << std::string(s.bytes.begin(), s.bytes.end());
}

TEST_F(Formats, EveryPngFormOpensAsItsPixels) {
    struct PngCase {
        const char* name;
        PngForm form;
        int bits;
        bool grey;
        bool alpha;
    };
    // The braces give the form to write; the bits, grey and alpha after them tell seenBlock how to
    // work out the expected pixels, so they must agree with the form.
    const std::vector<PngCase> cases = {
        {"grey, 1 bit", {PngColour::Grey, 1}, 1, true, false},
        {"grey, 2 bits", {PngColour::Grey, 2}, 2, true, false},
        {"grey, 4 bits", {PngColour::Grey, 4}, 4, true, false},
        {"grey, 8 bits", {PngColour::Grey, 8}, 8, true, false},
        {"grey, 16 bits", {PngColour::Grey, 16}, 16, true, false},
        {"grey and alpha, 8 bits", {PngColour::GreyAlpha, 8}, 8, true, true},
        {"grey and alpha, 16 bits", {PngColour::GreyAlpha, 16}, 16, true, true},
        {"colour, 8 bits", {PngColour::Rgb, 8}, 8, false, false},
        {"colour, 16 bits", {PngColour::Rgb, 16}, 16, false, false},
        {"colour and alpha, 8 bits", {PngColour::Rgba, 8}, 8, false, true},
        {"colour and alpha, 16 bits", {PngColour::Rgba, 16}, 16, false, true},
        {"colour, 8 bits, interlaced", {PngColour::Rgb, 8, true}, 8, false, false},
        {"colour and alpha, 16 bits, interlaced", {PngColour::Rgba, 16, true}, 16, false, true},
    };
    for (const PngCase& c : cases) {
        // A width of 53 is no multiple of 8, so rows of 1, 2 and 4 bits end inside a byte and the
        // unused bits at the end must not show up as pixels.
        RgbaPicture picture = patternPicture(53, 37, c.bits, c.alpha);
        ASSERT_TRUE(writePng(path("form.png"), picture, c.form)) << c.name;
        expectOpensAs(path("form.png"), fittedUpright(seenBlock(picture, c.grey, c.alpha)), c.name);
    }
    for (int depth : {4, 8}) {
        for (bool alpha : {false, true}) {
            std::vector<uint8_t> palette;
            // At 300 pixels wide each row runs through every index, even with 256 entries.
            RgbaPicture picture = palettePicture(300, 41, 1 << depth, palette);
            // The 4-bit palettes are also the interlaced ones, which covers interlacing together
            // with packed indices.
            PngForm form{PngColour::Palette, depth, depth == 4, alpha};
            ASSERT_TRUE(writePng(path("palette.png"), picture, form, palette));
            expectOpensAs(path("palette.png"), fittedUpright(seenPalette(picture, palette, alpha)),
                          "palette of " + std::to_string(depth) + " bits" + (alpha ? " with alpha" : ""));
        }
    }
}

// A 240 x 320 picture is copied, not resampled: a grey PNG holding every 16-bit value shows each
// rounded by the rule, alpha of every value over white likewise.
TEST_F(Formats, EverySixteenBitValueRoundsAsTheRuleSays) {
    for (PngColour colour : {PngColour::Grey, PngColour::GreyAlpha}) {
        // 240 x 320 is 76800 pixels, enough for the 65536 values a 16-bit sample can take.
        RgbaPicture picture{FRAME_WIDTH, FRAME_HEIGHT, 16, std::vector<uint16_t>(size_t(FRAME_WIDTH) * FRAME_HEIGHT * 4)};
        for (size_t k = 0; k < size_t(FRAME_WIDTH) * FRAME_HEIGHT; ++k) {
            // Counts up through the values once; the pixels left over after 65535 repeat it.
            uint16_t value = uint16_t(std::min<size_t>(k, 65535));
            // With alpha, the grey sample needs values of its own. 7919 is odd, so its multiples
            // cut to 16 bits also run through every value once in the first 65536 pixels, in a
            // scattered order. In the plain grey case the alpha written below is ignored.
            picture.samples[k * 4] = colour == PngColour::Grey ? value : uint16_t(k * 7919);
            picture.samples[k * 4 + 3] = value;
        }
        bool alpha = colour == PngColour::GreyAlpha;
        ASSERT_TRUE(writePng(path("values.png"), picture, PngForm{colour, 16}));
        ASSERT_TRUE(readPicturePath(path("values.png"))) << fileFailureReason();
        Block seen = seenBlock(picture, true, alpha);
        // The frame is compared with the seen pixels directly, without the reference resampler, so
        // a difference here can only come from narrowing, blending or a copy that was not exact.
        EXPECT_EQ(std::memcmp(shownPicture->bytes, seen.bytes.data(), FRAME_BYTES), 0) << (alpha ? "with alpha" : "grey");
    }
}

// The stored orientation turns the picture, through every route of the fitting (a picture on
// its side at least 240 rows high is fitted as it arrives, a lower one held whole), and
// --keep-orientation keeps the stored order.
TEST_F(Formats, PngOrientationIsHonouredUnlessKept) {
    // One height on each side of 240, so that both ways of fitting a picture on its side run with
    // each of the eight orientations.
    for (int height : {37, 260}) {
        RgbaPicture picture = patternPicture(71, height, 8, false);
        Block seen = seenBlock(picture, false, false);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            ASSERT_TRUE(writePng(path("turned.png"), picture, PngForm{PngColour::Rgb, 8, false, false, orientation}));
            std::string name = "orientation " + std::to_string(orientation) + ", height " + std::to_string(height);
            expectOpensAs(path("turned.png"), fittedUpright(seen, orientation), name);
            // This setting is shared by the whole program and must go back to 1 before the next
            // round. The line that restores it is reached even when the comparison fails, as a
            // failed ASSERT inside expectOpensAs returns only from there.
            honourExifOrientation = 0;
            expectOpensAs(path("turned.png"), fittedUpright(seen), name + ", kept");
            honourExifOrientation = 1;
        }
    }
}

// The reference for lossy files: libwebp's simple decoder gives the pixels, and seenBlock lays
// them over white.
Block decodeWebpPlain(const std::vector<uint8_t>& file, int& width, int& height) {
    uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
    RgbaPicture picture{width, height, 8, std::vector<uint16_t>(rgba, rgba + size_t(width) * height * 4)};
    // The buffer belongs to libwebp and is freed by its own function, after the samples have been
    // copied into the picture.
    WebPFree(rgba);
    return seenBlock(picture, false, true);
}

TEST_F(Formats, WebpLossyLosslessAndAnimatedOpen) {
    // The picture has alpha, so the lossless file can be checked against its source: colours under
    // fully transparent pixels do not matter, since they come out white anyway.
    RgbaPicture picture = patternPicture(83, 61, 8, true);
    ASSERT_TRUE(writeWebp(path("lossless.webp"), picture, true));
    expectOpensAs(path("lossless.webp"), fittedUpright(seenBlock(picture, false, true)), "lossless");

    ASSERT_TRUE(writeWebp(path("turned.webp"), picture, true, 6));
    expectOpensAs(path("turned.webp"), fittedUpright(seenBlock(picture, false, true), 6), "lossless, turned");

    ASSERT_TRUE(writeWebp(path("lossy.webp"), picture, false));
    int width = 0, height = 0;
    // Lossy coding changes the pixels, so the source cannot serve as the reference; the frame is
    // checked against a separate decoding of the same file.
    Block decoded = decodeWebpPlain(readFileBytes(path("lossy.webp")), width, height);
    ASSERT_EQ(width, 83);
    expectOpensAs(path("lossy.webp"), fittedUpright(decoded), "lossy");

    // The second frame is opaque, unlike the first, so showing the wrong frame or blending the two
    // would be noticed.
    RgbaPicture second = patternPicture(83, 61, 8, false);
    ASSERT_TRUE(writeAnimatedWebp(path("animated.webp"), {picture, second}));
    expectOpensAs(path("animated.webp"), fittedUpright(seenBlock(picture, false, true)), "animated: the first frame");
}

Block decodeHeifPlain(const std::string& file) {
    heif_context* context = heif_context_alloc();
    heif_context_read_from_file(context, file.c_str(), nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context, &handle);
    heif_image* image = nullptr;
    // Without decoding options libheif applies the turns stored in the file, so these pixels are
    // already upright, and width and height are those after the turn.
    heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    int width = heif_image_get_width(image, heif_channel_interleaved);
    int height = heif_image_get_height(image, heif_channel_interleaved);
    Block block{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    // Rows are found by the stride libheif reports, which can be larger than width * 3.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) block.at(x, y)[2 - c] = plane[size_t(y) * stride + x * 3 + c];
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(context);
    return block;
}

// HEIC and AVIF with a turn: the quarters come out where the turn puts them, and the frame is
// the fitting of the pixels libheif decodes.
TEST_F(Formats, HeicAndAvifOpenTurnedByTheirOwnBoxes) {
    const uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, WHITE = 0xFFFFFF;
    struct Turn {
        int orientation;
        std::vector<uint32_t> quarters;  // top left, top right, bottom left, bottom right
    };
    // The picture is stored as red, green over blue, white. Orientation 6 is a quarter turn
    // clockwise: the bottom left blue moves to the top left and the red to the top right.
    // Orientation 3 is a half turn, which swaps opposite corners.
    const std::vector<Turn> turns = {{1, {RED, GREEN, BLUE, WHITE}}, {6, {BLUE, RED, WHITE, GREEN}},
                                     {3, {WHITE, BLUE, GREEN, RED}}};
    for (bool avif : {false, true}) {
        for (const Turn& turn : turns) {
            std::string name = std::string(avif ? "AVIF" : "HEIC") + ", orientation " + std::to_string(turn.orientation);
            std::string file = path(avif ? "turned.avif" : "turned.heic");
            ASSERT_TRUE(writeHeif(file, quarterPicture(96, 64), avif, turn.orientation)) << name;
            honourExifOrientation = 0;  // the file's own boxes turn it whatever the Exif setting
            // No orientation is passed on, because the decoded pixels have been turned already;
            // turning them again would spoil the reference.
            expectOpensAs(file, fittedUpright(decodeHeifPlain(file)), name);
            honourExifOrientation = 1;
            // The comparison above uses libheif on both sides and would pass if both missed the
            // turn. The fixed colours settle which way is up.
            expectQuarters(turn.quarters, 24, name);
        }
    }
}

TEST_F(Formats, EveryTiffFormOpensAsItsPixels) {
    struct TiffCase {
        const char* name;
        TiffForm form;
        bool alpha;
    };
    // The form lists colour, bits, tiles, orientation and compression in that order, so a 1 before
    // the last true is merely the upright orientation.
    const std::vector<TiffCase> cases = {
        {"colour, strips", {TiffColour::Rgb, 8}, false},
        {"colour, tiles", {TiffColour::Rgb, 8, true}, false},
        {"colour, 16 bits, strips", {TiffColour::Rgb, 16}, false},
        {"colour, 16 bits, compressed tiles", {TiffColour::Rgb, 16, true, 1, true}, false},
        {"colour and alpha, strips", {TiffColour::Rgba, 8}, true},
        {"colour and alpha, 16 bits, tiles", {TiffColour::Rgba, 16, true}, true},
        {"grey, 1 bit", {TiffColour::Grey, 1}, false},
        {"grey, 4 bits, tiles", {TiffColour::Grey, 4, true}, false},
        {"grey, 8 bits, compressed", {TiffColour::Grey, 8, false, 1, true}, false},
        {"grey, 16 bits, tiles", {TiffColour::Grey, 16, true}, false},
        {"colour, turned, strips", {TiffColour::Rgb, 8, false, 6}, false},
        {"colour, upside down, tiles", {TiffColour::Rgb, 8, true, 3}, false},
    };
    for (const TiffCase& c : cases) {
        RgbaPicture picture = patternPicture(45, 38, c.form.bits, c.alpha);
        ASSERT_TRUE(writeTiff(path("form.tif"), picture, c.form)) << c.name;
        bool grey = c.form.colour == TiffColour::Grey;
        expectOpensAs(path("form.tif"), fittedUpright(seenBlock(picture, grey, c.alpha), c.form.orientation), c.name);
    }
    // libtiff's own conversion: separate planes, and colours stored multiplied by alpha, which
    // over white become c + 255 - a.
    RgbaPicture planes = patternPicture(45, 38, 8, false);
    ASSERT_TRUE(writeTiff(path("planes.tif"), planes, TiffForm{.separatePlanes = true}));
    expectOpensAs(path("planes.tif"), fittedUpright(seenBlock(planes, false, false)), "separate planes");
    RgbaPicture multiplied = patternPicture(45, 38, 8, true);
    // Within this test the name means this block and hides the overWhite function.
    Block overWhite{45, 38, std::vector<uint8_t>(45 * 38 * 3)};
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 45; ++x) {
            uint16_t* p = multiplied.at(x, y);
            for (int c = 0; c < 3; ++c) {
                // Multiplies in place, as this same picture is written to the file below. The
                // division cuts off, so the expected value is worked out from the stored result:
                // 100 at alpha 128 is stored as 50 and seen as 50 + 255 - 128 = 177. A multiplied
                // colour never exceeds its alpha, so the sum stays within 255.
                p[c] = uint16_t(p[c] * p[3] / 255);
                overWhite.at(x, y)[2 - c] = uint8_t(std::min(255, p[c] + 255 - p[3]));
            }
        }
    ASSERT_TRUE(writeTiff(path("multiplied.tif"), multiplied,
                          TiffForm{.colour = TiffColour::Rgba, .associatedAlpha = true}));
    expectOpensAs(path("multiplied.tif"), fittedUpright(overWhite), "colours multiplied by alpha");

    for (bool tiled : {false, true}) {
        for (int bits : {4, 8}) {
            std::vector<uint8_t> palette;
            RgbaPicture picture = palettePicture(45, 38, 1 << bits, palette);
            ASSERT_TRUE(writeTiff(path("palette.tif"), picture, TiffForm{TiffColour::Palette, bits, tiled}, palette));
            // The expected pixels ignore the palette's alpha, since a TIFF colour map holds only
            // red, green and blue.
            expectOpensAs(path("palette.tif"), fittedUpright(seenPalette(picture, palette, false)),
                          std::string("palette of ") + std::to_string(bits) + " bits" + (tiled ? ", tiles" : ""));
        }
    }
}

// GIF: the first frame on its logical screen, white around it and where it is transparent.
TEST_F(Formats, GifFirstFrameOpensOnItsScreen) {
    std::vector<uint8_t> palette;
    // Three bytes an entry here, not four as in palettePicture. Blue reaches only 75, so no entry
    // is white and a white pixel must come from the screen or from transparency.
    for (int k = 0; k < 16; ++k) palette.insert(palette.end(), {uint8_t(k * 16), uint8_t(255 - k * 9), uint8_t(k * 5)});
    auto frameOf = [](int left, int top, int width, int height, int seed) {
        GifFrame frame{left, top, width, height, std::vector<uint8_t>(size_t(width) * height)};
        // The k / width term shifts each row by one more index, so rows put in the wrong order by
        // interlacing show up. The seed tells frames apart.
        for (size_t k = 0; k < frame.indices.size(); ++k) frame.indices[k] = uint8_t((k * 7 + seed + k / width) % 16);
        return frame;
    };
    auto seenScreen = [&](int width, int height, const GifFrame& frame) {
        // Starts as a white screen; pixels that are not drawn below simply stay white.
        Block screen{width, height, std::vector<uint8_t>(size_t(width) * height * 3, 255)};
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                int index = frame.indices[size_t(y) * frame.width + x];
                // Checked before writing: a pixel past the right or bottom edge would fall outside
                // the block.
                if (index == frame.transparent || frame.left + x >= width || frame.top + y >= height) continue;
                for (int c = 0; c < 3; ++c) screen.at(frame.left + x, frame.top + y)[2 - c] = palette[index * 3 + c];
            }
        return screen;
    };
    GifFrame placed = frameOf(7, 4, 19, 11, 1);
    placed.transparent = 3;
    GifFrame whole = frameOf(0, 0, 33, 22, 2);
    // The interlaced copy keeps the same indices and so has the same expected screen: indices are
    // in display order, whatever order the file stores its rows in.
    GifFrame interlaced = whole;
    interlaced.interlaced = true;
    // Reaches to column 50 and row 35 of a 33 x 22 screen, so only its first 13 columns and 7 rows
    // are seen.
    GifFrame pastTheEdges = frameOf(20, 15, 30, 20, 4);
    pastTheEdges.interlaced = true;
    struct GifCase {
        const char* name;
        std::vector<GifFrame> frames;
    };
    for (const GifCase& c : std::vector<GifCase>{{"a transparent frame inside the screen", {placed}},
                                                 {"an animation: the first frame", {whole, frameOf(0, 0, 33, 22, 5)}},
                                                 {"an interlaced frame", {interlaced}},
                                                 {"an interlaced frame reaching past the screen", {pastTheEdges}}}) {
        ASSERT_TRUE(writeGif(path("picture.gif"), 33, 22, palette, c.frames)) << c.name;
        expectOpensAs(path("picture.gif"), fittedUpright(seenScreen(33, 22, c.frames[0])), c.name);
    }
}

// The content chooses the reader, whatever the name says.
TEST_F(Formats, ANameThatLiesDoesNotMatter) {
    RgbaPicture picture = patternPicture(20, 10, 8, false);
    ASSERT_TRUE(writePng(path("photo.jpg"), picture, PngForm{}));
    expectOpensAs(path("photo.jpg"), fittedUpright(seenBlock(picture, false, false)), "PNG named .jpg");
}

namespace {

void putBig32(std::vector<uint8_t>& bytes, uint32_t value) {
    // PNG stores numbers with the high byte first. The shift must be signed, as the loop ends when
    // it drops below 0.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length; start marks where that span begins. An empty chunk such as IEND still gets a checksum,
// over its type.
void addPngChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    putBig32(file, uint32_t(data.size()));
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    putBig32(file, uint32_t(crc32(0, file.data() + start, uInt(file.size() - start))));
}

// A colour PNG of width x height whose pixel data inflates to `inflated` bytes of zeros.
std::vector<uint8_t> pngOfZeros(uint32_t width, uint32_t height, size_t inflated) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig32(header, width);
    putBig32(header, height);
    // 8 bits a sample, colour type 2 (red, green, blue), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    addPngChunk(file, "IHDR", header);
    // A zero at the start of a row means no filter, so zeros decode to plain black rows. Their
    // number does not depend on width and height, which lets a caller supply too little or far too
    // much.
    std::vector<uint8_t> zeros(inflated, 0);
    // size goes into compress2 as the room available and comes back as the length used, so the
    // buffer is trimmed afterwards.
    uLongf size = compressBound(uLong(zeros.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, zeros.data(), uLong(zeros.size()), 9);
    packed.resize(size);
    addPngChunk(file, "IDAT", packed);
    addPngChunk(file, "IEND", {});
    return file;
}

void putLittle(std::vector<uint8_t>& bytes, uint32_t value, int count) {
    for (int k = 0; k < count; ++k) bytes.push_back(uint8_t(value >> (8 * k)));
}

// A little-endian grey TIFF of one strip at `offset` of `count` bytes, whatever the file holds.
std::vector<uint8_t> tiffOfOneStrip(uint32_t width, uint32_t height, uint32_t offset, uint32_t count) {
    // The header points to offset 8, right behind itself, where the directory starts.
    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Each entry is a tag, a type (3 for 16 bits, 4 for 32) and a value. TIFF wants the tags in
    // ascending order, and the count written below must match the number of rows here.
    const uint32_t entries[][3] = {{256, 4, width},  {257, 4, height}, {258, 3, 8},     {259, 3, 1},   {262, 3, 1},
                                   {273, 4, offset}, {277, 3, 1},      {278, 4, height}, {279, 4, count}};
    putLittle(file, 9, 2);
    for (const auto& e : entries) {
        putLittle(file, e[0], 2);
        putLittle(file, e[1], 2);
        putLittle(file, 1, 4);
        // A 16-bit value may be written as four bytes too: in little-endian order its two bytes
        // come first, where a reader looks for them.
        putLittle(file, e[2], 4);
    }
    putLittle(file, 0, 4);
    // The file ends up 186 bytes long, so an offset of 1 << 20 lies far beyond it.
    file.resize(file.size() + 64, 0x55);
    return file;
}

// Takes the bytes by value, so the caller's whole file stays usable for other cases.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

}  // namespace

// Broken and hostile files of every kind are refused with a reason, before their claimed size
// is allocated, and the frame stays as it was.
TEST_F(Formats, BrokenAndHostileFilesAreRefused) {
    // Noise of exactly the frame's size is copied without resampling, so the frame equals these
    // bytes and the slightest change to it shows in the comparisons below.
    Block before = noiseBlock(FRAME_WIDTH, FRAME_HEIGHT, 5);
    fitToFrame(before.bytes.data(), FRAME_WIDTH, FRAME_HEIGHT, false);
    RgbaPicture picture = patternPicture(64, 48, 8, true);
    ASSERT_TRUE(writePng(path("whole.png"), picture, PngForm{PngColour::Rgba}));
    ASSERT_TRUE(writeWebp(path("whole.webp"), picture, true));
    ASSERT_TRUE(writeHeif(path("whole.heic"), picture, false));
    ASSERT_TRUE(writeTiff(path("whole.tif"), picture, TiffForm{TiffColour::Rgb, 8, false, 1, true}));
    std::vector<uint8_t> palette(16 * 3, 90);
    GifFrame frame{0, 0, 64, 48, std::vector<uint8_t>(64 * 48, 1)};
    ASSERT_TRUE(writeGif(path("whole.gif"), 64, 48, palette, {frame}));
    std::vector<uint8_t> png = readFileBytes(path("whole.png"));
    // The header's data start at byte 16, after 8 bytes of signature, 4 of length and 4 of type.
    // Flipping a bit at 20 changes them while the stored checksum stays, so the two no longer
    // agree.
    std::vector<uint8_t> badChecksum = png;
    badChecksum[20] ^= 1;  // a byte of the header's width
    std::vector<uint8_t> gif = readFileBytes(path("whole.gif"));
    // Keeps the 13 bytes of signature and screen description and the colour table of 16 * 3 = 48
    // bytes; the 0x3B then ends the file before a frame.
    std::vector<uint8_t> noFrame(gif.begin(), gif.begin() + 13 + 48);
    noFrame.push_back(0x3B);
    std::vector<uint8_t> hugeScreen = gif;
    // Bytes 6 to 9 hold the screen's width and height, so it claims 65535 x 65535 pixels.
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;
    // The first 20 bytes are the RIFF header and the first chunk's header, so the file is still
    // taken for WebP and the garbage reaches its decoder.
    std::vector<uint8_t> webpJunk = cut(readFileBytes(path("whole.webp")), 20);
    webpJunk.resize(200, 0xA5);
    struct Refused {
        const char* name;
        std::vector<uint8_t> file;
    };
    // For the data that end early, a row of 64 pixels takes 1 + 64 * 3 = 193 bytes, so 64 * 193 /
    // 2 gives 32 of the 64 rows. The 20000 x 20000 PNG claims 400 million pixels from only 1000
    // bytes of data, and the 4000 x 4000 TIFF claims 16000000 bytes.
    const std::vector<Refused> refused = {
        {"PNG cut short in its pixels", cut(png, png.size() * 2 / 3)},
        {"PNG with a broken checksum", badChecksum},
        {"PNG over the pixel limit", pngOfZeros(20000, 20000, 1000)},
        {"PNG wider than 65535", pngOfZeros(70000, 1, 1000)},
        {"PNG whose pixel data ends early", pngOfZeros(64, 64, 64 * 193 / 2)},
        {"WebP cut short", cut(readFileBytes(path("whole.webp")), 60)},
        {"WebP of garbage", webpJunk},
        {"HEIC cut short", cut(readFileBytes(path("whole.heic")), 200)},
        {"HEIC with only its file-type box", cut(readFileBytes(path("whole.heic")), 32)},
        {"TIFF of 65535 x 65535 in one strip", tiffOfOneStrip(65535, 65535, 8, 0xFFFFFFF0u)},
        {"TIFF whose strip lies past its end", tiffOfOneStrip(4000, 4000, 1 << 20, 16000000)},
        {"TIFF cut short", cut(readFileBytes(path("whole.tif")), 40)},
        {"GIF without a frame", noFrame},
        {"GIF cut short in its frame", cut(gif, gif.size() - 30)},
        {"GIF whose screen is over the pixel limit", hugeScreen},
    };
    for (const Refused& r : refused) {
        writeFileBytes(path("refused"), r.file);
        EXPECT_FALSE(readPicturePath(path("refused"))) << r.name;
        EXPECT_STRNE(fileFailureReason(), "") << r.name;
        // The frame is not set afresh between cases, so once a file changes it the cases after it
        // fail too; look at the first failure.
        EXPECT_EQ(std::memcmp(shownPicture->bytes, before.bytes.data(), FRAME_BYTES), 0) << r.name;
        EXPECT_EQ(pictureWidth, FRAME_WIDTH) << r.name;
        EXPECT_EQ(pictureHeight, FRAME_HEIGHT) << r.name;
    }
}

// Pixel data that inflates far past the picture is never read past its last row.
TEST_F(Formats, APngWhosePixelDataInflatesFarBeyondItsRowsOpens) {
    // The rows need just 16 * (1 + 16 * 3) = 784 bytes of the 64 MiB the data inflate to. Such
    // surplus is no reason to refuse the picture, which opens as black.
    writeFileBytes(path("bomb.png"), pngOfZeros(16, 16, size_t(64) << 20));
    ASSERT_TRUE(readPicturePath(path("bomb.png"))) << fileFailureReason();
    EXPECT_EQ(framePixel(100, 100), 0u);
}

#endif
