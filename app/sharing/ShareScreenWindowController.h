#pragma once

// The share-to-device window: a white, fixed 375 x 667 window with only a
// close button, closed when a meeting is joined and at log-out. It tells its
// page when it closes; while the page says the user may not close it (the
// contact picker shows), the title bar's close is refused.

#include <QPointer>
#include <QWidget>

#include <functional>

class ShareScreenWindowController : public QWidget {
    Q_OBJECT
public:
    explicit ShareScreenWindowController(QWidget* parent = nullptr);
    ~ShareScreenWindowController() override;

    // The page is owned by the window from now on; the former one is deleted.
    void setContent(QWidget* page);
    QWidget* content() const { return content_; }

    // Close, minimise and maximise buttons of the title bar (the window
    // manager decides how it shows them). False also refuses the user's close.
    void setUserClosable(bool closable);
    bool isUserClosable() const { return userClosable_; }

signals:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    // The minimise button comes with the close button (none by default).
    void setMinimizable(bool minimizable);

private:
    QPointer<QWidget> content_;
    bool userClosable_ = true;
    bool minimizable_ = false;
};
