// Open and Save: the file dialogs, the choice of reader by content and of writer by name, and
// saving through a temporary file so that an existing file is never lost.
#include "files/open_save.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include "core/commands.h"
#include "core/effect_command.h"
#include "core/effect_table.h"
#include "core/state.h"
#include "files/bmp_reader.h"
#include "files/bmp_writer.h"
#include "files/file_failure.h"
#include "files/format_readers.h"
#include "files/jpeg_reader.h"
#include "files/jpeg_writer.h"
#include "platform/file_handles.h"
#include "platform/replace_file.h"
#include "shell/paint.h"

namespace {

// Pairs of (label, patterns separated by ';'), the first selected. Camera files are named .JPG,
// .jpeg and so on: the patterns hold every usual extension, and the dialogs match them in any
// letter case. Save offers only the two formats, so its filter numbers stay 1 (JPEG), 2 (BMP).
// The file's content, not its name, chooses the reader.
#define JPEG_PATTERNS L"*.jpg;*.jpeg;*.jpe;*.jfif"
#define BMP_PATTERNS L"*.bmp;*.dib"
#define PNG_PATTERNS L"*.png"
#define WEBP_PATTERNS L"*.webp"
#define HEIF_PATTERNS L"*.heic;*.heif;*.avif"
#define TIFF_PATTERNS L"*.tif;*.tiff"
#define GIF_PATTERNS L"*.gif"
const WCHAR OPEN_FILTER[] =
    L"All pictures\0" JPEG_PATTERNS L";" BMP_PATTERNS L";" PNG_PATTERNS L";" WEBP_PATTERNS L";" HEIF_PATTERNS
    L";" TIFF_PATTERNS L";" GIF_PATTERNS L"\0"
    L"JPEG (*.jpg)\0" JPEG_PATTERNS L"\0BMP (*.bmp)\0" BMP_PATTERNS L"\0PNG (*.png)\0" PNG_PATTERNS
    L"\0WebP (*.webp)\0" WEBP_PATTERNS L"\0HEIC and AVIF (*.heic)\0" HEIF_PATTERNS L"\0TIFF (*.tif)\0" TIFF_PATTERNS
    L"\0GIF (*.gif)\0" GIF_PATTERNS L"\0";
const WCHAR SAVE_FILTER[] = L"JPEG (*.jpg)\0" JPEG_PATTERNS L"\0BMP (*.bmp)\0" BMP_PATTERNS L"\0";
constexpr DWORD SAVE_BMP_FILTER = 2;


void showFileMessage(HWND window, const WCHAR* text) { MessageBoxW(window, text, L"ZenVari", MB_OK); }

// The full name of the picture on screen, as it was opened ("" before the first).
std::wstring openedName;

void fillFileDialog(OPENFILENAMEW& dialog, HWND window, const WCHAR* filter, WCHAR* buffer, int length) {
    dialog = {};
    dialog.lStructSize = sizeof(OPENFILENAMEW);
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = buffer;
    dialog.nMaxFile = DWORD(length);
    dialog.Flags = 0;
}

HMENU menuBarDropDown(UINT button) {
    return reinterpret_cast<HMENU>(SendMessageW(menuBar, SHCMBM_GETSUBMENU, 0, LPARAM(button)));
}

// Every effect's menu item, then Save in the File menu.
void enablePictureCommands() {
    HMENU effects = menuBarDropDown(MENU_BAR_EFFECTS_BUTTON);
    for (const EffectRow& row : EffectTable) EnableMenuItem(effects, row.id, MF_ENABLED);
    EnableMenuItem(menuBarDropDown(MENU_BAR_FILE_BUTTON), ID_SAVE, MF_ENABLED);
}

// The extension of the file's own name, or null when it has none (a leading '.' only marks a
// hidden file).
const WCHAR* extensionOf(const WCHAR* name) {
    const WCHAR* own = ownName(name);
    const WCHAR* dot = std::wcsrchr(own, L'.');
    return dot && dot != own ? dot + 1 : nullptr;
}

// The folder of the file last opened or saved, with its closing '/' ("" for none yet).
std::wstring lastFolder;

void rememberFolderOf(const WCHAR* name) {
    const WCHAR* own = ownName(name);
    lastFolder.assign(name, size_t(own - name));
}

bool equalsIgnoringCase(const WCHAR* text, const char* lower) {
    for (; *lower; ++text, ++lower) {
        WCHAR c = *text;
        if (c >= L'A' && c <= L'Z') c = WCHAR(c - L'A' + L'a');
        if (c != WCHAR(*lower)) return false;
    }
    return *text == 0;
}

}  // namespace

