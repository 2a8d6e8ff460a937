#include "platform/qt/qt_host.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QMimeData>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "core/commands.h"
#include "platform/qt/hand_over.h"
#include "platform/qt/surface_view.h"
#include "platform/text.h"

namespace {

// The window's keys post the program's commands (core/commands.h), as its menus and buttons
// would; closing the window is the File menu's Exit too.
struct DesktopKey {
    UINT command;
    const char* name;  // for the image buttons' tooltips
    std::vector<QKeySequence> keys;  // the first is the one a tooltip names
};

const std::vector<DesktopKey>& desktopKeys() {
    static const std::vector<DesktopKey> keys = {
        {ID_OPEN, "Open", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {ID_SAVE, "Save", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {ID_SAVE_FULL_SIZE, "Save full size", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}},
        {ID_FULL_SCREEN, "Full screen", {QKeySequence(Qt::Key_F11)}},
        {ID_ZOOM_OUT, "Zoom out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
        {ID_ZOOM_IN, "Zoom in", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}},
        {ID_TURN_BACKWARD, "Turn backward", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)}},
        {ID_TURN_FORWARD, "Turn forward", {QKeySequence(Qt::CTRL | Qt::Key_R)}},
        {ID_EXIT, "Exit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
    };
    return keys;
}

const DesktopKey* desktopKeyOf(UINT command) {
    for (const DesktopKey& key : desktopKeys())
        if (key.command == command) return &key;
    return nullptr;
}

// The label as shown, with its mnemonic (Alt and the letter open the drop-down): the letter
// after '&' in its text, else its first letter.
QString withMnemonic(const QString& label) {
    if (label.contains(u'&') || label.isEmpty()) return label;
    return u'&' + label;
}

// The drop-down menus' own keys: Left and Right close the menu and open its neighbour.
class DropDownKeys : public QObject {
public:
    DropDownKeys(QObject* parent, std::function<void(int step)> move) : QObject(parent), move_(std::move(move)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
        auto* menu = static_cast<QMenu*>(watched);
        QAction* active = menu->activeAction();
        if (key == Qt::Key_Right && active != nullptr && active->menu() != nullptr) return false;  // its sub-menu
        menu->close();
        move_(key == Qt::Key_Right ? 1 : -1);
        return true;
    }

private:
    std::function<void(int)> move_;
};

// A drop-down's button opens its menu (through openDropDown) when its Alt key is pressed.
class MnemonicOpens : public QObject {
public:
    MnemonicOpens(QObject* parent, std::function<void()> open) : QObject(parent), open_(std::move(open)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        open_();
        return true;
    }

private:
    std::function<void()> open_;
};

// What a title bar needs besides the caption: the window's icon and up to three buttons.
constexpr int TITLE_BAR_ROOM = 4 * 32;

// The width a title bar needs to show `caption` whole (title bars often use a bold font).
int captionWidth(const QString& caption) {
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + TITLE_BAR_ROOM;
}

constexpr int BUTTON_IMAGE_SIZE = 16;
constexpr int PROGRESS_DELAY_MS = 500;  // quicker work shows no progress window
constexpr int SETTLING_LIMIT_MS = 1000;  // the longest a window manager is waited for
constexpr double FIRST_SIZE_SCREEN_SHARE = 0.8;  // of the screen's height, for the first size

QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// File names travel as their bytes: Qt's names are encoded back the way the system gave them.
std::wstring wideFileName(const QString& name) { return fromUtf8(QFile::encodeName(name).toStdString()); }
QString qtFileName(const std::wstring& name) { return QFile::decodeName(QByteArray::fromStdString(toUtf8(name))); }

// The main window: closing it asks the program to exit instead of closing at once; files
// dropped on it are handed over.
class MainFrame : public QWidget {
public:
    MainFrame(std::function<void()> onClose, std::function<void(const QList<QUrl>&)> onDrop)
        : onClose_(std::move(onClose)), onDrop_(std::move(onDrop)) {
        setAcceptDrops(true);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        onClose_();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        event->acceptProposedAction();
        onDrop_(event->mimeData()->urls());
    }

private:
    std::function<void()> onClose_;
    std::function<void(const QList<QUrl>&)> onDrop_;
};

// Qt name filters from the program's (label, patterns) pairs. The list shows the label alone;
// each pattern is also spelled to match any letter case, for file choosers that compare
// exactly. The patterns as written come first: Qt gives a name typed in a save dialog the
// extension of the selected filter's first pattern.
QString anyLetterCase(const QString& pattern) {
    QString spelled;
    for (QChar c : pattern)
        spelled += c.toLower() != c.toUpper() ? QStringLiteral("[%1%2]").arg(c.toLower(), c.toUpper()) : QString(c);
    return spelled;
}

QStringList qtNameFilters(const std::vector<std::wstring>& filters) {
    QStringList list;
    for (size_t i = 0; i + 1 < filters.size(); i += 2) {
        QStringList patterns = fromWide(filters[i + 1]).split(u';', Qt::SkipEmptyParts);
        QStringList spelled;
        for (const QString& pattern : patterns) spelled << anyLetterCase(pattern);
        list << fromWide(filters[i]) + QStringLiteral(" (") + (patterns + spelled).join(u' ') + u')';
    }
    return list;
}

// The dialogs open where the user last chose a file, remembered across runs; the first time in
// the Pictures folder, or home when there is none.
QSettings fileDialogSettings() { return QSettings(QStringLiteral("Zenvari"), QStringLiteral("Zenvari")); }
const QString LAST_FOLDER_KEY = QStringLiteral("fileDialogs/lastFolder");

QString fileDialogFolder() {
    QString last = fileDialogSettings().value(LAST_FOLDER_KEY).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

QImage bitmapImage(HBITMAP bitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    int width = 0, height = 0;
    while (GetPixel(dc, width, 0) != CLR_INVALID) ++width;
    while (GetPixel(dc, 0, height) != CLR_INVALID) ++height;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    DeleteDC(dc);
    return image;
}

// A pop-up menu chooses by mouse only with a release that follows a press on the menu itself:
// the release of the tap that opened the menu is dropped, even when the pointer slid onto an
// item while the button was down.
class OwnClicksOnly : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) pressedOnMenu_ = true;
        return event->type() == QEvent::MouseButtonRelease && !pressedOnMenu_;
    }

