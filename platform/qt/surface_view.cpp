#include "platform/qt/surface_view.h"
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include "platform/host.h"

namespace {

QImage surfaceImage() {
    return QImage(surfacePixels(), SURFACE_WIDTH, SURFACE_HEIGHT, SURFACE_WIDTH * 3, QImage::Format_BGR888);
}

}  // namespace

SurfaceView::SurfaceView(int scale, StylusHandler onStylus) : scale_(scale), onStylus_(std::move(onStylus)) {
    setFixedSize(SURFACE_WIDTH * scale, SURFACE_HEIGHT * scale);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect SurfaceView::surfaceArea() const {
    // In the normal window the widget is exactly the scaled surface; in full-screen view the
    // surface is fitted to the screen, keeping its proportions, on black.
    double fit = std::min(width() / double(SURFACE_WIDTH), height() / double(SURFACE_HEIGHT));
    if (fit >= 1.0) fit = std::floor(fit);
    int w = static_cast<int>(SURFACE_WIDTH * fit), h = static_cast<int>(SURFACE_HEIGHT * fit);
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

QPoint SurfaceView::toClient(const QPoint& p) const {
    QRect area = surfaceArea();
    if (area.isEmpty()) return {0, 0};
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
