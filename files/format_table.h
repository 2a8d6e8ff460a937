// The picture formats, one row each. The choice of reader by a file's first bytes, the Open
// dialog's filters, the batch tool's list of the formats it reads, the browser page's list of
// files it offers and the desktop entry's MIME types are all built from (or checked against)
// FormatTable: a new format is one row here, with its reader in files/.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "files/bmp_reader.h"
#include "files/bmp_writer.h"
#include "files/format_readers.h"
#include "files/jpeg_reader.h"
#include "files/jpeg_writer.h"
#include "files/png_writer.h"
#include "files/webp_writer.h"
#include "platform/winapi.h"

// What a file holds, judged by its first bytes.
enum PictureKind {
    NOT_A_PICTURE, JPEG_PICTURE, BMP_PICTURE, PNG_PICTURE, WEBP_PICTURE, HEIF_PICTURE, TIFF_PICTURE, GIF_PICTURE
};
// How many first bytes a format is recognised by, at most.
constexpr DWORD PICTURE_KIND_BYTES = 64;

// Whether a file's first `count` bytes (at most PICTURE_KIND_BYTES) start a picture of the format.
bool isJpegStart(const BYTE* bytes, DWORD count);  // FF D8 FF
bool isBmpStart(const BYTE* bytes, DWORD count);   // "BM"
bool isPngStart(const BYTE* bytes, DWORD count);   // the eight-byte PNG signature
bool isWebpStart(const BYTE* bytes, DWORD count);  // "RIFF", a size, "WEBP"
// A file-type box naming, first or among its compatible brands, a brand of HEIC or AVIF pictures.
bool isHeifStart(const BYTE* bytes, DWORD count);
bool isTiffStart(const BYTE* bytes, DWORD count);  // "II*\0", "MM\0*"; BigTIFF "II+\0", "MM\0+"
bool isGifStart(const BYTE* bytes, DWORD count);   // "GIF87a" or "GIF89a"

// The readers that need a library only the fuller builds link (ZENVARI_MORE_FORMATS): null in
// the others, such as the browser's.
#if ZENVARI_MORE_FORMATS
#define WITH_LIBRARY(reader) reader
#else
#define WITH_LIBRARY(reader) nullptr
#endif

struct FormatRow {
    PictureKind kind;
    const char* name;                            // as the batch tool's --format names it
    const char* title;                           // in the batch tool's help
    bool (*recognise)(const BYTE* bytes, DWORD count);
    const char* extensions;                      // ';' between, the usual one first
    const char* mimeTypes;                       // ';' between
    const WCHAR* filterLabel;                    // the Open dialog's filter of this format
    bool needsLibrary;                           // read only where ZENVARI_MORE_FORMATS is on
    bool (*read)(HANDLE file);                   // null where this build cannot read the format
    bool (*write)(HANDLE file);                  // at the format's own quality; null where not written
};

// In the order the formats are tried, listed and offered: the Save dialog's types are the
// written formats in this order, the first selected.
inline constexpr FormatRow FormatTable[] = {
    {JPEG_PICTURE, "jpeg", "JPEG", isJpegStart, "jpg;jpeg;jpe;jfif", "image/jpeg", L"JPEG (*.jpg)", false,
     readJpegPicture, writeJpegPicture},
    {PNG_PICTURE, "png", "PNG", isPngStart, "png", "image/png", L"PNG (*.png)", true, WITH_LIBRARY(readPngPicture),
     WITH_LIBRARY(writePngPicture)},
    {WEBP_PICTURE, "webp", "WebP", isWebpStart, "webp", "image/webp", L"WebP (*.webp)", true,
     WITH_LIBRARY(readWebpPicture), WITH_LIBRARY(writeWebpPicture)},
    {BMP_PICTURE, "bmp", "BMP", isBmpStart, "bmp;dib", "image/bmp", L"BMP (*.bmp)", false, readBmpPicture,
     writeBmpPicture},
    {HEIF_PICTURE, "heif", "HEIC/AVIF", isHeifStart, "heic;heif;avif", "image/heic;image/heif;image/avif",
     L"HEIC and AVIF (*.heic)", true, WITH_LIBRARY(readHeifPicture), nullptr},
    {TIFF_PICTURE, "tiff", "TIFF", isTiffStart, "tif;tiff", "image/tiff", L"TIFF (*.tif)", true,
     WITH_LIBRARY(readTiffPicture), nullptr},
    {GIF_PICTURE, "gif", "GIF", isGifStart, "gif", "image/gif", L"GIF (*.gif)", true, WITH_LIBRARY(readGifPicture),
     nullptr},
};
#undef WITH_LIBRARY
inline constexpr size_t FORMAT_COUNT = sizeof FormatTable / sizeof FormatTable[0];

// The row of `kind`, or null for NOT_A_PICTURE.
const FormatRow* formatOfKind(PictureKind kind);
// What the first `count` bytes of a file hold: the first row that recognises them, or
// NOT_A_PICTURE.
PictureKind pictureKindOfBytes(const BYTE* bytes, DWORD count);

// The Open dialog's filter: "All pictures" with the patterns of every format this build reads,
// then one filter each ("label\0patterns\0" pairs, the patterns "*.ext" with ';' between,
// ending in "\0\0").
std::wstring openDialogFilter();
// The titles of the formats this build reads, "A, B and C" (the batch tool's help), or with
// another word before the last ("A, B or C").
std::string readableFormatTitles(const char* beforeLast = " and ");
// The extensions (with their '.') and then the MIME types, ',' between, of the formats this
// build reads, or of every format (`everyFormat`: the browser page, whose second module reads
// those its program does not): what the page's file chooser offers.
std::string acceptList(bool everyFormat = false);
// Every format's MIME types, each followed by ';' (the desktop entry's MimeType list).
std::string mimeTypeList();
// The format this build writes whose extensions hold `extension` (without its '.', any letter
// case), or null.
const FormatRow* writtenFormatOfExtension(const std::string& extension);
// The Save dialog's types: one filter ("label\0patterns\0") for each format this build
// writes, ending in "\0\0". The dialog numbers them from 1.
std::wstring saveDialogFilter();
// The format of the Save dialog's type `filterIndex` (from 1), or null when there is no such type.
const FormatRow* writtenFormatOfFilter(DWORD filterIndex);
// The format this build writes named `name` as --format names it (exact letters), or null.
const FormatRow* writtenFormatNamed(const std::string& name);
// The names of the formats this build writes, "a, b or c" (--format's values).
std::string writtenFormatNames();
// The row's extensions, without their '.', the usual one first.
std::vector<std::string> extensionsOf(const FormatRow& row);
// The row's usual extension, its first, without the '.'.
std::string usualExtension(const FormatRow& row);
// The formats this build writes with their extensions: "JPEG .jpg, .jpeg; PNG .png" (the batch
// tool's message for a name it cannot write).
std::string writtenExtensionsText();
