#pragma once

// The small separate window of the login window's settings menu: server
// settings or About. Its title follows the language; it has no maximise
// button. Closing it asks its delegate (signals below) and keeps the
// controller: the delegate empties its content.

#include <QPointer>
#include <QWidget>

enum class SetWindowType { setup, about };

class LoginSetWindowController : public QWidget {
    Q_OBJECT
public:
    explicit LoginSetWindowController(QWidget* parent = nullptr);
    ~LoginSetWindowController() override;

    SetWindowType winType = SetWindowType::setup;
    // "about" for the About page, "login_setting" otherwise.
    virtual void updateTitle();

    QWidget* contentViewController() const { return content_; }
    // The page fills the window; null empties it. A replaced page is deleted later.
    void setContentViewController(QWidget* page);

    // Closes the window as its close button does.
    void performClose() { close(); }

    // Content size, centred in the available geometry of the window's screen
    // (the primary screen when it has none); minimum size = that size; shown,
    // then raised and activated 10 ms later. With no screen nothing is shown.
    void centreAndShow(const QSize& contentSize);

signals:
    void windowShouldClose(LoginSetWindowController* window);
    void windowWillClose(LoginSetWindowController* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> content_;
};
