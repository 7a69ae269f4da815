#pragma once

// A transparent view that ends the clicks, double clicks, touches and key
// presses reaching it, so nothing behind it gets them. Wheel, moves, drags
// and key releases go on to its parent as usual.

#include <QWidget>

class MaskView : public QWidget {
    Q_OBJECT
public:
    explicit MaskView(QWidget* parent = nullptr);

    // A mask as the bottom-most child of `root`, covering it and following
    // its size, so clicks on the empty background end there.
    static MaskView* insertAtBottom(QWidget* root);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
