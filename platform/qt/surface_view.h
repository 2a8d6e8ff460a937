// The widget that presents the client surface with sharp pixels at the largest whole scale its
// size allows, centred on black, and turns mouse presses into stylus messages.
#pragma once
#include <functional>
#include <QWidget>
#include "platform/winapi.h"

class SurfaceView : public QWidget {
public:
    using StylusHandler = std::function<void(UINT message, int x, int y)>;

    // `scale`: the size the widget asks for at first.
    SurfaceView(int scale, StylusHandler onStylus);
    QSize sizeHint() const override;

    // Where the surface lies inside the widget and how large one client pixel is drawn.
    QRect surfaceArea() const;
    // A widget position in client coordinates (may lie outside 0..239, 0..319).
    QPoint toClient(const QPoint& widgetPosition) const;
    QPoint toWidget(const QPoint& clientPosition) const;
    // The surface as it is presented: scaled, without the black surround.
    QImage presented() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int scale_;
    StylusHandler onStylus_;
};