private:
    bool pressedOnMenu_ = false;
};

// Watches the window's own state and geometry changes while it leaves full-screen view.
class WindowSettling : public QObject {
public:
    WindowSettling(std::function<bool()> settled, QEventLoop& loop) : settled_(std::move(settled)), loop_(loop) {}
    bool eventFilter(QObject*, QEvent* event) override {
        QEvent::Type type = event->type();
        bool watched = type == QEvent::WindowStateChange || type == QEvent::Resize || type == QEvent::Move;
        if (watched && settled_()) loop_.quit();
        return false;
    }

private:
    std::function<bool()> settled_;
    QEventLoop& loop_;
};

// The first size: the largest whole scale whose surface fits in about 80 % of the screen's
// height (and its width), at least 1.
int chooseScale(int requested) {
    if (requested > 0) return requested;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 2;
    QSize room = screen->availableSize();
    int byHeight = static_cast<int>(room.height() * FIRST_SIZE_SCREEN_SHARE) / SURFACE_HEIGHT;
    return std::max(1, std::min(byHeight, room.width() / SURFACE_WIDTH));
}

}  // namespace

void fillQtMenu(QMenu* target, const Menu& source) {
    target->clear();
    for (const MenuItem& item : source.items) {
        if (item.flags & MF_SEPARATOR) {
            target->addSeparator();
        } else if (item.popup != nullptr) {
            fillQtMenu(target->addMenu(fromWide(item.text)), *item.popup);
        } else {
            // The item shows the window's key for its command after a tab, in the menu's key
            // column. Only shown: a shortcut of the item's own would make the window's ambiguous.
            QString text = fromWide(item.text);
            if (const DesktopKey* key = desktopKeyOf(item.id))
                text += u'\t' + key->keys.front().toString(QKeySequence::NativeText);
            QAction* action = target->addAction(text);
            action->setData(item.id);
            action->setEnabled(!(item.flags & MF_GRAYED));
        }
    }
}

