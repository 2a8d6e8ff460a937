/*
 * Recognises a picture's format from its first bytes and builds the dialog filters, accept lists
 * and format names shown to the user, all from the rows of FormatTable. No state is kept: each
 * lookup walks the table again from the top, so the row order decides which match wins and how the
 * lists read. A null `read` or `write` pointer marks a row that cannot be used in that direction.
 * Extensions and MIME types are ';'-separated text, taken apart by one shared helper.
 */
#include "files/format_table.h"
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// The length is passed in because some signatures contain a zero byte, where strlen would stop.
// The count is tested first, so a short file is never read past its end.
bool startsWith(const BYTE* bytes, DWORD count, const char* start, DWORD length) {
    return count >= length && std::memcmp(bytes, start, length) == 0;
}

// The brands of the pictures HEIF files hold (HEVC and AV1 coded, single pictures and
// sequences, and the general ones that such files name first).
bool isHeifBrand(const BYTE* brand) {
    // Brands are four bytes with no terminator, so the caller must have four readable bytes at
    // `brand`.
    static const char* const BRANDS[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                         "mif1", "mif2", "msf1", "avif", "avis"};
    for (const char* known : BRANDS)
        if (std::memcmp(brand, known, 4) == 0) return true;
    return false;
}

// Appends `item` to `list`, `separator` first unless the list is empty.
void appendItem(std::string& list, const std::string& item, const char* separator) {
    if (!list.empty()) list += separator;
    list += item;
}

// Calls `each` with every item of a ';'-separated list.
template <typename Each>
void forEachItem(const char* list, Each each) {
    for (const char* start = list; *start != 0;) {
        const char* end = std::strchr(start, ';');
        if (end == nullptr) end = start + std::strlen(start);
        each(std::string(start, end));
        // Steps over a ';' but stays on the terminator, which ends the loop. "jpg;jpeg" gives
        // "jpg", then "jpeg"; a trailing ';' adds no empty item.
        start = *end ? end + 1 : end;
    }
}

// Each char becomes one wide character without decoding, so the text must be ASCII.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// "*.a;*.b" for the row's extensions.
std::wstring patternsOf(const FormatRow& row) {
    std::string patterns;
    forEachItem(row.extensions, [&](const std::string& extension) { appendItem(patterns, "*." + extension, ";"); });
    return widen(patterns);
}

}  // namespace

bool isJpegStart(const BYTE* bytes, DWORD count) { return startsWith(bytes, count, "\xFF\xD8\xFF", 3); }

bool isBmpStart(const BYTE* bytes, DWORD count) { return startsWith(bytes, count, "BM", 2); }

bool isPngStart(const BYTE* bytes, DWORD count) { return startsWith(bytes, count, "\x89PNG\r\n\x1A\n", 8); }

bool isWebpStart(const BYTE* bytes, DWORD count) {
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is not compared.
    return count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0;
}

