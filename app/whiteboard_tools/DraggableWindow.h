#pragma once

// The borderless window of the whiteboard tool bar: clear, with a white
// rounded background 4 inside its edges and a soft shadow; it may take the
// focus. The tool bar's view, placed over it, is its real content. Without
// a compositor the window is cut to its rounded shape so that no black
// corners show.

#include <QWidget>

class DraggableWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 4;
    static constexpr int backgroundInset = 4;

    explicit DraggableWindow(const QRect& contentRect = QRect(0, 0, 800, 64), QWidget* parent = nullptr);

    QWidget* backgroundView() const { return backgroundView_; }
    // The window accepts the focus whatever its flags (a focusable tool window).
    bool canBecomeKey() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBackground();

    QWidget* backgroundView_;
};
