// The system services the program is written against, re-created small for the desktop.
// Operations keep the names the program calls them by; types are our own minimal ones.
// Colours are 0x00BBGGRR. The window's client area is a 240 x 320 software surface.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned;
using LONG = int32_t;
using BOOL = int;
using WCHAR = wchar_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using COLORREF = uint32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

struct Window;
struct DeviceContext;
struct GdiObject;
struct Bitmap;
struct Menu;
struct FileObject;
struct CursorObject;
struct ResourceSet;
struct DialogTemplate;
struct DropObject;

using HWND = Window*;
using HDC = DeviceContext*;
using HGDIOBJ = GdiObject*;
using HBITMAP = Bitmap*;
using HBRUSH = GdiObject*;
using HMENU = Menu*;
using HANDLE = FileObject*;
using HCURSOR = CursorObject*;
using HICON = void*;
using HINSTANCE = const ResourceSet*;  // a module is the set of resources it carries
using HRSRC = const void*;
using HGLOBAL = const void*;
using HDROP = DropObject*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// A resource named by number travels in a name pointer.
inline const WCHAR* MAKEINTRESOURCEW(unsigned id) {
    return reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const WCHAR* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}
inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(unsigned low, unsigned high) {
    return static_cast<LPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return c & 0xFF; }
constexpr BYTE GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr BYTE GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// ---- Messages -------------------------------------------------------------------------------
constexpr UINT WM_CREATE = 1;
constexpr UINT WM_DESTROY = 2;
constexpr UINT WM_PAINT = 15;
constexpr UINT WM_CLOSE = 16;
constexpr UINT WM_QUIT = 18;
constexpr UINT WM_INITDIALOG = 272;
constexpr UINT WM_COMMAND = 273;
constexpr UINT WM_LBUTTONDOWN = 513;
constexpr UINT WM_LBUTTONUP = 514;
constexpr UINT WM_DROPFILES = 563;  // wParam: the HDROP
constexpr UINT SHCMBM_GETSUBMENU = 1425;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);

// ---- Memory ---------------------------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0;
void* LocalAlloc(UINT flags, size_t bytes);
void* LocalFree(void* block);

// ---- Files ----------------------------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Names are wide strings; on disk they are UTF-8, with the bytes of other names kept (text.h).
// Only regular files can be opened for reading; opening never waits.
HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
BOOL CloseHandle(HANDLE file);
// Moving within a file that is read (readers of formats that point into their own file).
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
// Moves to `distance` (the low 32 bits; the high 32 in *distanceHigh when given, which gets the
// high bits of the new position) from `method`'s origin. Returns the low 32 bits of the new
// position, or INVALID_SET_FILE_POINTER with errno set on failure.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
// The file's size: the low 32 bits, the high 32 in *sizeHigh when given.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
BOOL FlushFileBuffers(HANDLE file);  // the written bytes reach the disk
BOOL DeleteFileW(const WCHAR* name);
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL for anything at `name` (a symbolic link,
// even one that leads nowhere, counts); INVALID_FILE_ATTRIBUTES when nothing is there.
DWORD GetFileAttributesW(const WCHAR* name);

// ---- Window ---------------------------------------------------------------------------------
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_EX_NODRAG = 0x40000000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SW_SHOWNORMAL = 1;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const WCHAR* lpszMenuName;
    const WCHAR* lpszClassName;
};

BOOL RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
HWND FindWindowW(const WCHAR* className, const WCHAR* windowName);
BOOL IsWindow(HWND window);
// The caption in the window's title bar (the host shows it as the title of its window or page).
BOOL SetWindowTextW(HWND window, const WCHAR* text);
BOOL ShowWindow(HWND window, int command);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND window, RECT* rect);
// Adds the window's origin on the screen to a client position.
BOOL ClientToScreen(HWND window, POINT* point);
BOOL DestroyWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Message loop ---------------------------------------------------------------------------
BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
// The first queued message for `window` (any window when null) numbered filterMin..filterMax,
// taken out of the queue with PM_REMOVE. False when there is none; never waits.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// ---- Painting -------------------------------------------------------------------------------
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int BLACK_BRUSH = 4;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ SelectObject(HDC dc, HBITMAP bitmap);
BOOL DeleteObject(HBITMAP bitmap);
HGDIOBJ GetStockObject(int which);
// A bitmap over caller-owned bits: 24 bits per pixel, rows top first, bytes blue, green, red,
// each row padded to a multiple of 4 bytes. The bits must outlive the bitmap.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP LoadBitmapW(HINSTANCE instance, const WCHAR* name);
// A 24-bit bitmap of its own bits (all black), for drawing into through a memory context.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop);
// Like StretchBlt, but source pixels of colour `transparent` are not drawn.
BOOL TransparentImage(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight, COLORREF transparent);
COLORREF GetPixel(HDC dc, int x, int y);

