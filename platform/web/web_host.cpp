/*
 * Carries the engine's host calls over to JavaScript on the page and brings the answers back. The
 * EM_ASYNC_JS functions suspend the engine until the page's promise settles, while the EM_JS ones
 * return at once. Input is pulled: waitForInput empties the page's queue through takePageInput,
 * which turns entries into window messages, and suspends only when nothing was delivered. Output
 * is pushed as pixels or as tab-separated text. The menu bar's drop-downs are remembered as
 * pointers, so their current state can be sent again whenever a menu changes.
 */
#include "platform/web/web_host.h"
#include <emscripten.h>
#include <cstdlib>
#include "platform/text.h"

// The page's side of each call is `Module.zenvari`, set up by page.js before the engine loads.
// Strings cross as UTF-8; a string the page returns is malloc'd and freed here.

EM_ASYNC_JS(void, pageWaitForInput, (), { await Module.zenvari.waitForInput(); });
// Fills three ints: the kind of input, then two values whose meaning depends on it (a position, or
// a command in the first).
EM_JS(int, pageNextInput, (int* values), { return Module.zenvari.nextInput(HEAP32, values); });
EM_JS(char*, pageInputName, (), { return Module.zenvari.takeString(Module.zenvari.inputName()); });
EM_JS(void, pagePresent, (const uint8_t* rgba, int left, int top, int right, int bottom),
      { Module.zenvari.present(HEAPU8, rgba, left, top, right, bottom); });
EM_ASYNC_JS(int, pageMessageBox, (const char* text, const char* caption),
            { return await Module.zenvari.messageBox(UTF8ToString(text), UTF8ToString(caption)); });
EM_ASYNC_JS(int, pageDialog, (const char* caption, const char* text),
            { return await Module.zenvari.dialog(UTF8ToString(caption), UTF8ToString(text)); });
EM_ASYNC_JS(int, pagePopupMenu, (const char* items, int x, int y),
            { return await Module.zenvari.popupMenu(UTF8ToString(items), x, y); });
EM_ASYNC_JS(char*, pageOpenFile, (const char* accept), {
    const path = await Module.zenvari.openFile(UTF8ToString(accept));
    return Module.zenvari.takeString(path);
});
// A cancelled dialog returns a null pointer and leaves *filterIndex alone. The pointer is a byte
// address, so it is divided by 4 to index HEAP32: address 4096 is element 1024.
EM_ASYNC_JS(char*, pageSaveFile, (const char* filters, const char* suggested, int* filterIndex), {
    const answer = await Module.zenvari.saveFile(UTF8ToString(filters), UTF8ToString(suggested));
    if (answer === null) return 0;
    HEAP32[filterIndex >> 2] = answer.filterIndex;
    return Module.zenvari.takeString(answer.path);
});
EM_ASYNC_JS(int, pageProgress, (const char* text, int percent),
            { return await Module.zenvari.progress(UTF8ToString(text), percent); });
EM_JS(int, pageProgressEnded, (), { return Module.zenvari.progressEnded(); });
EM_JS(void, pageCursor, (int wait), { Module.zenvari.cursor(wait); });
EM_ASYNC_JS(void, pageSleep, (int milliseconds), { await Module.zenvari.sleep(milliseconds); });
EM_JS(void, pageMenuBar, (const char* buttons, const uint8_t* strip, int width, int height, int background),
      { Module.zenvari.menuBar(UTF8ToString(buttons), HEAPU8, strip, width, height, background); });
EM_JS(void, pageDropDowns, (const char* menus), { Module.zenvari.dropDowns(UTF8ToString(menus)); });
EM_JS(void, pageMenuBarShown, (int shown), { Module.zenvari.menuBarShown(shown); });
EM_JS(void, pageWindowShown, (int shown), { Module.zenvari.windowShown(shown); });
EM_JS(void, pageFullScreen, (int on), { Module.zenvari.fullScreen(on); });
EM_JS(void, pageEnded, (), { Module.zenvari.ended(); });
EM_JS(void, pageTitle, (const char* title), { document.title = UTF8ToString(title); });

