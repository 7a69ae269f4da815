#pragma once

// What every page of the bind window shares: Return submits (at most once
// per 4 s, only while Next is enabled and the page is on top of its
// window), and a finished binding closes the window.

#include <QPointer>
#include <QWidget>

#include <memory>

class AlertPresenter;
class EventMonitor;
class FlatButton;
class QEvent;
class QLabel;
class QWindow;
class SecureTextField;

class BindReturnKey {
public:
    static constexpr qint64 intervalMs = 4000;

    // Listens from now on, for `page`, clicking `next`.
    BindReturnKey(QWidget* page, FlatButton* next);
    ~BindReturnKey();

    void stop();
    bool isRunning() const;

    // Wall time (ms since 1970) of the last submit by Return.
    qint64 interval = 0;

private:
    bool handle(QWindow* target, QEvent* event);

    QPointer<QWidget> page_;
    QPointer<FlatButton> next_;
    std::unique_ptr<EventMonitor> monitor_;
};

namespace bind_page {

// The page is the newest page presented in its bind window, or its first
// page when nothing is presented.
bool isTopPage(const QWidget* page);
// Ends the bind window's modal session and closes the page's window.
void closeWindow(QWidget* page);

// The looks the pages share: the back arrow, the title, the password
// field (at most `maxCount` characters, not trimmed), the hidden orange
// error line, and Next (disabled, with its hover colours while enabled).
void styleBack(FlatButton* back);
void styleTitle(QLabel* title);
void stylePassword(SecureTextField* field, int maxCount);
void styleTips(QLabel* tips);
void styleNext(FlatButton* next);
// Next enabled (white on blue) or disabled (grey).
void setNextEnabled(FlatButton* next, bool enabled);
// The line and the text under a field: orange with the localised `key`,
// or back to grey and hidden for an empty key.
void showFieldError(QWidget* line, QLabel* tips, const char* key);
// The same with a text already in the user's language; an empty one hides it.
void showFieldMessage(QWidget* line, QLabel* tips, const QString& message);
// The page's tips alert of the localised `key`; nothing for a blank text.
void showTips(AlertPresenter* alerts, const char* key);

} // namespace bind_page
