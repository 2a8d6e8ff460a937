// The one window, its message queue and its update region.
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/gdi_internal.h"
#include "platform/platform_internal.h"
#include "platform/text.h"

namespace {

// Runs one main window on a fixed-size surface and feeds its procedure with messages in the Win32
// manner. Posted messages wait in a queue, while quitting and painting are flags that GetMessageW
// turns into messages once the queue is empty. Invalidated rectangles merge into one update area,
// which BeginPaint consumes. Drawn rectangles merge into a changed area for the host, held back
// between BeginPaint and EndPaint so that a paint arrives as one change. An exclusive file lock
// guards against a second process creating the same window.
Host* host = nullptr;

struct WindowClass {
    bool registered = false;
    std::wstring name;
    WNDPROC procedure = nullptr;
};
WindowClass windowClass;

Window* mainWin = nullptr;
// An HWND is the address of one of these records, and unique_ptr keeps that address fixed while
// the vector grows. DestroyWindow leaves the main window's record here with alive cleared, so
// IsWindow can still test an old handle until platformReset.
std::vector<std::unique_ptr<Window>> windowRecords;
std::deque<MSG> queue;
bool quitPosted = false;
int quitCode = 0;

// updateArea counts only while updatePending is set. It is a single bounding rectangle, so two
// separate invalid areas also take in the gap between them.
bool updatePending = false;
bool updateErase = false;
RECT updateArea = {0, 0, 0, 0};

bool painting = false;
bool changedPending = false;
RECT changedArea = {0, 0, 0, 0};

// Descriptor that holds the lock for as long as it stays open, or -1 when this process has none.
int instanceLock = -1;
// Stands for a window of another process found through the instance lock.
Window foreignWindow;

RECT clientRect() { return {0, 0, SURFACE_WIDTH, SURFACE_HEIGHT}; }

// Bounding box of both: {0,0,10,10} and {20,5,30,15} give {0,0,30,15}. An empty {0,0,0,0} would
// drag the origin in, so callers test their pending flag before uniting.
RECT unite(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool isEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not meet come out inverted, which isEmpty catches: {0,0,10,10} and
// {20,0,30,10} give left 20 and right 10.
RECT intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

std::string lockPath(const std::wstring& className) {
    return platformRuntimePath("zenvari-" + toUtf8(className) + ".lock");
}

// True when another process holds the lock of this class name.
bool heldElsewhere(const std::wstring& className) {
    // A flock belongs to the open file description, so a second open in this process would clash
    // with our own lock and look like another process.
    if (instanceLock >= 0) return false;
    int fd = ::open(lockPath(className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Non-blocking, so a lock held elsewhere fails at once. If the probe does get the lock,
    // closing the descriptor gives it up again.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool takeInstanceLock(const std::wstring& className) {
    if (instanceLock >= 0) return true;
    int fd = ::open(lockPath(className).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no runtime folder: run without the guard rather than not at all
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor stays open on purpose: closing it would drop the lock. The system releases it
    // when the process ends, so a leftover lock file does not block the next start.
    instanceLock = fd;
    return true;
}

}  // namespace

bool platformTakeInstanceLock(const std::wstring& className) { return takeInstanceLock(className); }

void setHost(Host* newHost) { host = newHost; }
Host* currentHost() { return host; }
Window* platformMainWindow() { return mainWin; }

Window* newWindowRecord() {
    windowRecords.push_back(std::make_unique<Window>());
    return windowRecords.back().get();
}

// Invalidates every HWND handed out so far and gives up the instance lock, but keeps the host.
void platformReset() {
    windowRecords.clear();
    mainWin = nullptr;
    windowClass = WindowClass{};
    queue.clear();
    quitPosted = false;
    quitCode = 0;
    updatePending = updateErase = painting = changedPending = false;
    if (instanceLock >= 0) ::close(instanceLock);
    instanceLock = -1;
    fillSurface(clientRect(), 0, 0, 0);
    resetShellState();
}

void markSurfaceChanged(const RECT& area) {
    if (isEmpty(area)) return;
    // The old area is stale once flushed, so it is united only while a change is pending.
    changedArea = changedPending ? unite(changedArea, area) : area;
    changedPending = true;
    if (!painting) flushSurfaceChanges();
}

void flushSurfaceChanges() {
    if (!changedPending) return;
    // Cleared before the host is called, so a change marked during the callback is not wiped out
    // afterwards.
    changedPending = false;
    if (host) host->surfaceChanged(changedArea);
}

BOOL RegisterClassW(const WNDCLASSW* wc) {
    // There is room for one class; a second registration fails until platformReset.
    if (wc == nullptr || wc->lpszClassName == nullptr || windowClass.registered) return FALSE;
    windowClass = {true, wc->lpszClassName, wc->lpfnWndProc};
    return TRUE;
}

HWND CreateWindowExW(DWORD, const WCHAR* className, const WCHAR* windowName, DWORD style, int, int,
                     int, int, HWND, HMENU, HINSTANCE, void*) {
    if (!windowClass.registered || className == nullptr || windowClass.name != className) return nullptr;
    if (mainWin != nullptr && mainWin->alive) return nullptr;  // the program has one window
    if (!takeInstanceLock(windowClass.name)) return nullptr;
    Window* window = newWindowRecord();
    window->procedure = windowClass.procedure;
    window->caption = windowName ? windowName : L"";
    window->rect = {0, 0, SURFACE_WIDTH, SURFACE_HEIGHT};
    // Set before WM_CREATE is sent, so code run by that handler already finds the window through
    // platformMainWindow. A result of -1 undoes it and marks the record dead.
    mainWin = window;
    if (window->procedure(window, WM_CREATE, 0, 0) == -1) {
        window->alive = false;
        mainWin = nullptr;
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        window->visible = true;
        if (host) host->windowShown(true);
    }
    return window;
}

BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    if (window == nullptr || !window->alive) return FALSE;
    window->caption = text ? text : L"";
    if (host) host->titleChanged(window->caption);
    return TRUE;
}

HWND FindWindowW(const WCHAR* className, const WCHAR*) {
    if (className == nullptr) return nullptr;
    // Our own window is looked for first; only then is the lock file probed for another process.
    if (mainWin != nullptr && mainWin->alive && windowClass.name == className) return mainWin;
    return heldElsewhere(className) ? &foreignWindow : nullptr;
}

BOOL IsWindow(HWND window) { return window != nullptr && window->alive ? TRUE : FALSE; }

BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window)) return FALSE;
    bool wasVisible = window->visible;
    window->visible = command != SW_HIDE;
    if (host) {
        if (window->isMenuBar) host->menuBarShown(window->visible);
        else host->windowShown(window->visible);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!IsWindow(window) || window->isMenuBar) return FALSE;
    window->rect = {x, y, x + width, y + height};
    if (host) host->windowMoved(window->rect);
    if (repaint) InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!IsWindow(window) || rect == nullptr) return FALSE;
    *rect = clientRect();
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!IsWindow(window) || point == nullptr) return FALSE;
    // With the window at (10, 20), client point (5, 5) becomes (15, 25).
    point->x += window->rect.left;
    point->y += window->rect.top;
    return TRUE;
}

