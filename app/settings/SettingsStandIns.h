#pragma once

// Stand-ins of the settings pages that are not built yet: each shows its
// page's name on white. The binding stand-ins have a back button.

#include <QWidget>

#include <memory>

class BindWindowCoordinate;
class FlatButton;

namespace settings_stub {

class StubPage : public QWidget {
    Q_OBJECT
public:
    explicit StubPage(const QString& className, QWidget* parent = nullptr);
};

class BindStandInPage : public StubPage {
    Q_OBJECT
public:
    BindStandInPage(const QString& className, std::shared_ptr<BindWindowCoordinate> coordinate,
                    QWidget* parent = nullptr);

    std::shared_ptr<BindWindowCoordinate> coordinate;
    FlatButton* btnBack = nullptr;
};

} // namespace settings_stub
