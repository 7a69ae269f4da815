#pragma once

// Stand-in of the About page that the login window's settings open, until
// the settings window's own lands.

#include <QWidget>

namespace signin_stub {

// The About page of the settings window: application name and version.
class AboutController : public QWidget {
    Q_OBJECT
public:
    explicit AboutController(QWidget* parent = nullptr);
};

} // namespace signin_stub