namespace {

// What the page queues, as pageNextInput reports it in values[0].
enum PageInput { NO_INPUT = 0, STYLUS_DOWN = 1, STYLUS_UP = 2, COMMAND = 3, DROPPED_FILE = 4, LEAVE_FULL_SCREEN = 5 };

// Takes ownership of a string from the page. Null becomes an empty string, which fileDialog reads
// as cancelled.
std::string takeString(char* text) {
    std::string copy = text ? text : "";
    std::free(text);
    return copy;
}

// One line a filter: its label, a tab and its patterns ("*.jpg;*.jpeg"), so that the page
// knows every extension of each type.
std::string joinFilters(const std::vector<std::wstring>& filters) {
    std::wstring lines;
    // Filters come in pairs, label then patterns; the i + 1 test leaves out a last label without
    // patterns.
    for (size_t i = 0; i + 1 < filters.size(); i += 2) lines += filters[i] + L"\t" + filters[i + 1] + L"\n";
    return toUtf8(lines);
}

// Writes each item before its sub-menu's items, one level deeper, so nesting can be rebuilt from
// the depths alone. An item with two sub-items, followed by a plain one, gives depths 0, 1, 1, 0.
void describeItems(const Menu& menu, int depth, std::wstring& out) {
    for (const MenuItem& item : menu.items) {
        out += std::to_wstring(depth) + L"\t" + std::to_wstring(item.id) + L"\t" + std::to_wstring(item.flags) + L"\t" +
               item.text + L"\n";
        if (item.popup != nullptr) describeItems(*item.popup, depth + 1, out);
    }
}

// A menu as the page reads it: one line an item, "depth<TAB>id<TAB>flags<TAB>text".
std::wstring describeMenuForPage(const Menu& menu) {
    std::wstring out;
    describeItems(menu, 0, out);
    return out;
}

// The pixels of a bitmap, red-green-blue-alpha, read through a device context as any program would.
std::vector<uint8_t> bitmapRgba(HBITMAP bitmap, int& width, int& height) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    // The size is found by probing: GetPixel gives CLR_INVALID outside the bitmap, and no
    // 0x00BBGGRR colour equals that. For a strip 32 pixels wide the first loop stops at x = 32.
    width = height = 0;
    while (GetPixel(dc, width, 0) != CLR_INVALID) ++width;
    while (GetPixel(dc, 0, height) != CLR_INVALID) ++height;
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // Rows are packed without padding: with width 32, pixel (3, 1) starts at byte (32 + 3)
            // * 4 = 140.
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c), p[3] = 255;
        }
    DeleteDC(dc);
    return rgba;
}

}  // namespace

// Empties the whole queue in one go. Posts that fail do not count, so if none gets through the
// result is false and waitForInput waits again.
bool WebHost::takePageInput() {
    bool delivered = false;
    HWND window = platformMainWindow();
    for (int values[3]; pageNextInput(values) != NO_INPUT;) {
        int x = values[1], y = values[2];
        switch (values[0]) {
        case STYLUS_DOWN:
        case STYLUS_UP: {
            UINT message = values[0] == STYLUS_DOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            // The position travels packed in lParam, y in the high word: (100, 50) becomes 50 *
            // 65536 + 100 = 3276900.
            delivered |= bool(PostMessageW(window, message, message == WM_LBUTTONDOWN ? 1 : 0, MAKELPARAM(x, y)));
            break;
        }
        case COMMAND:
            delivered |= bool(PostMessageW(window, WM_COMMAND, WPARAM(x), 0));
            break;
        case DROPPED_FILE:
            // The three ints cannot hold a name, so it is fetched by a second call while this
            // entry is being handled.
            delivered |= platformDropFiles({fromUtf8(takeString(pageInputName()))});
            break;
        case LEAVE_FULL_SCREEN:
            if (LeaveFullScreenProc leave = leaveFullScreenProc(); leave && IsWindow(window)) {
                leave(window);
                delivered = true;  // the message loop looks again: the program may have asked for a paint
            }
            break;
        }
    }
    return delivered;
}

bool WebHost::waitForInput() {
    for (;;) {
        // Tested on every round, because the window may be gone by the time the wait ends.
        if (!IsWindow(platformMainWindow())) return false;
        // The queue is looked at before waiting, so input that arrived earlier is handled without
        // another event.
        if (takePageInput()) return true;
        pageWaitForInput();
    }
}

// Converts the whole surface whatever the area, and passes the area along with it. Blue, green,
// red becomes red, green, blue, alpha: pixel 1 moves from bytes 3 to 5 into bytes 4 to 7.
void WebHost::surfaceChanged(const RECT& area) {
    const uint8_t* bgr = surfacePixels();
    rgba_.resize(size_t(SURFACE_WIDTH) * SURFACE_HEIGHT * 4);
    for (size_t i = 0, n = size_t(SURFACE_WIDTH) * SURFACE_HEIGHT; i < n; ++i) {
        rgba_[i * 4] = bgr[i * 3 + 2];
        rgba_[i * 4 + 1] = bgr[i * 3 + 1];
        rgba_[i * 4 + 2] = bgr[i * 3];
        rgba_[i * 4 + 3] = 255;
    }
    pagePresent(rgba_.data(), area.left, area.top, area.right, area.bottom);
}

