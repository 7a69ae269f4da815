#pragma once

// The meeting invitation panel: the invitation text with taller lines and a
// button that copies it (without its surrounding line breaks) and closes the
// panel 2 seconds later. The text is the opener's; it is never logged.

#include "runtime/Clock.h"

#include <QWidget>

class FlatButton;
class KeyEquiTextView;

class InviteController : public QWidget {
    Q_OBJECT
public:
    explicit InviteController(QWidget* parent = nullptr);

    FlatButton* btnInvite = nullptr;
    FlatButton* btnContacts = nullptr;
    QWidget* lineView = nullptr;
    QWidget* sepLine = nullptr;
    KeyEquiTextView* txtView = nullptr;
    FlatButton* btnCopy = nullptr;

    // Sets the text with the 140 % line height.
    void setText(const QString& text);
    QString text() const;
    // The copied part: without the first and last character (shorter texts unchanged).
    static QString copiedText(const QString& content);
    // max(150, measured title width + 40).
    static int copyWidthFor(qreal titleWidth);

    void copy();
    // Titles and the copy button's width (the text is not rebuilt).
    void updateTexts();

    static constexpr int kWidth = 640;
    static constexpr int kHeight = 450;

private:
    rt::TimerHandle closeTimer_;
};
