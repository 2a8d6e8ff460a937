// The File menu's Open and Save commands, and the file steps they share with the batch tool.
#pragma once
#include <string>
#include <vector>
#include "files/format_table.h"
#include "platform/winapi.h"

// The longest path Linux takes (PATH_MAX), in wide characters with the closing zero.
constexpr int FILE_NAME_LENGTH = 4096;

// Opens `name` for reading and judges its first bytes, leaving the handle at the file's start:
// the file that is judged is the file that is read, even if the name changes hands meanwhile.
// INVALID_HANDLE_VALUE, with errno set, when the file cannot be opened (only regular files can).
HANDLE openPictureForReading(const WCHAR* name, PictureKind& kind);
// Reads `file` (open at its start) with the reader for `kind`, installs it in the frame and
// closes the handle. False, with fileFailureReason() set and the frame untouched, when it could
// not be read.
bool readPictureHandle(HANDLE file, PictureKind kind);
// Both steps: opens `name` once and reads it ("cannot be opened" when it cannot be).
bool readPictureFile(const WCHAR* name);
// The same for a whole file already in memory (standard input), judged by its first bytes.
bool readPictureBytes(std::vector<BYTE> bytes);

// The file's own name: what follows the last '/' of the path (wide or UTF-8).
template <typename Char>
const Char* ownName(const Char* path) {
    const Char* own = path;
    for (const Char* c = path; *c != 0; ++c) {
        if (*c == Char('/')) own = c + 1;
    }
    return own;
}

// True when the extension after the last '.' of the file's own name is "jpg" or "jpeg" in any
// letter case: such names are saved as JPEG, every other name as BMP.
bool isJpegName(const WCHAR* name);

// A name whose own part has no extension gets the one of the save dialog's filter: ".jpg" for
// the first (JPEG), ".bmp" for the second. Names that would not fit `length` stay as they are.
void addFilterExtension(WCHAR* name, int length, DWORD filterIndex);

// Saving without ever losing data: shownPicture goes to a fresh temporary file beside the file
// it replaces (platform/replace_file.h), which takes the name only when every byte is on the disk.
// SAVE_UNCONFIRMED: saved, but the disk did not confirm the new name (its folder's flush failed).
enum SaveResult { SAVE_DONE, SAVE_UNCONFIRMED, SAVE_NOT_CREATED, SAVE_NOT_WRITTEN };
// The formats shownPicture is written in. PNG and WebP only where the build reads them too
// (ZENVARI_MORE_FORMATS); elsewhere writing them fails with a reason.
enum SaveFormat { SAVE_AS_BMP, SAVE_AS_JPEG, SAVE_AS_PNG, SAVE_AS_WEBP };
// A quality (1..100) for JPEG and WebP, or the format's own way: JPEG of quality 50 as Save
// writes it, WebP lossless. BMP and PNG are always exact and take no quality.
constexpr int FORMAT_OWN_QUALITY = 0;
// SAVE_AS_JPEG for the names isJpegName takes, SAVE_AS_BMP for every other.
SaveFormat saveFormatOfName(const WCHAR* name);
// Writes shownPicture in `format` through `file`, a handle of beginReplacingFile, and
// puts it in place; on failure the old file stays as it was, no temporary is left and
// fileFailureReason() says why.
SaveResult finishSave(HANDLE file, SaveFormat format, int quality = FORMAT_OWN_QUALITY);
// Both steps at once, for callers without a window: the format is given, or follows the name
// as Save's does.
SaveResult savePictureFile(const WCHAR* name, SaveFormat format, int quality = FORMAT_OWN_QUALITY);
SaveResult savePictureFile(const WCHAR* name);
// Writes shownPicture into `file` in `format` (the writers' steps, without a temporary).
bool writePictureHandle(HANDLE file, SaveFormat format, int quality = FORMAT_OWN_QUALITY);

// Command 40005: leaves the zoomed view, then opens a picture. When the chosen file cannot be
// opened or read, the zoomed view comes back with everything else as it was.
LRESULT onOpenCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// The open-file dialog and the loading (Tweeny calls it for its second picture). A file that
// cannot be opened or read shows "Couldn't open file" and changes nothing.
enum OpenResult { OPEN_CANCELLED, OPEN_LOADED, OPEN_FAILED };
OpenResult openPicture(HWND window);
// What Open does once its dialog has answered `name`.
OpenResult openPictureFile(HWND window, const WCHAR* name);
// A picture given outside the dialog (named on the command line, dropped on the window): opened
// exactly as command 40005 opens a chosen file.
void openGivenPicture(HWND window, const WCHAR* name);
// WM_DROPFILES: opens the first dropped file as openGivenPicture does.
LRESULT onDropFiles(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the open-file dialog; returns the length of the chosen name, or 0 when cancelled.
int askOpenFileName(HWND window, WCHAR* buffer, int length);
// Command 40010: saves shownPicture as JPEG or BMP under a name from the save-file dialog, which
// suggests a name that is free (suggestSaveName).
LRESULT onSaveCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// Save's dialog, shared with Save Full Size: suggests suggestSaveName(), offers JPEG and BMP and
// adds the chosen filter's extension to a name without one. False when cancelled.
bool askSaveFileName(HWND window, WCHAR* name, int length);
// A file was saved under `name`: its folder is the one the next suggestion uses.
void rememberSavedName(const WCHAR* name);
// The file commands' message box: `text` with the caption "ZenVari".
void showFileMessage(HWND window, const WCHAR* text);
// Command 40017: the shown picture made again at the photo's own size and saved (Ctrl+Shift+S).
LRESULT onSaveFullSizeCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// The name Save suggests: in the folder of the file last opened or saved, the opened picture's
// own name with "-zenvari" and the JPEG extension; "-zenvari-2", "-3" and so on when that name
// is taken in either format, so that accepting it never replaces a file.
std::wstring suggestSaveName();
