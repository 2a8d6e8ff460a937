// A host for tests and headless runs: user input and the answers to every modal window come
// from a script; everything shown is recorded with a copy of the screen at that moment.
// Sleep advances a virtual clock, so nothing really waits.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/host.h"

struct ScriptStep {
    enum Kind {
        Command, StylusDown, StylusUp, Close, Action, DialogAnswer, MessageBoxAnswer, PopupAnswer, FileAnswer,
        ProgressCancel
    };
    Kind kind;
    UINT value = 0;  // command, button, chosen pop-up item, file filter index
    POINT at = {0, 0};
    std::wstring fileName = {};  // empty: the file dialog is cancelled
    std::function<void()> action = {};
};

struct Recorded {
    enum Kind {
        MessageBox, Dialog, Popup, FileDialog, Cursor, Sleep, MenuBarCreated, MenuBarShown, MenuBarHidden,
        WindowShown, WindowHidden, FullScreen, WindowMoved, Progress, ProgressEnded
    };
    Kind kind;
    std::wstring text;     // message box text, dialog text, pop-up items joined by '|', progress text
    std::wstring caption;  // message box or dialog caption; the name a file dialog suggested
    POINT position = {0, 0};  // pop-up position
    UINT value = 0;        // cursor shape, sleep milliseconds, full-screen flags, file dialog kind, percent
    RECT rect = {0, 0, 0, 0};  // window moves
    uint64_t time = 0;     // the virtual clock, in milliseconds
    std::vector<uint8_t> screen;  // the 240 x 320 surface when it happened
};

class ScriptedHost : public Host {
public:
    // Input, delivered in order whenever the program waits for input.
    ScriptedHost& command(UINT id);
    ScriptedHost& tap(int x, int y);  // stylus down, then up, at the same point
    ScriptedHost& stylusDown(int x, int y);
    ScriptedHost& stylusUp(int x, int y);
    ScriptedHost& closeRequest();  // WM_CLOSE posted to the window
    ScriptedHost& then(std::function<void()> action);  // runs in place of an input

    // Answers for the modal windows, consumed in order by the next modal window.
    ScriptedHost& answerDialog(int button = IDOK);
    ScriptedHost& answerMessageBox(int button = IDOK);
    ScriptedHost& choosePopup(UINT id);
    ScriptedHost& dismissPopup();
    ScriptedHost& chooseFile(const std::wstring& name, DWORD filterIndex = 1);
    ScriptedHost& cancelFile();
    // The progress window's Cancel, pressed at the next progress report. Reports without one
    // go on; the virtual clock never reaches the half second, so every report counts as shown.
    ScriptedHost& cancelProgress();

    std::vector<Recorded> events;
    std::vector<std::string> problems;  // answers that did not match what the program asked
    uint64_t clock = 0;
    bool menuBarVisible = false;
    bool windowVisible = false;
    std::wstring title;  // the window's caption, as last set by SetWindowTextW (empty until then)
    CursorShape cursor = CursorShape::None;
    MenuBarInfo menuBar;  // as created; its drop-downs are live menus
    int surfaceUpdates = 0;

    // The events of one kind, in order.
    std::vector<Recorded> eventsOf(Recorded::Kind kind) const;

    bool waitForInput() override;
    void surfaceChanged(const RECT& area) override;
    int messageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
    int dialog(const DialogTemplate& dialog) override;
    UINT popupMenu(const Menu& menu, POINT position, RECT exclude) override;
    bool fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters, std::wstring& chosen,
                    DWORD& filterIndex) override;
    bool progress(const std::wstring& text, int percent) override;
    bool progressEnded() override;
    void cursorChanged(CursorShape shape) override;
    void sleep(DWORD milliseconds) override;
    void menuBarCreated(const MenuBarInfo& info) override;
    void menuBarShown(bool shown) override;
    void menuChanged(const Menu& menu) override;
    void windowShown(bool shown) override;
    void fullScreen(DWORD state) override;
    void windowMoved(const RECT& rect) override;
    void titleChanged(const std::wstring& title) override;

private:
    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    bool progressShown_ = false;  // a report came since the last progressEnded

    ScriptedHost& add(ScriptStep step);
    Recorded& record(Recorded::Kind kind);
    // The next step when it is an answer of `kind`; otherwise null, and the mismatch is noted.
    const ScriptStep* takeAnswer(ScriptStep::Kind kind, const char* what);
};

// Menu items as "text" entries joined by '|' (separators as "-", grayed items with a "~").
std::wstring describeMenu(const Menu& menu);