bool isHeifStart(const BYTE* bytes, DWORD count) {
    if (count < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
    // The box size is stored high byte first: 00 00 00 18 is 24.
    uint32_t boxSize = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    if (isHeifBrand(bytes + 8)) return true;
    // The search stops at the end of the box or of the bytes at hand, whichever comes first. In a
    // box of 24 the compatible brands are at 16 and 20; bytes 12 to 15 are the minor version and
    // are skipped.
    DWORD end = boxSize < count ? boxSize : count;
    for (DWORD at = 16; at + 4 <= end; at += 4)
        if (isHeifBrand(bytes + at)) return true;
    return false;
}

bool isTiffStart(const BYTE* bytes, DWORD count) {
    // Both byte orders, each with the classic mark '*' (42) and the BigTIFF mark '+' (43).
    return startsWith(bytes, count, "II*\0", 4) || startsWith(bytes, count, "MM\0*", 4) ||
           startsWith(bytes, count, "II+\0", 4) || startsWith(bytes, count, "MM\0+", 4);
}

bool isGifStart(const BYTE* bytes, DWORD count) {
    return startsWith(bytes, count, "GIF87a", 6) || startsWith(bytes, count, "GIF89a", 6);
}

const FormatRow* formatOfKind(PictureKind kind) {
    for (const FormatRow& row : FormatTable)
        if (row.kind == kind) return &row;
    return nullptr;
}

PictureKind pictureKindOfBytes(const BYTE* bytes, DWORD count) {
    for (const FormatRow& row : FormatTable)
        if (row.recognise(bytes, count)) return row.kind;
    return NOT_A_PICTURE;
}

std::wstring openDialogFilter() {
    std::wstring all;
    std::wstring each;
    for (const FormatRow& row : FormatTable) {
        if (row.read == nullptr) continue;
        std::wstring patterns = patternsOf(row);
        all += (all.empty() ? L"" : L";") + patterns;
        each += std::wstring(row.filterLabel) + L'\0' + patterns + L'\0';
    }
    // A filter is label and pattern pairs, each string ended by a zero, with one more zero closing
    // the list. The zeros are added as single characters because a literal would be cut at the
    // first one.
    return std::wstring(L"All pictures") + L'\0' + all + L'\0' + each + L'\0';
}

std::string readableFormatTitles(const char* beforeLast) {
    std::string titles;
    size_t readable = 0;
    // Counted beforehand so that the loop below knows which title is last: three titles with " or
    // " read "A, B or C". A lone title gets no separator, as the list is still empty.
    for (const FormatRow& row : FormatTable) readable += row.read != nullptr;
    size_t listed = 0;
    for (const FormatRow& row : FormatTable) {
        if (row.read == nullptr) continue;
        appendItem(titles, row.title, ++listed == readable ? beforeLast : ", ");
    }
    return titles;
}

std::string acceptList(bool everyFormat) {
    std::string extensions, types;
    for (const FormatRow& row : FormatTable) {
        if (row.read == nullptr && !everyFormat) continue;
        forEachItem(row.extensions, [&](const std::string& extension) { appendItem(extensions, "." + extension, ","); });
        forEachItem(row.mimeTypes, [&](const std::string& type) { appendItem(types, type, ","); });
    }
    return extensions + "," + types;
}

std::string mimeTypeList() {
    std::string list;
    // No row is skipped here, and the list ends with a ';'.
    for (const FormatRow& row : FormatTable) list += std::string(row.mimeTypes) + ";";
    return list;
}

const FormatRow* writtenFormatOfExtension(const std::string& extension) {
    std::string lower = extension;
    // The cast keeps a negative char from reaching tolower, where it would be undefined. Only the
    // argument is lowered, so the table's extensions must be lower case, and neither side has a
    // dot.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const FormatRow& row : FormatTable) {
        if (row.write == nullptr) continue;
        bool found = false;
        forEachItem(row.extensions, [&](const std::string& own) { found = found || own == lower; });
        if (found) return &row;
    }
    return nullptr;
}

std::string writtenExtensionsText() {
    std::string text;
    for (const FormatRow& row : FormatTable) {
        if (row.write == nullptr) continue;
        std::string extensions;
        forEachItem(row.extensions, [&](const std::string& extension) { appendItem(extensions, "." + extension, ", "); });
        appendItem(text, std::string(row.title) + " " + extensions, "; ");
    }
    return text;
}

std::wstring saveDialogFilter() {
    std::wstring filter;
    for (const FormatRow& row : FormatTable)
        if (row.write != nullptr) filter += std::wstring(row.filterLabel) + L'\0' + patternsOf(row) + L'\0';
    return filter + L'\0';
}

// The index counts from 1 over the written rows alone, in the order saveDialogFilter lists them,
// so both must skip the same rows. If only the first and third rows are written, 2 gives the
// third; 0 or an index past the last gives null.
const FormatRow* writtenFormatOfFilter(DWORD filterIndex) {
    DWORD number = 0;
    for (const FormatRow& row : FormatTable)
        if (row.write != nullptr && ++number == filterIndex) return &row;
    return nullptr;
}

const FormatRow* writtenFormatNamed(const std::string& name) {
    for (const FormatRow& row : FormatTable)
        if (row.write != nullptr && name == row.name) return &row;
    return nullptr;
}

std::string writtenFormatNames() {
    size_t written = 0;
    for (const FormatRow& row : FormatTable) written += row.write != nullptr;
    std::string names;
    size_t listed = 0;
    for (const FormatRow& row : FormatTable) {
        if (row.write == nullptr) continue;
        appendItem(names, row.name, ++listed == written ? " or " : ", ");
    }
    return names;
}

std::vector<std::string> extensionsOf(const FormatRow& row) {
    std::vector<std::string> extensions;
    forEachItem(row.extensions, [&](const std::string& extension) { extensions.push_back(extension); });
    return extensions;
}

// The first extension listed is the usual one, so every row needs at least one: front() of an
// empty vector is undefined.
std::string usualExtension(const FormatRow& row) { return extensionsOf(row).front(); }
