#pragma once

// The hover-and-click surface of a menu row. Entering it (when enabled)
// fills a rounded rectangle in the look's hover colour and tells `hover`
// true; leaving tells false (the owner clears the fill); a release runs the
// action 150 ms later unless the control is gone by then.

#include "kit/Configuration.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class Control : public QWidget {
    Q_OBJECT
public:
    explicit Control(std::shared_ptr<Configuration> configuration, QWidget* parent = nullptr);

    std::function<void(Control*, bool)> hover;
    // Read when it runs, 150 ms after the click; empty = clicks are ignored.
    std::function<void(Control*)> action;

    const std::shared_ptr<Configuration>& configuration() const { return configuration_; }

    // The hover fill; transparent until hovered.
    QColor hoverFillColor() const { return hoverFill_; }
    void setHoverFillColor(const QColor& color);
    // The rounded rectangle the fill covers.
    QRectF hoverRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::shared_ptr<Configuration> configuration_;
    QColor hoverFill_ = Qt::transparent;
};