POINT windowScreenOrigin() {
    if (mainWin == nullptr) return {0, 0};
    return {mainWin->rect.left, mainWin->rect.top};
}

BOOL DestroyWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    if (window->isMenuBar) {
        destroyMenuBarWindow(window);
        return TRUE;
    }
    window->procedure(window, WM_DESTROY, 0, 0);
    // Cleared after WM_DESTROY so that the handler still has a valid window to work with.
    window->alive = false;
    return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    // The empty paint matters: BeginPaint clears the pending update, without which GetMessageW
    // would return WM_PAINT again and again.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
    } else if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}

// The order sets the priority: posted messages, then quit, then painting, then waiting for the
// host. FALSE ends the caller's loop, with exit code 0 when there is no host or it stops waiting.
BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
    for (;;) {
        if (!queue.empty()) {
            *msg = queue.front();
            queue.pop_front();
            return TRUE;
        }
        if (quitPosted) {
            quitPosted = false;
            *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0};
            return FALSE;
        }
        // WM_PAINT is made up here and never queued, so many invalidations cost one paint. The
        // flag is left set for BeginPaint to clear.
        if (updatePending && IsWindow(mainWin)) {
            *msg = {mainWin, WM_PAINT, 0, 0};
            return TRUE;
        }
        if (host == nullptr || !host->waitForInput()) {
            *msg = {nullptr, WM_QUIT, 0, 0};
            return FALSE;
        }
    }
}

