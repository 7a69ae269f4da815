#pragma once

// A warning in English and Chinese with one acknowledge button; closes its
// window when acknowledged and tells its opener. Nothing opens it yet.

#include "kit/AlertClickType.h"

#include <QWidget>

class FlatButton;
class QLabel;

class AntifraudController : public QWidget {
    Q_OBJECT
public:
    explicit AntifraudController(QWidget* parent = nullptr);

    QLabel* lblEnTitle = nullptr;
    QLabel* lblEnDesc = nullptr;
    QLabel* lblCNTitle = nullptr;
    QLabel* lblCNDesc = nullptr;
    FlatButton* btnKnow = nullptr;
    AlertClickHandler clickHandler;

    void acknowledge();
};