QtHost::QtHost(int scale) : scale_(chooseScale(scale)) {
    auto post = [this](UINT message, WPARAM wParam, LPARAM lParam) { this->post(message, wParam, lParam); };
    top_ = new MainFrame([post] { post(WM_COMMAND, ID_EXIT, 0); },
                         [this](const QList<QUrl>& urls) { dropFiles(urls); });
    top_->setWindowTitle(QStringLiteral("Zenvari"));
    QIcon icon(QStringLiteral(":/icons/zenvari-128.png"));
    icon.addFile(QStringLiteral(":/icons/zenvari-48.png"));
    top_->setWindowIcon(icon);
    auto stylus = [post](UINT message, int x, int y) {
        x = std::clamp(x, 0, SURFACE_WIDTH - 1);
        y = std::clamp(y, 0, SURFACE_HEIGHT - 1);
        post(message, message == WM_LBUTTONDOWN ? 1 : 0, MAKELPARAM(x, y));
    };
    surface_ = new SurfaceView(scale_, stylus);
    handOver_ = new HandOverListener([this](const QByteArray& photo) { takeHandOver(photo); });
    menuBar_ = new QWidget;
    menuBar_->setAutoFillBackground(true);
    menuBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    menuBar_->hide();
    auto* layout = new QVBoxLayout(top_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(surface_, 1);
    layout->addWidget(menuBar_);
    addKeys();
}

void QtHost::addKeys() {
    for (const DesktopKey& key : desktopKeys()) {
        UINT command = key.command;
        for (const QKeySequence& sequence : key.keys) {
            auto* shortcut = new QShortcut(sequence, top_);
            QObject::connect(shortcut, &QShortcut::activated, [this, command] {
                if (command == ID_FULL_SCREEN && fullScreen_) leaveFullScreenByKey();
                else post(WM_COMMAND, command, 0);
            });
        }
    }
    auto* firstMenu = new QShortcut(QKeySequence(Qt::Key_F10), top_);
    QObject::connect(firstMenu, &QShortcut::activated, [this] { openDropDownLater(0); });
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), top_);
    escape_->setEnabled(false);
    QObject::connect(escape_, &QShortcut::activated, [this] { leaveFullScreenByKey(); });
}

void QtHost::leaveFullScreenByKey() {
    HWND window = platformMainWindow();
    LeaveFullScreenProc leave = leaveFullScreenProc();
    if (leave == nullptr || !IsWindow(window)) return;
    leave(window);
    inputPosted_ = true;  // the message loop looks again: the program may have asked for a paint
}

void QtHost::dropFiles(const QList<QUrl>& urls) {
    std::vector<std::wstring> names;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) names.push_back(wideFileName(url.toLocalFile()));
    if (platformDropFiles(names)) inputPosted_ = true;
}

// A second start handed a photo over: the window comes to the front at once; the photo opens
// as Open would, but only once the program is idle, never inside a dialog, a pop-up or an
// animation.
void QtHost::takeHandOver(const QByteArray& photo) {
    comeToFront();
    if (photo.isEmpty()) return;
    handedOver_.push_back(wideFileName(QFile::decodeName(photo)));
    if (idle_) openHandedOver();
}

void QtHost::openHandedOver() {
    for (const std::wstring& name : handedOver_)
        if (platformDropFiles({name})) inputPosted_ = true;
    handedOver_.clear();
}

