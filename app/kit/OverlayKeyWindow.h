#pragma once

// The nearly transparent top-level window of the whiteboard and annotation
// overlays: it takes the keyboard whatever frame its creator chooses (it
// never refuses focus) although it has no title bar, and the window manager
// manages it. Where no compositor blends its clear fill (which would paint
// black), the window is cut to what its content draws: the strokes.

#include <QWidget>

class DrawnShape;

class OverlayKeyWindow : public QWidget {
    Q_OBJECT
public:
    explicit OverlayKeyWindow(Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint, QWidget* parent = nullptr);

    // The flags are the creator's, with Qt::Window always and never the
    // ones that keep the window from becoming active or from being managed.
    void setWindowFlags(Qt::WindowFlags flags);
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }

    // The whiteboard's host view.
    QWidget* contentView() const { return content_; }
    static constexpr double backgroundAlpha = 0.002;

    // Cuts the window to the pixels its content paints (no compositor) or
    // shows it whole (compositor); done by itself after each repaint.
    void updateShape();
    DrawnShape* drawnShape() const { return shape_; }

signals:
    // Each time the window is shown, for states its creator re-applies.
    void shown();
    // Each time its size changed, also by another than its creator (the
    // screen it covers changed).
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static Qt::WindowFlags keyable(Qt::WindowFlags flags);
    QWidget* content_;
    DrawnShape* shape_;
};
