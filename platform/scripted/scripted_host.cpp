/*
 * Plays a prepared script in place of a user and records what the program asks of its host. The
 * builder methods append steps, and one position, next_, moves through them: waitForInput() turns
 * input steps into messages or runs actions, while the dialog, menu and file methods take the
 * answers. Steps must therefore stand in the order in which the program will ask for them. A
 * mismatch is noted in `problems` and the run goes on with a default.
 */
#include "platform/scripted/scripted_host.h"
#include "platform/text.h"

ScriptedHost& ScriptedHost::add(ScriptStep step) {
    steps_.push_back(std::move(step));
    return *this;
}

ScriptedHost& ScriptedHost::command(UINT id) { return add({ScriptStep::Command, id}); }
ScriptedHost& ScriptedHost::stylusDown(int x, int y) { return add({ScriptStep::StylusDown, 0, {x, y}}); }
ScriptedHost& ScriptedHost::stylusUp(int x, int y) { return add({ScriptStep::StylusUp, 0, {x, y}}); }
// Two steps, so the program has to wait for input twice before the tap is complete.
ScriptedHost& ScriptedHost::tap(int x, int y) { return stylusDown(x, y).stylusUp(x, y); }
ScriptedHost& ScriptedHost::closeRequest() { return add({ScriptStep::Close}); }
ScriptedHost& ScriptedHost::then(std::function<void()> action) {
    return add({ScriptStep::Action, 0, {0, 0}, L"", std::move(action)});
}
ScriptedHost& ScriptedHost::answerDialog(int button) {
    return add({ScriptStep::DialogAnswer, static_cast<UINT>(button)});
}
ScriptedHost& ScriptedHost::answerMessageBox(int button) {
    return add({ScriptStep::MessageBoxAnswer, static_cast<UINT>(button)});
}
ScriptedHost& ScriptedHost::choosePopup(UINT id) { return add({ScriptStep::PopupAnswer, id}); }
// 0 stands for no command, which popupMenu() also returns when no answer was scripted.
ScriptedHost& ScriptedHost::dismissPopup() { return add({ScriptStep::PopupAnswer, 0}); }
// The filter index travels in the step's `value`. An empty name means cancelled, which is all that
// cancelFile() relies on.
ScriptedHost& ScriptedHost::chooseFile(const std::wstring& name, DWORD filterIndex) {
    return add({ScriptStep::FileAnswer, filterIndex, {0, 0}, name});
}
ScriptedHost& ScriptedHost::cancelFile() { return add({ScriptStep::FileAnswer, 0}); }
ScriptedHost& ScriptedHost::cancelProgress() { return add({ScriptStep::ProgressCancel}); }

std::vector<Recorded> ScriptedHost::eventsOf(Recorded::Kind kind) const {
    std::vector<Recorded> found;
    for (const Recorded& event : events) {
        if (event.kind == kind) found.push_back(event);
    }
    return found;
}

// Stamps the event with the scripted clock and copies the whole surface, 240 x 320 x 3 = 230400
// bytes, so the picture at that moment can be examined later. Callers fill in the returned entry
// before recording another, since a growing list could move it.
Recorded& ScriptedHost::record(Recorded::Kind kind) {
    Recorded event;
    event.kind = kind;
    event.time = clock;
    const uint8_t* screen = surfacePixels();
    event.screen.assign(screen, screen + SURFACE_WIDTH * SURFACE_HEIGHT * 3);
    events.push_back(std::move(event));
    return events.back();
}

// Takes the next step only if it is of the wanted kind. Otherwise the step stays where it is for a
// later request, and the caller falls back on its default.
const ScriptStep* ScriptedHost::takeAnswer(ScriptStep::Kind kind, const char* what) {
    if (next_ < steps_.size() && steps_[next_].kind == kind) return &steps_[next_++];
    problems.push_back(std::string("no scripted answer for a ") + what);
    return nullptr;
}

// Each call delivers one input step or action and returns true; false means that the script has
// run out. Answers met here are reported and skipped, and the search continues.
bool ScriptedHost::waitForInput() {
    HWND window = platformMainWindow();
    while (next_ < steps_.size()) {
        // The position moves on before the step runs, so an action that opens a message box finds
        // its answer in the step that follows.
        const ScriptStep& step = steps_[next_++];
        // x goes into the low word and y into the high one: (12, 34) becomes 0x0022000C.
        LPARAM where = MAKELPARAM(static_cast<unsigned>(step.at.x), static_cast<unsigned>(step.at.y));
        switch (step.kind) {
            case ScriptStep::Command: PostMessageW(window, WM_COMMAND, step.value, 0); return true;
            case ScriptStep::StylusDown: PostMessageW(window, WM_LBUTTONDOWN, 1, where); return true;
            case ScriptStep::StylusUp: PostMessageW(window, WM_LBUTTONUP, 0, where); return true;
            case ScriptStep::Close: PostMessageW(window, WM_CLOSE, 0, 0); return true;
            case ScriptStep::Action: step.action(); return true;
            default: problems.push_back("an answer was scripted where the program waited for input"); break;
        }
    }
    return false;
}