// ---- Menus, resources and dialogs -----------------------------------------------------------
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0;
constexpr UINT TPM_TOPALIGN = 0;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT MB_OK = 0;
const WCHAR* const RT_DIALOG = MAKEINTRESOURCEW(5);

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

HMENU LoadMenuW(HINSTANCE instance, const WCHAR* name);
HMENU GetSubMenu(HMENU menu, int position);
// Opens the pop-up at (x, y) in screen coordinates; a choice is posted to `owner` as WM_COMMAND.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS* params);
BOOL DestroyMenu(HMENU menu);
// Returns the item's previous state (MF_ENABLED or MF_GRAYED), or -1 when no item has `id`.
int EnableMenuItem(HMENU menu, UINT id, UINT enable);
int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int bufferLength);
HRSRC FindResourceW(HINSTANCE instance, const WCHAR* name, const WCHAR* type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* dialog, HWND owner,
                                DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);

// ---- Cursor and timing ----------------------------------------------------------------------
const WCHAR* const IDC_ARROW = MAKEINTRESOURCEW(32512);
const WCHAR* const IDC_WAIT = MAKEINTRESOURCEW(32514);
HCURSOR LoadCursorW(HINSTANCE instance, const WCHAR* name);
HCURSOR SetCursor(HCURSOR cursor);
void Sleep(DWORD milliseconds);

// ---- Shell ----------------------------------------------------------------------------------
constexpr DWORD SHCMBF_HIDESIPBUTTON = 4;
constexpr DWORD SHCMBF_COLORBK = 8;
constexpr DWORD SHFS_SHOWTASKBAR = 1;
constexpr DWORD SHFS_HIDETASKBAR = 2;
constexpr DWORD SHFS_SHOWSIPBUTTON = 4;
constexpr DWORD SHFS_HIDESIPBUTTON = 8;
constexpr DWORD SHDB_HIDE = 2;
constexpr WORD I_IMAGENONE = 0xFFFE;
constexpr BYTE TBSTATE_ENABLED = 4;
constexpr BYTE TBSTYLE_AUTOSIZE = 16;
constexpr BYTE TBSTYLE_DROPDOWN = 8;

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    // Pairs of (label, patterns separated by ';'), each ended by 0, the list by a second 0.
    // Patterns match names in any letter case.
    const WCHAR* lpstrFilter;
    WCHAR* lpstrFile;  // on entry the name the dialog suggests ("" for none), on return the chosen one
    DWORD nMaxFile;
    DWORD Flags;
    DWORD nFilterIndex;  // 1-based filter chosen; a save dialog reports the one chosen there
};

BOOL SHCreateMenuBar(SHMENUBARINFO* info);
BOOL SHFullScreen(HWND window, DWORD state);
BOOL SHDoneButton(HWND window, DWORD state);
BOOL CommandBar_Show(HWND menuBar, BOOL show);
void InitCommonControls();
BOOL GetOpenFileNameW(OPENFILENAMEW* dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);

// Long work that may be stopped: `percent` of it is done. The host shows a progress window with
// `text` and a Cancel button once the work has gone on for about half a second. FALSE when the
// user has cancelled it; the caller then stops. EndProgress closes the window, if one opened.
BOOL ReportProgress(HWND window, const WCHAR* text, int percent);
void EndProgress(HWND window);

// ---- Dropped files --------------------------------------------------------------------------
// With `index` 0xFFFFFFFF the number of files; otherwise the length of file `index`'s name
// (without the closing zero), copied into `name` when it is given (cut to `length` - 1).
UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* name, UINT length);
void DragFinish(HDROP drop);
