#include "platform/qt/qt_host.h"
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "platform/qt/surface_view.h"

namespace {

constexpr UINT EXIT_COMMAND = 40004;  // closing the window is the File menu's Exit
constexpr int BUTTON_IMAGE_SIZE = 16;

QString fromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// The main window: closing it asks the program to exit instead of closing at once.
class MainFrame : public QWidget {
public:
    explicit MainFrame(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        onClose_();
    }

private:
    std::function<void()> onClose_;
};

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

int chooseScale(int requested) {
    if (requested > 0) return requested;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return 2;
    QSize room = screen->availableSize();
    return room.height() >= SURFACE_HEIGHT * 2 + 80 && room.width() >= SURFACE_WIDTH * 2 ? 2 : 1;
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
            QAction* action = target->addAction(fromWide(item.text));
            action->setData(item.id);
            action->setEnabled(!(item.flags & MF_GRAYED));
        }
    }
}

QtHost::QtHost(int scale) : scale_(chooseScale(scale)) {
    auto post = [this](UINT message, WPARAM wParam, LPARAM lParam) { this->post(message, wParam, lParam); };
    top_ = new MainFrame([post] { post(WM_COMMAND, EXIT_COMMAND, 0); });
    top_->setWindowTitle(QStringLiteral("Zenvari"));
    auto stylus = [post](UINT message, int x, int y) {
        x = std::clamp(x, 0, SURFACE_WIDTH - 1);
        y = std::clamp(y, 0, SURFACE_HEIGHT - 1);
        post(message, message == WM_LBUTTONDOWN ? 1 : 0, MAKELPARAM(x, y));
    };
    surface_ = new SurfaceView(scale_, stylus);
    menuBar_ = new QWidget;
    menuBar_->setAutoFillBackground(true);
    menuBar_->hide();
    auto* layout = new QVBoxLayout(top_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(surface_, 1);
    layout->addWidget(menuBar_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), top_);
    QObject::connect(quit, &QShortcut::activated, [post] { post(WM_COMMAND, EXIT_COMMAND, 0); });
}

QtHost::~QtHost() {
    if (waitCursor_) QApplication::restoreOverrideCursor();
    delete top_;
}

QWidget* QtHost::window() const { return top_; }

void QtHost::post(UINT message, WPARAM wParam, LPARAM lParam) {
    if (PostMessageW(platformMainWindow(), message, wParam, lParam)) inputPosted_ = true;
}

bool QtHost::waitForInput() {
    inputPosted_ = false;
    while (!inputPosted_) {
        if (!IsWindow(platformMainWindow())) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void QtHost::surfaceChanged(const RECT&) {
    // Shown at once: a running command (start screens, an animation) draws frame by frame.
    if (surface_->isVisible()) surface_->repaint();
}

int QtHost::messageBox(const std::wstring& text, const std::wstring& caption, UINT) {
    QMessageBox box(QMessageBox::NoIcon, fromWide(caption), fromWide(text), QMessageBox::Ok, top_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return IDOK;
}

int QtHost::dialog(const DialogTemplate& dialog) {
    QDialog box(top_);
    box.setWindowTitle(fromWide(dialog.caption));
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
    QMenu popup(top_);
    fillQtMenu(&popup, menu);
    QAction* chosen = popup.exec(surface_->mapToGlobal(surface_->toWidget(QPoint(position.x, position.y))));
    return chosen ? chosen->data().toUInt() : 0;
}

bool QtHost::fileDialog(FileDialogKind kind, const std::vector<std::wstring>& filters, std::wstring& chosen,
                        DWORD& filterIndex) {
    QStringList nameFilters;
    for (size_t i = 0; i + 1 < filters.size(); i += 2) nameFilters << fromWide(filters[i]);
    QFileDialog box(top_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setNameFilters(nameFilters);
    box.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    box.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    box.setWindowTitle(kind == FileDialogKind::Open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    chosen = box.selectedFiles().first().toStdWString();
    filterIndex = static_cast<DWORD>(std::max<qsizetype>(0, nameFilters.indexOf(box.selectedNameFilter())) + 1);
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
            button->setText(fromWide(source.label));
            auto* menu = new QMenu(button);
            fillQtMenu(menu, *source.dropDown);
            QObject::connect(menu, &QMenu::triggered,
                             [this](QAction* action) { post(WM_COMMAND, action->data().toUInt(), 0); });
            dropDowns_.emplace_back(menu, source.dropDown);
            button->setMenu(menu);
            button->setPopupMode(QToolButton::InstantPopup);
        } else {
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
    menuBar_->setVisible(shown && !top_->isFullScreen());
}

void QtHost::menuChanged(const Menu&) { refreshDropDowns(); }

void QtHost::windowShown(bool shown) { top_->setVisible(shown); }

void QtHost::fullScreen(DWORD state) {
    if (state & SHFS_HIDETASKBAR) {
        surface_->setMinimumSize(0, 0);
        surface_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        top_->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        menuBar_->hide();
        top_->showFullScreen();
    } else if (state & SHFS_SHOWTASKBAR) {
        top_->showNormal();
        surface_->setFixedSize(SURFACE_WIDTH * scale_, SURFACE_HEIGHT * scale_);
        top_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    }
}

void QtHost::windowMoved(const RECT&) {
    // The device window is moved to the screen's corner for full-screen view; the desktop window
    // keeps its place, and full-screen view is the window manager's.
}
