#pragma once

// An arrow popover window with its look. Nothing opens one yet: the type and
// its configuration exist so that a screen can grow into them.

#include <QColor>
#include <QMarginsF>
#include <QSizeF>
#include <QWidget>

struct QPPopoverConfig {
    QColor backgroundColor{Qt::white};
    bool hideArrow = false;
    qreal cornerRadius = 0;
    qreal borderWidth = 0;
    QColor borderColor{Qt::transparent};
    QColor shadowColor{Qt::black};
    float shadowOpacity = 0;
    QSizeF shadowOffset;
    qreal shadowRadius = 0;
    QMarginsF contentInsets;
};

class QPPopover : public QWidget {
public:
    explicit QPPopover(const QPPopoverConfig& config, QWidget* parent = nullptr)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), config_(config)
    {
    }

    const QPPopoverConfig& config() const { return config_; }

private:
    const QPPopoverConfig config_;
};
