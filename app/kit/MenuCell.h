#pragma once

// A row of the small dark option lists: a title on the left, a tick on the
// right and an optional separator along the top. The title always keeps its
// gap to the tick area, so long titles end 38 px before the right edge.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class MenuCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleLeft = 12;
    static constexpr int iconRight = 3;
    static constexpr int iconSide = 25;
    static constexpr int titleToIcon = 10;

    explicit MenuCell(QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& color);
    bool isLineVisible() const { return lineVisible_; }
    void setLineVisible(bool visible);
    bool isIconVisible() const { return iconVisible_; }
    void setIconVisible(bool visible);
    void setIcon(const QImage& image);

    // Kept for the owning list; the cell does not read it.
    bool isSel = false;

    QRect titleRect() const;
    QRect iconRect() const;
    // The title as drawn: cut with an ellipsis at the end to fit titleRect().
    QString shownTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QColor titleColor_;
    QImage icon_;
    bool lineVisible_ = false;
    bool iconVisible_ = false;
};
