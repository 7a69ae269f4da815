#pragma once

// A speech bubble: white inside a 1 pt #CBCBCB outline, the arrow (10 x 5,
// centred, on the lower edge) pointing at what the bubble is about. The one
// content view fills the whole bubble and draws over the white.

#include "kit/BubbleLayer.h"

#include <QPointer>
#include <QWidget>

class BubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kArrowWidth = 10;
    static constexpr qreal kArrowHeight = 5;
    static constexpr qreal kArrowRadius = 1;

    explicit BubbleView(QWidget* parent = nullptr);
    ~BubbleView() override;

    QWidget* contentView() const { return contentView_; }
    // Takes the view as a child pinned to the bubble's edges.
    void setContentView(QWidget* view);

    // The outer shape at the current size, and the white shape inside it.
    BubbleLayer outerShape() const;
    BubbleLayer innerShape() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> contentView_;
};
