// The desktop host: one resizable Qt window showing the 240 x 320 surface at the largest whole
// scale that fits, with the menu bar below it. Mouse presses become stylus messages in client
// coordinates; the usual keys post the commands of the menus and buttons; dropped files go to
// the program as WM_DROPFILES.
#pragma once
#include <map>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QString>
#include <QUrl>
#include "platform/host.h"

class QMenu;
class QProgressDialog;
class QShortcut;
class QToolButton;
class QWidget;
class HandOverListener;
class SurfaceView;

class QtHost : public Host {
public:
    // The first size shows the surface at `scale`; 0 chooses the largest whole scale that fits in
    // about 80 % of the screen's height.
    explicit QtHost(int scale = 0);
    ~QtHost() override;

    QWidget* window() const;
    SurfaceView* surfaceView() const { return surface_; }
    QWidget* menuBarWidget() const { return menuBar_; }
    // The menu-bar buttons in order: three drop-downs, then the image buttons.
    const std::vector<QToolButton*>& menuBarButtons() const { return buttons_; }
    int scale() const { return scale_; }
    // "Zoom in (Ctrl++)": what an image button posting `command` does, and its key.
    static QString toolTipOf(UINT command);

    // Posts a message to the program's window and wakes the message loop.
    void post(UINT message, WPARAM wParam, LPARAM lParam);
    // Listens for photos handed over by a second start; the program's start calls it as soon as
    // it holds the instance lock, else the window's first showing does. False when it cannot.
    bool listenForHandOver();
    bool listensForHandOver() const;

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
    QWidget* top_ = nullptr;
    SurfaceView* surface_ = nullptr;
    QWidget* menuBar_ = nullptr;
    std::vector<QToolButton*> buttons_;
    std::vector<std::pair<QMenu*, const Menu*>> dropDowns_;
    QShortcut* escape_ = nullptr;  // leaves full-screen view; enabled only there
    int scale_ = 2;
    bool inputPosted_ = false;
    bool idle_ = false;  // inside waitForInput: no command, dialog, pop-up or animation runs
    HandOverListener* handOver_ = nullptr;
    std::vector<std::wstring> handedOver_;  // photos waiting for the program to be idle
    bool waitCursor_ = false;
    QProgressDialog* progress_ = nullptr;  // once long work has reported for half a second
    QElapsedTimer progressClock_;          // since the work's first report
    bool sized_ = false;
    bool fullScreen_ = false;
    // The window as it was before full-screen view: maximised or not, and where it stood.
    bool wasMaximized_ = false;
    QRect normalGeometry_;

    void leaveFullScreenView();
    bool backToNormalView() const;

    void addKeys();
    void leaveFullScreenByKey();
    void dropFiles(const QList<QUrl>& urls);
    void takeHandOver(const QByteArray& photo);
    void openHandedOver();
    void comeToFront();
    void refreshDropDowns();
    // Opens drop-down `index` (counted round) as a click on its button would, from the keyboard.
    void openDropDownLater(int index);
    void openDropDown(int index);
};

// Builds a Qt menu from a program menu; each action carries its command in data().
void fillQtMenu(QMenu* target, const Menu& source);
