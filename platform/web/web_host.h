// The browser host: the engine compiled to WebAssembly under a web page. The page's canvas shows
// the surface, its pointer events are the stylus, and its HTML menus and <dialog>s show the
// menu bar, pop-up menus, dialogs, message boxes and file dialogs. Every call that waits for the
// user (input, a dialog, a chooser, a pause) suspends the engine until the page's event comes.
#pragma once
#include <string>
#include <utility>
#include <vector>
#include "platform/host.h"

class WebHost : public Host {
public:
    // `openAccept`: what the page's file chooser offers for Open (extensions and MIME types,
    // ',' between, as an <input>'s accept attribute takes them).
    explicit WebHost(std::string openAccept) : openAccept_(std::move(openAccept)) {}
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
    std::string openAccept_;
    std::vector<const Menu*> dropDowns_;  // the menu bar's drop-down menus, in button order
    std::vector<uint8_t> rgba_;           // the surface as the canvas takes it

    // Posts what the page has queued to the window; true when anything reached the program.
    bool takePageInput();
    void sendDropDowns();
};

// Tells the page that the program has ended (after Exit).
void webProgramEnded();
