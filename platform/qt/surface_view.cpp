/*
 * Draws the client surface scaled into the widget and converts positions between the two
 * coordinate systems. Painting and both conversions start from surfaceArea(), worked out afresh
 * from the current widget size, so a press is reported for the client pixel drawn under it even
 * after a resize. Left-button presses and releases pass through toClient() to the handler given at
 * construction.
 */
#include "platform/qt/surface_view.h"
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include "platform/host.h"

namespace {

// The image borrows the surface's memory instead of copying it, so it must not outlive that
// memory.
QImage surfaceImage() {
    return QImage(surfacePixels(), SURFACE_WIDTH, SURFACE_HEIGHT, SURFACE_WIDTH * 3, QImage::Format_BGR888);
}

}  // namespace

SurfaceView::SurfaceView(int scale, StylusHandler onStylus) : scale_(scale), onStylus_(std::move(onStylus)) {
    setMinimumSize(SURFACE_WIDTH, SURFACE_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt no longer clears the background first, so paintEvent() must cover every pixel, the black
    // surround included.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize SurfaceView::sizeHint() const { return {SURFACE_WIDTH * scale_, SURFACE_HEIGHT * scale_}; }

QRect SurfaceView::surfaceArea() const {
    // The largest whole scale that fits, centred on black; only a full screen smaller than the
    // frame shrinks it below one.
    double fit = std::min(width() / double(SURFACE_WIDTH), height() / double(SURFACE_HEIGHT));
    // A 500 x 700 widget allows 2.08, floored to 2: an area of 480 x 640 at (10, 30).
    if (fit >= 1.0) fit = std::floor(fit);
    int w = static_cast<int>(SURFACE_WIDTH * fit), h = static_cast<int>(SURFACE_HEIGHT * fit);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QPoint SurfaceView::toClient(const QPoint& p) const {
    QRect area = surfaceArea();
    if (area.isEmpty()) return {0, 0};
    // Rounds down rather than towards zero: at scale 2, one pixel left of the area gives -0.5 and
    // so -1, which stays outside instead of becoming column 0.
    auto scaled = [](int offset, int length, int size) {
        return static_cast<int>(std::floor(double(offset) * size / length));
    };
    return {scaled(p.x() - area.x(), area.width(), SURFACE_WIDTH), scaled(p.y() - area.y(), area.height(), SURFACE_HEIGHT)};
}

QPoint SurfaceView::toWidget(const QPoint& p) const {
    QRect area = surfaceArea();
    return {area.x() + p.x() * area.width() / SURFACE_WIDTH, area.y() + p.y() * area.height() / SURFACE_HEIGHT};
}

QImage SurfaceView::presented() const {
    QRect area = surfaceArea();
    return surfaceImage().scaled(area.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void SurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(surfaceArea().topLeft(), presented());
}

void SurfaceView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QPoint p = toClient(event->position().toPoint());
    onStylus_(WM_LBUTTONDOWN, p.x(), p.y());
}

void SurfaceView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QPoint p = toClient(event->position().toPoint());
    onStylus_(WM_LBUTTONUP, p.x(), p.y());
}