void QtHost::comeToFront() {
    if (top_->isMinimized()) top_->setWindowState(top_->windowState() & ~Qt::WindowMinimized);
    top_->raise();
    top_->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget()) modal->raise();
}

bool QtHost::listenForHandOver() { return handOver_->listen(); }
bool QtHost::listensForHandOver() const { return handOver_->isListening(); }

QtHost::~QtHost() {
    if (waitCursor_) QApplication::restoreOverrideCursor();
    delete progress_;
    delete handOver_;
    delete top_;
}

QWidget* QtHost::window() const { return top_; }

void QtHost::post(UINT message, WPARAM wParam, LPARAM lParam) {
    if (PostMessageW(platformMainWindow(), message, wParam, lParam)) inputPosted_ = true;
}

bool QtHost::waitForInput() {
    inputPosted_ = false;
    idle_ = true;
    openHandedOver();
    while (!inputPosted_) {
        if (!IsWindow(platformMainWindow())) break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    idle_ = false;
    return inputPosted_;
}

void QtHost::surfaceChanged(const RECT&) {
    // Shown at once: a running command (start screens, an animation) draws frame by frame.
    if (surface_->isVisible()) surface_->repaint();
}

int QtHost::messageBox(const std::wstring& text, const std::wstring& caption, UINT) {
    QMessageBox box(QMessageBox::NoIcon, fromWide(caption), fromWide(text), QMessageBox::Ok, top_);
    box.setWindowModality(Qt::ApplicationModal);
    // A message box sizes itself to its layout: a strut across it keeps the caption whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
    return IDOK;
}

int QtHost::dialog(const DialogTemplate& dialog) {
    QDialog box(top_);
    box.setWindowTitle(fromWide(dialog.caption));
    box.setMinimumWidth(captionWidth(box.windowTitle()));
    box.setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(fromWide(dialog.text));
    QFont font = text->font();
    font.setPointSize(dialog.fontSize + 2);  // the pocket screen was read close up; a desktop is not
    text->setFont(font);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    return box.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

UINT QtHost::popupMenu(const Menu& menu, POINT position, RECT) {
    // The program's screen is the device's: back to the client position through the window's
    // origin, then to where that point of the picture is on the desktop.
    POINT origin = windowScreenOrigin();
    QPoint client(position.x - origin.x, position.y - origin.y);
    QMenu popup(top_);
    fillQtMenu(&popup, menu);
    // The tap that opened the menu is the menu's: its release, whether still to come or already
    // queued for the window (a quick click), chooses nothing and taps nothing. The user chooses
    // with another click or the keyboard.
    OwnClicksOnly ownClicks;
    popup.installEventFilter(&ownClicks);
    PeekMessageW(nullptr, platformMainWindow(), WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE);
    QAction* chosen = popup.exec(surface_->mapToGlobal(surface_->toWidget(client)));
    return chosen ? chosen->data().toUInt() : 0;
}

bool QtHost::fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters, std::wstring& chosen,
                        DWORD& filterIndex) {
    QStringList nameFilters = qtNameFilters(filters);
    QFileDialog box(top_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setNameFilters(nameFilters);
    // A save dialog asks before it replaces a file, the opened picture too.
    box.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    box.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    box.setWindowTitle(kind == FileDialogKind::Open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    box.setDirectory(fileDialogFolder());
    if (!chosen.empty()) box.selectFile(qtFileName(chosen));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    QString selected = box.selectedFiles().first();
    fileDialogSettings().setValue(LAST_FOLDER_KEY, QFileInfo(selected).absolutePath());
    chosen = wideFileName(selected);
    filterIndex = static_cast<DWORD>(std::max<qsizetype>(0, nameFilters.indexOf(box.selectedNameFilter())) + 1);
    return true;
}

bool QtHost::progress(const std::wstring& text, int percent) {
    if (!progressClock_.isValid()) progressClock_.start();  // the half second counts from the first report
    if (progress_ == nullptr && progressClock_.elapsed() >= PROGRESS_DELAY_MS) {
        progress_ = new QProgressDialog(fromWide(text), QStringLiteral("Cancel"), 0, 100, top_);
        progress_->setWindowTitle(QStringLiteral("Zenvari"));
        progress_->setWindowModality(Qt::ApplicationModal);
        progress_->setAutoClose(false);
        progress_->setAutoReset(false);
        progress_->setMinimumDuration(0);
        progress_->show();
    }
    if (progress_ == nullptr) return true;
    progress_->setLabelText(fromWide(text));
    progress_->setValue(std::clamp(percent, 0, 100));
    QCoreApplication::processEvents();  // draws the window and takes a click on Cancel
    return !progress_->wasCanceled();
}

bool QtHost::progressEnded() {
    progressClock_.invalidate();
    if (progress_ == nullptr) return false;
    delete progress_;
    progress_ = nullptr;
    return true;
}

void QtHost::cursorChanged(CursorShape shape) {
    bool wait = shape == CursorShape::Wait;
    if (wait && !waitCursor_) QApplication::setOverrideCursor(Qt::BusyCursor);
    if (!wait && waitCursor_) QApplication::restoreOverrideCursor();
    waitCursor_ = wait;
}

void QtHost::sleep(DWORD milliseconds) {
    // The window stays painted, but no input is handled, as on the device.
    QEventLoop pause;
    QTimer::singleShot(static_cast<int>(milliseconds), &pause, &QEventLoop::quit);
    pause.exec(QEventLoop::ExcludeUserInputEvents);
}

void QtHost::menuBarCreated(const MenuBarInfo& info) {
    QPalette palette = menuBar_->palette();
    palette.setColor(QPalette::Window, QColor(GetRValue(info.background), GetGValue(info.background),
                                              GetBValue(info.background)));
    menuBar_->setPalette(palette);
    auto* row = new QHBoxLayout(menuBar_);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    QImage strip = info.strip ? bitmapImage(info.strip) : QImage();
    for (const MenuBarButton& source : info.buttons) {
        auto* button = new QToolButton(menuBar_);
        button->setAutoRaise(true);
        UINT command = source.command;
        if (source.dropDown != nullptr) {
            int index = int(dropDowns_.size());
            button->setText(withMnemonic(fromWide(source.label)));
            button->installEventFilter(new MnemonicOpens(button, [this, index] { openDropDownLater(index); }));
            auto* menu = new QMenu(button);
            menu->installEventFilter(new DropDownKeys(menu, [this, index](int step) { openDropDownLater(index + step); }));
            fillQtMenu(menu, *source.dropDown);
            QObject::connect(menu, &QMenu::triggered,
                             [this](QAction* action) { post(WM_COMMAND, action->data().toUInt(), 0); });
            dropDowns_.emplace_back(menu, source.dropDown);
            button->setMenu(menu);
            button->setPopupMode(QToolButton::InstantPopup);
        } else {
            button->setToolTip(toolTipOf(command));
            QImage icon = strip.copy(source.image * BUTTON_IMAGE_SIZE, 0, BUTTON_IMAGE_SIZE, BUTTON_IMAGE_SIZE);
            button->setIcon(QIcon(QPixmap::fromImage(icon.scaled(icon.size() * scale_))));
            button->setIconSize(icon.size() * scale_);
            button->setProperty("command", command);
            QObject::connect(button, &QToolButton::clicked, [this, command] { post(WM_COMMAND, command, 0); });
        }
        row->addWidget(button);
        buttons_.push_back(button);
    }
    row->addStretch(1);
}

void QtHost::refreshDropDowns() {
    for (auto& [menu, source] : dropDowns_) fillQtMenu(menu, *source);
}

void QtHost::menuBarShown(bool shown) {
    menuBar_->setVisible(shown && !fullScreen_);
}

QString QtHost::toolTipOf(UINT command) {
    const DesktopKey* key = desktopKeyOf(command);
    if (key == nullptr) return {};
    return QStringLiteral("%1 (%2)").arg(QLatin1String(key->name), key->keys.front().toString(QKeySequence::NativeText));
}

void QtHost::openDropDownLater(int index) {
    // Opened from the event loop, not inside the key's handling: the menu runs modally, and a
    // menu left with Left or Right has closed first.
    int count = int(dropDowns_.size());
    if (count == 0) return;
    index = (index % count + count) % count;
    QTimer::singleShot(0, menuBar_, [this, index] { openDropDown(index); });
}

void QtHost::openDropDown(int index) {
    if (!menuBar_->isVisible() || QApplication::activePopupWidget() != nullptr) return;
    QMenu* menu = dropDowns_[size_t(index)].first;
    // Opened by key, a menu marks its first item that can be chosen, as menu bars do.
    QTimer::singleShot(0, menu, [menu] {
        for (QAction* action : menu->actions())
            if (action->isEnabled() && !action->isSeparator()) {
                menu->setActiveAction(action);
                return;
            }
    });
    buttons_[size_t(index)]->showMenu();
}

void QtHost::menuChanged(const Menu&) { refreshDropDowns(); }

void QtHost::titleChanged(const std::wstring& title) { top_->setWindowTitle(fromWide(title)); }

void QtHost::windowShown(bool shown) {
    if (shown && !sized_) {
        // The first size holds the surface at the chosen scale and the menu bar, shown or not yet.
        sized_ = true;
        // The window exists, so this copy holds the instance lock: a second start finds it here
        // (already, when the program's start listened before making the window).
        handOver_->listen();
        int menuHeight = menuBar_->layout() ? menuBar_->sizeHint().height() : 0;
        top_->resize(surface_->sizeHint() + QSize(0, menuHeight));
    }
    top_->setVisible(shown);
}

void QtHost::fullScreen(DWORD state) {
    if (state & SHFS_HIDETASKBAR) {
        if (!fullScreen_) {
            wasMaximized_ = top_->isMaximized();
            normalGeometry_ = top_->geometry();
        }
        fullScreen_ = true;
        surface_->setMinimumSize(0, 0);  // a screen smaller than the frame still shows all of it
        menuBar_->hide();
        top_->showFullScreen();
    } else if ((state & SHFS_SHOWTASKBAR) && fullScreen_) {
        fullScreen_ = false;
        surface_->setMinimumSize(SURFACE_WIDTH, SURFACE_HEIGHT);
        leaveFullScreenView();
    }
    escape_->setEnabled(fullScreen_);
}

void QtHost::leaveFullScreenView() {
    if (wasMaximized_) top_->showMaximized();
    else top_->showNormal();
    // The window manager puts the window back in its own time. What follows may be a pop-up for
    // the tap that left full screen, placed through the window's position: input is held back
    // until the window reports its earlier state, with a limit for a manager that never does.
    if (backToNormalView()) return;
    QEventLoop settle;
    WindowSettling watch([this] { return backToNormalView(); }, settle);
    top_->installEventFilter(&watch);
    QTimer::singleShot(SETTLING_LIMIT_MS, &settle, &QEventLoop::quit);
    settle.exec(QEventLoop::ExcludeUserInputEvents);
    top_->removeEventFilter(&watch);
}

// Back as it was: out of full screen, maximised again where it was maximised (at the same
// place), otherwise at its own size (the window manager may choose another place for it).
bool QtHost::backToNormalView() const {
    if (top_->isFullScreen() || top_->isMaximized() != wasMaximized_) return false;
    return wasMaximized_ ? top_->geometry() == normalGeometry_ : top_->size() == normalGeometry_.size();
}

void QtHost::windowMoved(const RECT&) {
    // The device window is moved to the screen's corner for full-screen view; the desktop window
    // keeps its place, and full-screen view is the window manager's.
}