namespace {

bool startsWith(const BYTE* bytes, DWORD count, const char* start, DWORD length) {
    return count >= length && std::memcmp(bytes, start, length) == 0;
}

// The brands of the pictures HEIF files hold (HEVC and AV1 coded, single pictures and
// sequences, and the general ones that such files name first).
bool isHeifBrand(const BYTE* brand) {
    static const char* const BRANDS[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                         "mif1", "mif2", "msf1", "avif", "avis"};
    for (const char* known : BRANDS)
        if (std::memcmp(brand, known, 4) == 0) return true;
    return false;
}

// A file-type box first: its major brand, or one of its compatible brands in the bytes given.
bool isHeifStart(const BYTE* bytes, DWORD count) {
    if (count < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
    uint32_t boxSize = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    if (isHeifBrand(bytes + 8)) return true;
    DWORD end = boxSize < count ? boxSize : count;
    for (DWORD at = 16; at + 4 <= end; at += 4)
        if (isHeifBrand(bytes + at)) return true;
    return false;
}

}  // namespace

PictureKind pictureKindOfBytes(const BYTE* bytes, DWORD count) {
    if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return JPEG_PICTURE;
    if (count >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return BMP_PICTURE;
    if (startsWith(bytes, count, "\x89PNG\r\n\x1A\n", 8)) return PNG_PICTURE;
    if (count >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return WEBP_PICTURE;
    if (isHeifStart(bytes, count)) return HEIF_PICTURE;
    if (startsWith(bytes, count, "II*\0", 4) || startsWith(bytes, count, "MM\0*", 4) ||
        startsWith(bytes, count, "II+\0", 4) || startsWith(bytes, count, "MM\0+", 4))
        return TIFF_PICTURE;
    if (startsWith(bytes, count, "GIF87a", 6) || startsWith(bytes, count, "GIF89a", 6)) return GIF_PICTURE;
    return NOT_A_PICTURE;
}

bool pictureKindOfFile(const WCHAR* name, PictureKind& kind) {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BYTE start[PICTURE_KIND_BYTES];
    DWORD got = 0;
    if (!ReadFile(file, start, sizeof start, &got, nullptr)) got = 0;
    CloseHandle(file);
    kind = pictureKindOfBytes(start, got);
    return true;
}

namespace {

constexpr const char* NOT_A_PICTURE_REASON = "not a JPEG, BMP, PNG, WebP, HEIC, AVIF, TIFF or GIF file";

bool readPictureKind(HANDLE file, PictureKind kind) {
    switch (kind) {
    case JPEG_PICTURE: return readJpegPicture(file);
    case BMP_PICTURE: return readBmpPicture(file);
#if ZENVARI_MORE_FORMATS
    case PNG_PICTURE: return readPngPicture(file);
    case WEBP_PICTURE: return readWebpPicture(file);
    case HEIF_PICTURE: return readHeifPicture(file);
    case TIFF_PICTURE: return readTiffPicture(file);
    case GIF_PICTURE: return readGifPicture(file);
#endif
    case NOT_A_PICTURE: return fileFailure("%s", NOT_A_PICTURE_REASON);
    default: return fileFailure("this build of Zenvari opens only JPEG and BMP files");
    }
}

bool readPictureHandle(HANDLE file, PictureKind kind) {
    clearPictureEndedEarly();
    bool read = readPictureKind(file, kind);
    CloseHandle(file);
    return read;
}

}  // namespace

bool readPictureFile(const WCHAR* name, PictureKind kind) {
    if (kind == NOT_A_PICTURE) return fileFailure("%s", NOT_A_PICTURE_REASON);
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fileFailure("cannot be opened");
    return readPictureHandle(file, kind);
}

bool readPictureBytes(std::vector<BYTE> bytes) {
    PictureKind kind = pictureKindOfBytes(bytes.data(), DWORD(std::min<size_t>(bytes.size(), PICTURE_KIND_BYTES)));
    if (kind == NOT_A_PICTURE) return fileFailure("%s", NOT_A_PICTURE_REASON);
    return readPictureHandle(openMemoryFile(std::move(bytes)), kind);
}

std::wstring suggestSaveName() {
    std::wstring own = ownName(openedName.c_str());
    if (const WCHAR* extension = extensionOf(own.c_str())) own.resize(size_t(extension - own.c_str() - 1));
    std::wstring base = lastFolder + own + L"-zenvari";
    for (int number = 1;; ++number) {
        std::wstring name = number == 1 ? base : base + L"-" + std::to_wstring(number);
        // The dialog changes the extension when the user picks the other format.
        if (GetFileAttributesW((name + L".jpg").c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesW((name + L".bmp").c_str()) == INVALID_FILE_ATTRIBUTES)
            return name + L".jpg";
    }
}

bool isJpegName(const WCHAR* name) {
    const WCHAR* extension = extensionOf(name);
    return extension && (equalsIgnoringCase(extension, "jpg") || equalsIgnoringCase(extension, "jpeg"));
}

void addFilterExtension(WCHAR* name, int length, DWORD filterIndex) {
    if (extensionOf(name) != nullptr || *ownName(name) == 0) return;
    const WCHAR* extension = filterIndex == SAVE_BMP_FILTER ? L".bmp" : L".jpg";
    size_t used = std::wcslen(name);
    if (used + std::wcslen(extension) < size_t(length)) std::wcscat(name, extension);
}

bool writePictureHandle(HANDLE file, bool jpeg) { return jpeg ? writeJpegPicture(file) : writeBmpPicture(file); }

SaveResult finishSave(HANDLE file, bool jpeg) {
    errno = 0;
    if (!writePictureHandle(file, jpeg)) {
        int reason = errno;
        abandonReplacingFile(file);
        fileFailure("could not write the whole file (%s)", reason ? std::strerror(reason) : "is the disk full?");
        return SAVE_NOT_WRITTEN;
    }
    ReplaceResult result = finishReplacingFile(file);
    if (result == REPLACE_FAILED) {
        fileFailure("could not put the file in place (%s)", std::strerror(errno));
        return SAVE_NOT_WRITTEN;
    }
    if (result == REPLACE_UNCONFIRMED) {
        fileFailure("saved, but the disk did not confirm it (%s)", std::strerror(errno));
        return SAVE_UNCONFIRMED;
    }
    return SAVE_DONE;
}

SaveResult savePictureFile(const WCHAR* name, bool jpeg) {
    HANDLE file = beginReplacingFile(name);
    if (file == INVALID_HANDLE_VALUE && errno == EINVAL) {
        fileFailure("is not a regular file");
        return SAVE_NOT_CREATED;
    }
    if (file == INVALID_HANDLE_VALUE) {
        fileFailure("cannot be created (%s)", std::strerror(errno));
        return SAVE_NOT_CREATED;
    }
    return finishSave(file, jpeg);
}

SaveResult savePictureFile(const WCHAR* name) { return savePictureFile(name, isJpegName(name)); }

namespace {

// Open, from the dialog (`name` null) or with a name given: leaves the zoomed view, which comes
// back when the file cannot be opened or read.
void openLeavingZoom(HWND window, const WCHAR* name) {
    int zoomedBefore = zoomActive;
    zoomActive = 0;
    OpenResult result = name ? openPictureFile(window, name) : openPicture(window);
    if (result == OPEN_FAILED) zoomActive = zoomedBefore;
}

}  // namespace

LRESULT onOpenCommand(HWND window, UINT, LPARAM, UINT) {
    openLeavingZoom(window, nullptr);
    return 0;
}

void openGivenPicture(HWND window, const WCHAR* name) {
    // No dialog closed over the window: ask for the repaint its closing would have brought.
    InvalidateRect(window, nullptr, TRUE);
    openLeavingZoom(window, name);
}

LRESULT onDropFiles(HWND window, UINT, WPARAM wParam, LPARAM) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring name(length, L'\0');
    if (length > 0) DragQueryFileW(drop, 0, name.data(), length + 1);
    DragFinish(drop);
    if (length > 0) openGivenPicture(window, name.c_str());
    return 0;
}

int askOpenFileName(HWND window, WCHAR* buffer, int length) {
    OPENFILENAMEW dialog;
    fillFileDialog(dialog, window, OPEN_FILTER, buffer, length);
    if (!GetOpenFileNameW(&dialog)) return 0;
    return int(std::wcslen(buffer));
}

// Nothing is installed, enabled or marked loaded until the picture has been read whole: a file
// that cannot be read leaves the window exactly as it was.
OpenResult openPicture(HWND window) {
    WCHAR name[FILE_NAME_LENGTH] = {};
    if (askOpenFileName(window, name, FILE_NAME_LENGTH) == 0) {
        if (!pictureLoaded) {
            paintIdleBackground(window);
            paintIdleBackground(window);
        }
        return OPEN_CANCELLED;
    }
    return openPictureFile(window, name);
}

OpenResult openPictureFile(HWND window, const WCHAR* name) {
    PictureKind kind;
    if (!pictureKindOfFile(name, kind) || kind == NOT_A_PICTURE) {
        showFileMessage(window, L"Couldn't open file");
        return OPEN_FAILED;
    }
    beginLongWork(window);
    if (!readPictureFile(name, kind)) {
        SetCursor(nullptr);
        showFileMessage(window, L"Couldn't open file");
        return OPEN_FAILED;
    }
    pictureLoaded = 1;
    if (!secondPictureLoad) {
        openedName = name;
        SetWindowTextW(window, (std::wstring(ownName(name)) + L" - ZenVari").c_str());
    }
    rememberFolderOf(name);
    enablePictureCommands();
    InvalidateRect(window, &repaintRect, FALSE);
    GetClientRect(window, &repaintRect);
    SetCursor(nullptr);
    return OPEN_LOADED;
}

LRESULT onSaveCommand(HWND window, UINT, LPARAM, UINT) {
    WCHAR name[FILE_NAME_LENGTH] = {};
    std::wstring suggested = suggestSaveName();
    if (suggested.size() < size_t(FILE_NAME_LENGTH)) std::wmemcpy(name, suggested.c_str(), suggested.size() + 1);
    OPENFILENAMEW dialog;
    fillFileDialog(dialog, window, SAVE_FILTER, name, FILE_NAME_LENGTH);
    if (!GetSaveFileNameW(&dialog)) return 0;
    addFilterExtension(name, FILE_NAME_LENGTH, dialog.nFilterIndex);

    HANDLE file = beginReplacingFile(name);
    if (file == INVALID_HANDLE_VALUE) {
        showFileMessage(window, L"Couldn't open file");
        return 0;
    }
    beginLongWork(window);
    SaveResult saved = finishSave(file, isJpegName(name));
    SetCursor(nullptr);
    if (saved != SAVE_NOT_WRITTEN) rememberFolderOf(name);
    if (saved == SAVE_NOT_WRITTEN) showFileMessage(window, L"Couldn't save file");
    if (saved == SAVE_UNCONFIRMED) showFileMessage(window, L"The file was saved, but the disk did not confirm it.");
    return 0;
}
