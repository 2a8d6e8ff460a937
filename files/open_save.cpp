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
#include "core/full_size_recipe.h"
#include "core/state.h"
#include "files/file_failure.h"
#include "files/format_table.h"
#include "files/jpeg_writer.h"
#include "files/png_writer.h"
#include "files/webp_writer.h"
#include "platform/file_handles.h"
#include "platform/replace_file.h"
#include "shell/paint.h"

namespace {

// The dialogs' filters come from the format table. Camera files are named .JPG, .jpeg and so
// on: a filter's patterns hold every usual extension of its format, and the dialogs match them
// in any letter case. Open offers every format this build reads (openDialogFilter), and the
// content, not the name, chooses the reader. Save offers the formats this build writes
// (saveDialogFilter), JPEG first and selected.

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
    HMENU file = menuBarDropDown(MENU_BAR_FILE_BUTTON);
    EnableMenuItem(file, ID_SAVE, MF_ENABLED);
    EnableMenuItem(file, ID_SAVE_FULL_SIZE, MF_ENABLED);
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

}  // namespace

HANDLE openPictureForReading(const WCHAR* name, PictureKind& kind) {
    HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BYTE start[PICTURE_KIND_BYTES];
    DWORD got = 0;
    if (!ReadFile(file, start, sizeof start, &got, nullptr)) got = 0;
    kind = pictureKindOfBytes(start, got);
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        int reason = errno;
        CloseHandle(file);
        errno = reason;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

namespace {

constexpr const char* NOT_A_PICTURE_REASON = "not a JPEG, BMP, PNG, WebP, HEIC, AVIF, TIFF or GIF file";

bool readPictureKind(HANDLE file, PictureKind kind) {
    const FormatRow* format = formatOfKind(kind);
    if (format == nullptr) return fileFailure("%s", NOT_A_PICTURE_REASON);
    if (format->read == nullptr) return fileFailure("this build of Zenvari opens only JPEG and BMP files");
    return format->read(file);
}

}  // namespace

bool readPictureHandle(HANDLE file, PictureKind kind) {
    clearPictureEndedEarly();
    bool read = readPictureKind(file, kind);
    CloseHandle(file);
    return read;
}

bool readPictureFile(const WCHAR* name) {
    PictureKind kind = NOT_A_PICTURE;
    HANDLE file = openPictureForReading(name, kind);
    if (file == INVALID_HANDLE_VALUE) return fileFailure("cannot be opened");
    return readPictureHandle(file, kind);
}

bool readPictureBytes(std::vector<BYTE> bytes) {
    PictureKind kind = pictureKindOfBytes(bytes.data(), DWORD(std::min<size_t>(bytes.size(), PICTURE_KIND_BYTES)));
    if (kind == NOT_A_PICTURE) return fileFailure("%s", NOT_A_PICTURE_REASON);
    return readPictureHandle(openMemoryFile(std::move(bytes)), kind);
}

namespace {

// Whether `name` with any extension of a format this build writes names an existing file (a
// link to nowhere included): Save's type can be switched to any of them.
bool takenInAWrittenFormat(const std::wstring& name) {
    for (const FormatRow& row : FormatTable) {
        if (row.write == nullptr) continue;
        for (const std::string& extension : extensionsOf(row)) {
            std::wstring candidate = name + L"." + std::wstring(extension.begin(), extension.end());
            if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        }
    }
    return false;
}

std::wstring dottedExtension(const FormatRow& row) {
    std::string extension = usualExtension(row);
    return L"." + std::wstring(extension.begin(), extension.end());
}

// The format this build writes that the name's extension names, or null.
const FormatRow* writtenFormatOfName(const WCHAR* name) {
    const WCHAR* extension = extensionOf(name);
    if (extension == nullptr) return nullptr;
    std::string narrow;
    for (const WCHAR* c = extension; *c != 0; ++c) {
        if (*c > 0x7F) return nullptr;  // no format's extension has such a letter
        narrow += char(*c);
    }
    return writtenFormatOfExtension(narrow);
}

}  // namespace

std::wstring suggestSaveName() {
    std::wstring own = ownName(openedName.c_str());
    if (const WCHAR* extension = extensionOf(own.c_str())) own.resize(size_t(extension - own.c_str() - 1));
    std::wstring base = lastFolder + own + L"-zenvari";
    for (int number = 1;; ++number) {
        std::wstring name = number == 1 ? base : base + L"-" + std::to_wstring(number);
        if (!takenInAWrittenFormat(name)) return name + dottedExtension(*formatOfKind(JPEG_PICTURE));
    }
}

bool isJpegName(const WCHAR* name) {
    const FormatRow* format = writtenFormatOfName(name);
    return format != nullptr && format->kind == JPEG_PICTURE;
}

void addFilterExtension(WCHAR* name, int length, DWORD filterIndex) {
    if (writtenFormatOfName(name) != nullptr || *ownName(name) == 0) return;
    const FormatRow* selected = writtenFormatOfFilter(filterIndex);
    std::wstring extension = dottedExtension(selected != nullptr ? *selected : *formatOfKind(JPEG_PICTURE));
    size_t used = std::wcslen(name);
    if (used + extension.size() < size_t(length)) std::wcscat(name, extension.c_str());
}

SaveFormat saveFormatOfKind(PictureKind kind) {
    switch (kind) {
    case JPEG_PICTURE: return SAVE_AS_JPEG;
    case PNG_PICTURE: return SAVE_AS_PNG;
    case WEBP_PICTURE: return SAVE_AS_WEBP;
    default: return SAVE_AS_BMP;
    }
}

SaveFormat saveFormatOfName(const WCHAR* name) {
    const FormatRow* format = writtenFormatOfName(name);
    return format != nullptr ? saveFormatOfKind(format->kind) : SAVE_AS_BMP;
}

SaveFormat saveFormatOfChoice(const WCHAR* name, DWORD filterIndex) {
    const FormatRow* format = writtenFormatOfName(name);
    if (format == nullptr) format = writtenFormatOfFilter(filterIndex);
    return format != nullptr ? saveFormatOfKind(format->kind) : SAVE_AS_JPEG;
}

bool writePictureHandle(HANDLE file, SaveFormat format, int quality) {
    switch (format) {
    case SAVE_AS_JPEG: return writeJpegPicture(file, quality == FORMAT_OWN_QUALITY ? JPEG_SAVE_QUALITY : quality);
#if ZENVARI_MORE_FORMATS
    case SAVE_AS_PNG: return writePngPicture(file);
    case SAVE_AS_WEBP: return writeWebpPicture(file, quality == FORMAT_OWN_QUALITY ? WEBP_LOSSLESS : quality);
#endif
    case SAVE_AS_BMP: return writeBmpPicture(file);
    default: return fileFailure("this build of Zenvari writes only JPEG and BMP files");
    }
}

bool writePictureRefHandle(HANDLE file, const PictureRef& picture, SaveFormat format, int quality) {
    switch (format) {
    case SAVE_AS_JPEG:
        return writeJpegPictureOf(file, picture, quality == FORMAT_OWN_QUALITY ? FULL_SIZE_JPEG_QUALITY : quality);
#if ZENVARI_MORE_FORMATS
    case SAVE_AS_PNG: return writePngPictureOf(file, picture);
    case SAVE_AS_WEBP: return writeWebpPictureOf(file, picture, quality == FORMAT_OWN_QUALITY ? WEBP_LOSSLESS : quality);
#endif
    case SAVE_AS_BMP: return writeBmpPictureOf(file, picture);
    default: return fileFailure("this build of Zenvari writes only JPEG and BMP files");
    }
}

namespace {

// The safe save's steps after the temporary file is made: `picture` (shownPicture when null) is
// written into it, and it takes the name only when every byte is written.
SaveResult finishSaving(HANDLE file, const PictureRef* picture, SaveFormat format, int quality) {
    errno = 0;
    bool written = picture ? writePictureRefHandle(file, *picture, format, quality)
                           : writePictureHandle(file, format, quality);
    if (!written) {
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

// The temporary file beside `name` that a save writes, or INVALID_HANDLE_VALUE with the reason
// recorded.
HANDLE beginSaving(const WCHAR* name) {
    HANDLE file = beginReplacingFile(name);
    if (file == INVALID_HANDLE_VALUE && errno == EINVAL) fileFailure("is not a regular file");
    else if (file == INVALID_HANDLE_VALUE) fileFailure("cannot be created (%s)", std::strerror(errno));
    return file;
}

}  // namespace

SaveResult finishSave(HANDLE file, SaveFormat format, int quality) {
    return finishSaving(file, nullptr, format, quality);
}

SaveResult finishSaveOf(HANDLE file, const PictureRef& picture, SaveFormat format, int quality) {
    return finishSaving(file, &picture, format, quality);
}

SaveResult savePictureFile(const WCHAR* name, SaveFormat format, int quality) {
    HANDLE file = beginSaving(name);
    return file == INVALID_HANDLE_VALUE ? SAVE_NOT_CREATED : finishSave(file, format, quality);
}

SaveResult savePictureFileOf(const WCHAR* name, const PictureRef& picture, SaveFormat format, int quality) {
    HANDLE file = beginSaving(name);
    return file == INVALID_HANDLE_VALUE ? SAVE_NOT_CREATED : finishSaveOf(file, picture, format, quality);
}


SaveResult savePictureFile(const WCHAR* name) { return savePictureFile(name, saveFormatOfName(name)); }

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
    static const std::wstring filter = openDialogFilter();
    fillFileDialog(dialog, window, filter.c_str(), buffer, length);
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
    PictureKind kind = NOT_A_PICTURE;
    HANDLE file = openPictureForReading(name, kind);
    if (file != INVALID_HANDLE_VALUE && kind == NOT_A_PICTURE) CloseHandle(file);
    if (file == INVALID_HANDLE_VALUE || kind == NOT_A_PICTURE) {
        showFileMessage(window, L"Couldn't open file");
        return OPEN_FAILED;
    }
    beginLongWork(window);
    if (!readPictureHandle(file, kind)) {
        SetCursor(nullptr);
        showFileMessage(window, L"Couldn't open file");
        return OPEN_FAILED;
    }
    pictureLoaded = 1;
    if (secondPictureLoad) {
        rememberSecondPicture(name);
    } else {
        openedName = name;
        rememberOpenedPhoto(name);
        SetWindowTextW(window, (std::wstring(ownName(name)) + L" - ZenVari").c_str());
    }
    rememberFolderOf(name);
    enablePictureCommands();
    InvalidateRect(window, &repaintRect, FALSE);
    GetClientRect(window, &repaintRect);
    SetCursor(nullptr);
    return OPEN_LOADED;
}

bool askSaveFileName(HWND window, WCHAR* name, int length, SaveFormat& format) {
    std::wstring suggested = suggestSaveName();
    name[0] = 0;
    if (suggested.size() < size_t(length)) std::wmemcpy(name, suggested.c_str(), suggested.size() + 1);
    OPENFILENAMEW dialog;
    static const std::wstring filter = saveDialogFilter();
    fillFileDialog(dialog, window, filter.c_str(), name, length);
    if (!GetSaveFileNameW(&dialog)) return false;
    addFilterExtension(name, length, dialog.nFilterIndex);
    format = saveFormatOfChoice(name, dialog.nFilterIndex);
    return true;
}

void rememberSavedName(const WCHAR* name) { rememberFolderOf(name); }

void showFileMessage(HWND window, const WCHAR* text) { MessageBoxW(window, text, L"ZenVari", MB_OK); }

LRESULT onSaveCommand(HWND window, UINT, LPARAM, UINT) {
    WCHAR name[FILE_NAME_LENGTH] = {};
    SaveFormat format = SAVE_AS_JPEG;
    if (!askSaveFileName(window, name, FILE_NAME_LENGTH, format)) return 0;

    HANDLE file = beginReplacingFile(name);
    if (file == INVALID_HANDLE_VALUE) {
        showFileMessage(window, L"Couldn't open file");
        return 0;
    }
    beginLongWork(window);
    SaveResult saved = finishSave(file, format);
    SetCursor(nullptr);
    if (saved != SAVE_NOT_WRITTEN) rememberFolderOf(name);
    if (saved == SAVE_NOT_WRITTEN) showFileMessage(window, L"Couldn't save file");
    if (saved == SAVE_UNCONFIRMED) showFileMessage(window, L"The file was saved, but the disk did not confirm it.");
    return 0;
}
