#pragma once

// The room-device window: title "BYOM", only a close button, white. Its
// opener keeps it and puts a new page into it at every opening; it closes
// on "logout_notify".

#include <QPointer>
#include <QWidget>

class ByomController;
class QVBoxLayout;

class ByomWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ByomWindowController(QWidget* parent = nullptr);
    ~ByomWindowController() override;

    // True once the logout observation is installed; it is installed once.
    bool didBindCloseNotifications = false;
    void setupWindow();

    // The page becomes the content and is loaded (the former page is
    // deleted); null only clears the content.
    void setContentViewController(ByomController* page);
    ByomController* contentViewController() const;

private:
    QVBoxLayout* layout_;
    QPointer<ByomController> content_;
};
