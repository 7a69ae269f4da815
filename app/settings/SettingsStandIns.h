#pragma once

// Stand-ins of the settings pages that are not built yet: each shows its
// page's name on white.

#include <QWidget>

namespace settings_stub {

class StubPage : public QWidget {
    Q_OBJECT
public:
    explicit StubPage(const QString& className, QWidget* parent = nullptr);
};

} // namespace settings_stub
