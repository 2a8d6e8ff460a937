// The format table and everything built from it or kept beside it: the Open dialog's filter,
// the browser chooser's list, the desktop entry's MIME types; and a file judged is the file read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "core/state.h"
#include "files/file_failure.h"
#include "files/format_table.h"
#include "files/open_save.h"
#include "platform/test_hooks.h"
#include "tests/files/files_fixtures.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, separator);) items.push_back(item);
    return items;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string sourceFile(const char* name) {
    std::ifstream in(std::string(ZENVARI_SOURCE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The row's extensions as the Open dialog's patterns, "*.a;*.b".
std::string patternsOf(const FormatRow& row) {
    std::string patterns;
    for (const std::string& extension : split(row.extensions, ';'))
        patterns += (patterns.empty() ? "*." : ";*.") + extension;
    return patterns;
}

}  // namespace

// Each row is whole, its names and extensions its own; only JPEG and BMP are written, and a
// format needing a library is read exactly where the build has the libraries.
TEST(FormatTable, EveryRowIsWholeAndItsOwn) {
    std::set<std::string> names, extensions, types;
    std::set<int> kinds;
    for (const FormatRow& row : FormatTable) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(kinds.insert(row.kind).second);
        EXPECT_EQ(formatOfKind(row.kind), &row);
        EXPECT_TRUE(names.insert(row.name).second);
        ASSERT_NE(row.recognise, nullptr);
        for (const std::string& extension : split(row.extensions, ';')) {
            EXPECT_FALSE(extension.empty());
            EXPECT_TRUE(extensions.insert(extension).second) << extension;
        }
        for (const std::string& type : split(row.mimeTypes, ';')) {
            EXPECT_EQ(type.rfind("image/", 0), 0u) << type;
            EXPECT_TRUE(types.insert(type).second) << type;
        }
        bool always = row.kind == JPEG_PICTURE || row.kind == BMP_PICTURE;
        bool written = always || ((row.kind == PNG_PICTURE || row.kind == WEBP_PICTURE) && ZENVARI_MORE_FORMATS);
        EXPECT_EQ(row.write != nullptr, written);
        EXPECT_EQ(row.needsLibrary, !always);
        EXPECT_EQ(row.read != nullptr, !row.needsLibrary || ZENVARI_MORE_FORMATS);
    }
    EXPECT_EQ(formatOfKind(NOT_A_PICTURE), nullptr);
    EXPECT_EQ(names, (std::set<std::string>{"jpeg", "bmp", "png", "webp", "heif", "tiff", "gif"}));
}

// "All pictures" with every readable format's patterns, then one filter a readable format, in
// the table's order.
TEST(FormatTable, TheOpenFilterOffersWhatThisBuildReads) {
    std::wstring filter = openDialogFilter();
    ASSERT_GE(filter.size(), 2u);
    EXPECT_EQ(filter.substr(filter.size() - 2), std::wstring(L"\0\0", 2));
    std::vector<std::string> parts = split(narrow(filter.substr(0, filter.size() - 2)), '\0');
    std::vector<std::string> expected = {"All pictures", ""};
    for (const FormatRow& row : FormatTable) {
        if (row.read == nullptr) continue;
        expected[1] += (expected[1].empty() ? "" : ";") + patternsOf(row);
        expected.push_back(narrow(row.filterLabel));
        expected.push_back(patternsOf(row));
    }
    EXPECT_EQ(parts, expected);
}

// Save offers one type a written format, in the table's order with JPEG first; the types number
// from 1, and --format takes exactly the written formats' names.
TEST(FormatTable, TheSaveTypesAndFormatNamesAreTheWrittenFormats) {
    std::wstring filter = saveDialogFilter();
    ASSERT_GE(filter.size(), 2u);
    EXPECT_EQ(filter.substr(filter.size() - 2), std::wstring(L"\0\0", 2));
    std::vector<std::string> parts = split(narrow(filter.substr(0, filter.size() - 2)), '\0');
    std::vector<std::string> expected;
    std::string names;
    DWORD type = 0;
    for (const FormatRow& row : FormatTable) {
        EXPECT_EQ(writtenFormatNamed(row.name), row.write != nullptr ? &row : nullptr) << row.name;
        if (row.write == nullptr) continue;
        expected.push_back(narrow(row.filterLabel));
        expected.push_back(patternsOf(row));
        EXPECT_EQ(writtenFormatOfFilter(++type), &row) << row.name;
        EXPECT_EQ(usualExtension(row), split(row.extensions, ';')[0]);
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(writtenFormatOfFilter(0), nullptr);
    EXPECT_EQ(writtenFormatOfFilter(type + 1), nullptr);
    EXPECT_EQ(writtenFormatOfFilter(1)->kind, JPEG_PICTURE);
    size_t last = names.rfind(", ");
    EXPECT_EQ(writtenFormatNames(), names.replace(last, 2, " or "));
    EXPECT_EQ(writtenFormatNamed("JPEG"), nullptr);
}

// The browser's chooser offers the extensions, then the MIME types, of the formats read, or of
// every format when the page's second module reads the rest.
TEST(FormatTable, TheChooserListHoldsWhatThisBuildReads) {
    for (bool everyFormat : {false, true}) {
        std::vector<std::string> extensions, types;
        for (const FormatRow& row : FormatTable) {
            if (row.read == nullptr && !everyFormat) continue;
            for (const std::string& extension : split(row.extensions, ';')) extensions.push_back("." + extension);
            for (const std::string& type : split(row.mimeTypes, ';')) types.push_back(type);
        }
        extensions.insert(extensions.end(), types.begin(), types.end());
        EXPECT_EQ(split(acceptList(everyFormat), ','), extensions) << "every format: " << everyFormat;
    }
}

// The committed desktop entry offers Zenvari for exactly the table's MIME types.
TEST(FormatTable, TheDesktopEntryListsEveryFormatsMimeTypes) {
    std::string entry = sourceFile("resources/zenvari.desktop");
    ASSERT_FALSE(entry.empty());
    std::string line;
    for (const std::string& each : split(entry, '\n'))
        if (each.rfind("MimeType=", 0) == 0) line = each.substr(9);
    std::string expected;
    for (const FormatRow& row : FormatTable) expected += std::string(row.mimeTypes) + ";";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(mimeTypeList(), expected);
}

using OpenOnce = FilesTest;

// A BMP put in the place of the JPEG after it was judged does not reach the JPEG reader: the
// reader reads the very file judged. Reading by name opens the name once.
TEST_F(OpenOnce, TheFileJudgedIsTheFileRead) {
    Block photo = gradientBlock(240, 320);
    Block other = noiseBlock(240, 320, 9);
    std::vector<uint8_t> jpeg = jpegOf(photo, {.quality = 90});
    writeFileBytes(path("photo.jpg"), jpeg);
    writeFileBytes(path("other.bmp"), bmpFileOf(other));

    PictureKind kind = NOT_A_PICTURE;
    HANDLE file = openPictureForReading(wide(path("photo.jpg")).c_str(), kind);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(kind, JPEG_PICTURE);
    std::filesystem::rename(path("other.bmp"), path("photo.jpg"));
    ASSERT_TRUE(readPictureHandle(file, kind)) << fileFailureReason();
    EXPECT_EQ(largestDifference(*shownPicture, referenceResample(decodeJpegPlain(jpeg))), 0);

    int opened = fileNamesOpened();
    ASSERT_TRUE(readPictureFile(wide(path("photo.jpg")).c_str())) << fileFailureReason();
    EXPECT_EQ(fileNamesOpened() - opened, 1);
    EXPECT_EQ(std::vector<uint8_t>(shownPicture->bytes, shownPicture->bytes + FRAME_BYTES), other.bytes);

    opened = fileNamesOpened();
    EXPECT_FALSE(readPictureFile(wide(path("missing.jpg")).c_str()));
    EXPECT_STREQ(fileFailureReason(), "cannot be opened");
    EXPECT_EQ(fileNamesOpened() - opened, 1);
}
