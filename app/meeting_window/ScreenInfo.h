#pragma once

// Where our own windows may go: the available geometry of the first screen.
// The real one reads QScreen; tests give fixed sizes.

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class ScreenInfo {
public:
    virtual ~ScreenInfo();
    // Nothing when there is no screen.
    virtual std::optional<QRect> firstScreenAvailableGeometry() const = 0;
    // Frame sizes of every screen, in the system's order.
    virtual QList<QSize> screenSizes() const = 0;
};

class QtScreenInfo final : public ScreenInfo {
public:
    std::optional<QRect> firstScreenAvailableGeometry() const override;
    QList<QSize> screenSizes() const override;
};
