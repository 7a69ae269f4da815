#pragma once

// The top-level window of the whiteboard and annotation overlays: it takes
// the keyboard whatever frame its creator chooses (it never refuses focus).

#include <QWidget>

class OverlayKeyWindow : public QWidget {
    Q_OBJECT
public:
    explicit OverlayKeyWindow(Qt::WindowFlags flags = Qt::FramelessWindowHint, QWidget* parent = nullptr);

    // The flags are the creator's, with Qt::Window always and never the
    // ones that keep the window from becoming active.
    void setWindowFlags(Qt::WindowFlags flags);
    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }

private:
    static Qt::WindowFlags keyable(Qt::WindowFlags flags);
};