void ScriptedHost::surfaceChanged(const RECT&) { ++surfaceUpdates; }

int ScriptedHost::messageBox(const std::wstring& text, const std::wstring& caption, UINT) {
    Recorded& event = record(Recorded::MessageBox);
    event.text = text;
    event.caption = caption;
    const ScriptStep* answer = takeAnswer(ScriptStep::MessageBoxAnswer, "message box");
    // Without a scripted answer the box counts as confirmed, so the program can go on.
    return answer ? static_cast<int>(answer->value) : IDOK;
}

int ScriptedHost::dialog(const DialogTemplate& dialog) {
    Recorded& event = record(Recorded::Dialog);
    event.text = dialog.text;
    event.caption = dialog.caption;
    const ScriptStep* answer = takeAnswer(ScriptStep::DialogAnswer, "dialog");
    return answer ? static_cast<int>(answer->value) : IDOK;
}

UINT ScriptedHost::popupMenu(const Menu& menu, POINT position, RECT) {
    Recorded& event = record(Recorded::Popup);
    event.text = describeMenu(menu);
    event.position = position;
    const ScriptStep* answer = takeAnswer(ScriptStep::PopupAnswer, "pop-up menu");
    return answer ? answer->value : 0;
}

bool ScriptedHost::fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters, std::wstring& chosen,
                              DWORD& filterIndex) {
    Recorded& event = record(Recorded::FileDialog);
    event.value = kind == FileDialogKind::Open ? 0 : 1;
    for (const std::wstring& part : filters) event.text += (event.text.empty() ? L"" : L"|") + part;
    // `chosen` still holds the name the program proposed; it is recorded before an answer
    // overwrites it.
    event.caption = chosen;
    const ScriptStep* answer = takeAnswer(ScriptStep::FileAnswer, "file dialog");
    // On cancel, or without an answer, both output parameters keep their values.
    if (answer == nullptr || answer->fileName.empty()) return false;
    chosen = answer->fileName;
    filterIndex = answer->value;
    return true;
}

bool ScriptedHost::progress(const std::wstring& text, int percent) {
    Recorded& event = record(Recorded::Progress);
    event.text = text;
    event.value = static_cast<UINT>(percent);
    progressShown_ = true;
    // Looks at the step directly instead of calling takeAnswer(), because a report that nobody
    // cancels is normal and must not count as a problem.
    if (next_ < steps_.size() && steps_[next_].kind == ScriptStep::ProgressCancel) {
        ++next_;
        return false;
    }
    return true;
}

// Tells whether progress was reported since the last end, and resets that for the next piece of
// work.
bool ScriptedHost::progressEnded() {
    record(Recorded::ProgressEnded);
    bool shown = progressShown_;
    progressShown_ = false;
    return shown;
}

void ScriptedHost::cursorChanged(CursorShape shape) {
    cursor = shape;
    record(Recorded::Cursor).value = static_cast<UINT>(shape);
}

// No real time passes. The event carries the time before the pause: sleeping 500 at clock 1000
// records 1000 and leaves 1500.
void ScriptedHost::sleep(DWORD milliseconds) {
    record(Recorded::Sleep).value = milliseconds;
    clock += milliseconds;
}

void ScriptedHost::menuBarCreated(const MenuBarInfo& info) {
    menuBar = info;
    record(Recorded::MenuBarCreated);
}

void ScriptedHost::menuBarShown(bool shown) {
    menuBarVisible = shown;
    record(shown ? Recorded::MenuBarShown : Recorded::MenuBarHidden);
}

// Nothing to keep here: popupMenu() describes a menu as it stands when it opens, greyed items
// included.
void ScriptedHost::menuChanged(const Menu&) {}

void ScriptedHost::titleChanged(const std::wstring& title) { this->title = title; }

void ScriptedHost::windowShown(bool shown) {
    windowVisible = shown;
    record(shown ? Recorded::WindowShown : Recorded::WindowHidden);
}

void ScriptedHost::fullScreen(DWORD state) { record(Recorded::FullScreen).value = state; }

void ScriptedHost::windowMoved(const RECT& rect) { record(Recorded::WindowMoved).rect = rect; }

// Gives one level as text, with "-" for a separator and "~" before a greyed item, such as
// "Open|-|~Save". Items inside nested pop-ups are left out.
std::wstring describeMenu(const Menu& menu) {
    std::wstring text;
    for (const MenuItem& item : menu.items) {
        if (!text.empty()) text += L"|";
        if (item.flags & MF_SEPARATOR) {
            text += L"-";
            continue;
        }
        if (item.flags & MF_GRAYED) text += L"~";
        text += item.text;
    }
    return text;
}