int WebHost::messageBox(const std::wstring& text, const std::wstring& caption, UINT) {
    // The temporary UTF-8 strings live until the full expression ends, so their pointers hold
    // while the engine is suspended in the call.
    return pageMessageBox(toUtf8(text).c_str(), toUtf8(caption).c_str());
}

int WebHost::dialog(const DialogTemplate& dialog) {
    // A null caption or text is sent as an empty string, and any answer other than IDOK counts as
    // IDCANCEL.
    return pageDialog(toUtf8(dialog.caption ? dialog.caption : L"").c_str(), toUtf8(dialog.text ? dialog.text : L"").c_str())
               == IDOK ? IDOK : IDCANCEL;
}

UINT WebHost::popupMenu(const Menu& menu, POINT position, RECT) {
    POINT origin = windowScreenOrigin();
    // The tap that opened the menu is the menu's: a release already queued for the window
    // chooses nothing and taps nothing (the page drops a release still to come).
    PeekMessageW(nullptr, platformMainWindow(), WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE);
    // The position is in screen coordinates and the page expects it relative to the window: with
    // the origin at (0, 26), (10, 200) is sent as (10, 174).
    return UINT(pagePopupMenu(toUtf8(describeMenuForPage(menu)).c_str(), position.x - origin.x, position.y - origin.y));
}

bool WebHost::fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters, std::wstring& chosen,
                         DWORD& filterIndex) {
    std::string path;
    if (kind == FileDialogKind::Open) {
        // The browser's chooser takes no filters of its own: it offers the files the engine reads.
        path = takeString(pageOpenFile(openAccept_.c_str()));
        filterIndex = 1;
    } else {
        std::string lines = joinFilters(filters);
        // Starts at the first filter and keeps that value when the dialog is cancelled.
        int index = 1;
        path = takeString(pageSaveFile(lines.c_str(), toUtf8(chosen).c_str(), &index));
        filterIndex = DWORD(index);
    }
    // An empty path means cancelled, and `chosen` then keeps the name it came with.
    if (path.empty()) return false;
    chosen = fromUtf8(path);
    return true;
}

bool WebHost::progress(const std::wstring& text, int percent) { return pageProgress(toUtf8(text).c_str(), percent) != 0; }

bool WebHost::progressEnded() { return pageProgressEnded() != 0; }

void WebHost::cursorChanged(CursorShape shape) { pageCursor(shape == CursorShape::Wait); }

void WebHost::sleep(DWORD milliseconds) { pageSleep(int(milliseconds)); }

void WebHost::menuBarCreated(const MenuBarInfo& info) {
    std::wstring buttons;
    // The list holds borrowed pointers into the bar's menu. It is rebuilt for each new bar so that
    // none from an earlier bar is read again.
    dropDowns_.clear();
    for (const MenuBarButton& button : info.buttons) {
        buttons += std::to_wstring(button.image) + L"\t" + std::to_wstring(button.command) + L"\t" + button.label + L"\n";
        if (button.dropDown != nullptr) dropDowns_.push_back(button.dropDown);
    }
    int width = 0, height = 0;
    // Without a strip the page gets a size of 0 x 0 and no pixels to read.
    std::vector<uint8_t> strip = info.strip ? bitmapRgba(info.strip, width, height) : std::vector<uint8_t>();
    pageMenuBar(toUtf8(buttons).c_str(), strip.data(), width, height, int(info.background));
    sendDropDowns();
}

void WebHost::sendDropDowns() {
    std::wstring menus;
    // Item lines end in a newline, so a form feed marks the end of each menu; a menu without items
    // still keeps its place in the order.
    for (const Menu* menu : dropDowns_) menus += describeMenuForPage(*menu) + L"\f";
    pageDropDowns(toUtf8(menus).c_str());
}

void WebHost::menuBarShown(bool shown) { pageMenuBarShown(shown); }

// The changed menu may be nested inside a drop-down, so the whole set is sent again rather than
// looking for it.
void WebHost::menuChanged(const Menu&) { sendDropDowns(); }

void WebHost::windowShown(bool shown) { pageWindowShown(shown); }

void WebHost::titleChanged(const std::wstring& title) { pageTitle(toUtf8(title).c_str()); }

void WebHost::fullScreen(DWORD state) {
    // Hiding the taskbar turns full screen on and showing it turns it off; hiding wins if both
    // bits are set, and other bits alone change nothing.
    if (state & SHFS_HIDETASKBAR) pageFullScreen(1);
    else if (state & SHFS_SHOWTASKBAR) pageFullScreen(0);
}

void webProgramEnded() { pageEnded(); }

void WebHost::windowMoved(const RECT&) {
    // The device window moves to the screen's corner for full-screen view; the page's frame
    // keeps its place, and full screen is the browser's.
}
