#pragma once

// The one tool bubble of the process: a white box with an arrow that points
// at a tool button and hosts a settings panel, 8 above the button or below
// it when there is no room above. A left or right press outside it closes
// it; showing a new bubble closes the previous one silently.

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

class QWindow;

class ToolBubbleView : public QWidget {
    Q_OBJECT
public:
    // up: the bubble stands above its anchor, its arrow under the body.
    enum class ArrowDirection { up, down };

    static constexpr int arrowHeight = 10;
    static constexpr int arrowWidth = 16;
    static constexpr int spacing = 8;
    static constexpr int radius = 8;

    explicit ToolBubbleView(const QSize& size, QWidget* parent = nullptr);

    ArrowDirection arrowDirection = ArrowDirection::up;
    std::function<void(QEvent*)> mouseEnterHandler;
    std::function<void(QEvent*)> mouseExitHandler;

    // The body and the arrow, in the view's coordinates.
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class BubbleMenuController {
public:
    // Asked about a press outside the bubble with the window it went to
    // (none for a press in another application); true keeps the bubble.
    using OutsideClickFilter = std::function<bool(QWindow* window)>;

    struct Placement {
        QPoint origin;
        ToolBubbleView::ArrowDirection direction;
    };

    // The bubble's size for a panel of `content`: (w + 20) × (h + 36).
    static QSize bubbleSize(const QSize& content);
    // Above the anchor unless its top would pass the visible frame's top,
    // else below; centred on the anchor with no horizontal correction.
    static Placement place(const QRect& anchor, const QSize& bubble, const QRect& visibleFrame);
    // Where the panel sits inside a bubble of that direction.
    static QPoint contentOrigin(ToolBubbleView::ArrowDirection direction);

    static void show(QWidget* anchor, QWidget* content, std::function<void(QEvent*)> mouseEnterHandler,
                     std::function<void(QEvent*)> mouseExitHandler, std::function<void()> closeHandler,
                     OutsideClickFilter outsideClickFilter);
    // Closes the bubble, if any; with notify, then runs its close handler once.
    static void dismiss(bool notify);

    // The bubble's window while a bubble exists.
    static QWidget* bubbleWindow();
    static ToolBubbleView* bubbleView();
};
