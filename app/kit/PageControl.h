#pragma once

// Page dots: one dot per page, the current page's dot in the highlight
// colour, with a short colour change when the current page moves. PageConfig
// tells a page container how to place the dots and which transition to use.

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <vector>

enum class PageTransitionStyle { HorizontalStrip, StackHistory, StackBook };

struct PageConfig {
    int pageControlWidth = 0;
    int pageControlHeight = 0;
    int pageControlVerticalDistanceFromBottom = 0;
    PageTransitionStyle pageTransitionStyle = PageTransitionStyle::HorizontalStrip;
};

// The squares of the dots in a view of `size`: a centred row, each dot half a
// dot below the vertical centre (y grows downwards).
std::vector<QRectF> pageDotRects(const QSizeF& size, int pages, qreal dotLength, qreal dotMargin);

// The stored page for a request: at least 0, at most pages - 1 (so -1
// without pages).
int clampPage(int page, int pages);

class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget* parent = nullptr);

    // Takes effect at the next drawing.
    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);

    // Clamped; the dots of the old and the new page change colour at once.
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);

    QColor pageIndicatorTintColor = Qt::darkGray;
    QColor currentPageIndicatorTintColor = Qt::white;
    double animationDuration = 0.04;
    qreal dotLength = 8;
    qreal dotMargin = 12;

    // Rebuilds the dots now (drawing does it when something changed).
    void layoutDots() { rebuildDots(); }

    // The dots of the last drawing: rectangles and present fill colours.
    int dotCount() const { return int(dots_.size()); }
    QRectF dotRect(int index) const;
    QColor dotColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Dot {
        QRectF rect;
        QColor color;
    };
    void rebuildDots();
    void animateDots(int from, int to);
    void animateDot(int index, const QColor& to);

    int numberOfPages_ = 0;
    int currentPage_ = 0;
    std::vector<Dot> dots_;
    bool dirty_ = true;
};
