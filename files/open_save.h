// The File menu's Open and Save commands, and the file steps they share with the batch tool.
#pragma once
#include <string>
#include <vector>
#include "core/picture.h"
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

// True when the extension after the last '.' of the file's own name is one of JPEG's in the
// format table (jpg, jpeg, jpe, jfif), in any letter case.
bool isJpegName(const WCHAR* name);

// Save's naming rule: a name whose extension is one of a written format's (any letter case)
// stays as it is and is written in that format, whatever type is selected; any other name
// (another extension, or none) gets the usual extension of the Save dialog's type
// `filterIndex` (from 1, as saveDialogFilter numbers them). Names that would not fit `length`
// stay as they are.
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
// The SaveFormat of a format this build writes (BMP for any other kind).
SaveFormat saveFormatOfKind(PictureKind kind);
// The format the name's extension names (as addFilterExtension judges it); BMP for any other name.
SaveFormat saveFormatOfName(const WCHAR* name);
// What Save writes under `name` chosen with the dialog's type `filterIndex`: the format the
// name's extension names, else the selected type's (a name too long to take its extension).
SaveFormat saveFormatOfChoice(const WCHAR* name, DWORD filterIndex);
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

// A picture of any size (full size) saved the same way. Its own JPEG quality is
// FULL_SIZE_JPEG_QUALITY: a whole photo is kept, not a preview.
constexpr int FULL_SIZE_JPEG_QUALITY = 90;
bool writePictureRefHandle(HANDLE file, const PictureRef& picture, SaveFormat format,
                           int quality = FORMAT_OWN_QUALITY);
SaveResult finishSaveOf(HANDLE file, const PictureRef& picture, SaveFormat format, int quality = FORMAT_OWN_QUALITY);
SaveResult savePictureFileOf(const WCHAR* name, const PictureRef& picture, SaveFormat format,
                             int quality = FORMAT_OWN_QUALITY);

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
// Command 40010: saves shownPicture under a name from the save-file dialog, in the format the
// name says (addFilterExtension), JPEG at quality 50; the dialog suggests a free name
// (suggestSaveName).
LRESULT onSaveCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// Save's dialog, shared with Save Full Size: suggests suggestSaveName(), offers the written
// formats, adds the selected type's extension to a name without a written format's one, and
// gives the format the name then says. False when cancelled.
bool askSaveFileName(HWND window, WCHAR* name, int length, SaveFormat& format);
// A file was saved under `name`: its folder is the one the next suggestion uses.
void rememberSavedName(const WCHAR* name);
// The file commands' message box: `text` with the caption "ZenVari".
void showFileMessage(HWND window, const WCHAR* text);
// Command 40017: the shown picture made again at the photo's own size and saved (Ctrl+Shift+S).
LRESULT onSaveFullSizeCommand(HWND window, UINT id, LPARAM lParam, UINT notifyCode);
// The name Save suggests: in the folder of the file last opened or saved, the opened picture's
// own name with "-zenvari" and the JPEG extension; "-zenvari-2", "-3" and so on when that name
// is taken with the extension of any format written, so that accepting it, or switching the
// type, never replaces a file.
std::wstring suggestSaveName();
