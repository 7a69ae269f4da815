#pragma once

// The whiteboard test page (debug builds only): a tester types a role, the
// board owner's number and a session, and opens a whiteboard with them.

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

class LocalWBController : public QWidget {
    Q_OBJECT
public:
    explicit LocalWBController(QWidget* parent = nullptr);

    QLineEdit* txtRole;
    QLineEdit* hostNumber;
    QLineEdit* sessionid;
    QLineEdit* curSid;
    QPushButton* btnOpen;
    // Role, owner number and session texts, in this order.
    std::function<void(const QString&, const QString&, const QString&)> btnClickCallback;

    void openWB();
};
