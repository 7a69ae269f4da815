#pragma once

// A page of the account flows that is not built yet: its name and a back
// arrow that dismisses it.

#include <QWidget>

#include <memory>

class LoginCoordinate;

class PendingPage final : public QWidget {
    Q_OBJECT
public:
    PendingPage(const QString& name, std::shared_ptr<LoginCoordinate> coordinate);

    const std::shared_ptr<LoginCoordinate> coordinate;
};
