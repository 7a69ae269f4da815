#pragma once

// The content view of the borderless menu window: keeps the window's look
// and repaints on every resize. It paints nothing visible itself; the window's
// content draws the fill, rounding and shadow.

#include <QWidget>

#include <memory>

class Configuration;

class RoundedRectangleView : public QWidget {
    Q_OBJECT
public:
    RoundedRectangleView(const QRect& frame, std::shared_ptr<Configuration> configuration,
                         QWidget* parent = nullptr);

    const std::shared_ptr<Configuration>& configuration() const { return configuration_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<Configuration> configuration_;
};
