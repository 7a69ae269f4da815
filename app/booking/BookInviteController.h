#pragma once

// The invitation of a booked meeting in its own small window: the text with
// 140 % lines and a button that copies it without its leading and trailing
// line break, confirms with a toast and closes the window 2 s later.

#include "booking/BookingLooks.h"

#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QWidget>

class FlatButton;
class KeyEquiTextView;

class BookInviteController : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumCopyWidth = 90;

    explicit BookInviteController(QWidget* parent = nullptr);

    KeyEquiTextView* txtView = nullptr;
    FlatButton* btnCopy = nullptr;

    // Replaces the text (shown as plain text).
    void setText(const QString& text);
    QString text() const;
    void copy();
    void reloadTexts();

    booking::Toast toast = booking::showToast;

private:
    rx::DisposeBag bag_;
    rt::TimerHandle closeTimer_;
};