// Looks at posted messages only: it neither waits nor produces WM_PAINT or WM_QUIT. A null window
// matches any, and both filter bounds are inclusive.
BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    for (auto queued = queue.begin(); queued != queue.end(); ++queued) {
        if (window != nullptr && queued->hwnd != window) continue;
        if (queued->message < filterMin || queued->message > filterMax) continue;
        if (msg != nullptr) *msg = *queued;
        // Erasing invalidates the iterator, so the function must return without advancing it.
        if (remove & PM_REMOVE) queue.erase(queued);
        return TRUE;
    }
    return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
    // A message may outlive its window in the queue; it is dropped here.
    if (msg == nullptr || !IsWindow(msg->hwnd) || msg->hwnd->procedure == nullptr) return 0;
    return msg->hwnd->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return 0;
    if (window->isMenuBar) return menuBarMessage(window, message, wParam, lParam);
    return window->procedure(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return FALSE;
    queue.push_back({window, message, wParam, lParam});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    // Only a flag, so messages already posted are still delivered before WM_QUIT.
    quitPosted = true;
    quitCode = exitCode;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!IsWindow(window) || window->isMenuBar) return FALSE;
    // A null rectangle means the whole client area. Parts outside the surface are cut off, and if
    // nothing remains the call succeeds without requesting a paint.
    RECT area = intersect(rect ? *rect : clientRect(), clientRect());
    if (isEmpty(area)) return TRUE;
    updateArea = updatePending ? unite(updateArea, area) : area;
    updatePending = true;
    // One request to erase holds for the whole united area, even if later calls pass FALSE.
    updateErase = updateErase || erase;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // Calls the procedure directly, ahead of anything in the queue, and does nothing when no
    // update is pending.
    if (updatePending && window == mainWin) window->procedure(window, WM_PAINT, 0, 0);
    return TRUE;
}

void platformPaintPending() {
    if (updatePending && IsWindow(mainWin)) mainWin->procedure(mainWin, WM_PAINT, 0, 0);
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!IsWindow(window) || paint == nullptr) return nullptr;
    RECT area = updatePending ? updateArea : RECT{0, 0, 0, 0};
    paint->fErase = updateErase ? TRUE : FALSE;
    paint->rcPaint = area;
    if (updatePending && updateErase) fillSurface(area, 0, 0, 0);  // the class brush is black
    // Consumed before the handler draws, so an InvalidateRect made during painting starts a new
    // update instead of being lost.
    updatePending = updateErase = false;
    // Must precede markSurfaceChanged, which would otherwise report the area before anything is
    // drawn. It stays set until EndPaint, so each successful BeginPaint needs one.
    painting = true;
    markSurfaceChanged(area);
    paint->hdc = newWindowDC(window, area);
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    deleteWindowDC(paint->hdc);
    painting = false;
    flushSurfaceChanges();
    return TRUE;
}

HDC GetDC(HWND window) {
    if (!IsWindow(window)) return nullptr;
    return newWindowDC(window, clientRect());
}

int ReleaseDC(HWND, HDC dc) {
    if (dc == nullptr) return 0;
    deleteWindowDC(dc);
    return 1;
}

// After a modal window closes, the area it covered is painted again, as on the device.
void repaintAfterModal() {
    if (IsWindow(mainWin)) InvalidateRect(mainWin, nullptr, TRUE);
}
