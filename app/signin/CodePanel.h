#pragma once

// What the verification-code panels share: the Get-code button and its 60 s
// count-down, the enabling of the button by the address field, the message
// alert of a refused request, digit fields and the focus lines. The phone
// and the e-mail panel derive from it; a host creates a panel, sets its
// view model, then calls setupUI, bindEvent and setupClearButtons.

#include "kit/TextFieldDelegate.h"
#include "runtime/Clock.h"
#include "runtime/Disposable.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AlertPresenter;
class FlatButton;
class QAbstractButton;
class QColor;
class QLineEdit;
class TextField;

class CodePanel : public QWidget, public TextFieldDelegate {
    Q_OBJECT
public:
    static constexpr int countDownSeconds = 60;
    static constexpr int panelMargin = 26;

    ~CodePanel() override;

    // The host's steps, in this order, once its view model is set.
    virtual void setupUI() = 0;
    virtual void bindEvent() = 0;
    virtual void setupClearButtons() = 0;
    // Run again on every change of the interface language.
    virtual void reloadTexts() = 0;
    // Shows messages with `alerts`, then runs the three set-up steps.
    void hostIn(AlertPresenter* alerts);

    // Where code-request messages are shown.
    AlertPresenter* alerts = nullptr;
    bool isCountdown = false;
    FlatButton* btnCode;

    // Enables Get-code for a new address value: present, not empty, and no
    // count-down running.
    void updateCodeButton(const std::optional<QString>& address);

    // The Get-code button's width for a title: its width in Regular 11 plus
    // 10, at least 120.
    static int codeButtonWidth(const QString& title);
    // A digits-only field of the panels (spaces let through, not counted);
    // a phone number's also takes what is written around its digits.
    static TextField* makeDigitTextField(QWidget* parent, qint64 maxCount, bool phoneNumber = false);
    static void paintLine(QWidget* line, const QColor& color);
    // A clear button 5 right of its field, centred on its row, 25 x 25.
    static void placeClearButton(QWidget* field, QWidget* button);

protected:
    explicit CodePanel(QWidget* parent);

    // The field whose text frees Get-code at the end of a count-down.
    virtual QLineEdit* addressField() const = 0;

    // Starts the count-down (once: a running one goes on).
    void startCountdown();
    // The tips alert of a refused request; blank texts show nothing.
    void showStatusMessage(const QString& text) const;
    // The Get-code hover colours, and Get-code's title from the language.
    void setupCodeButtonHover();
    void reloadCodeButtonTitle();

    rx::DisposeBag bag_;

private:
    void showCountdown(int remaining);
    void endCountdown();

    rt::TimerHandle countdown_;
    int countdownTicks_ = 0;
};

// One stream of the taps of a button, throttled to one per 500 ms, driving `onTap`.
rx::Disposable throttledTaps(QAbstractButton* button, std::function<void()> onTap);
// The field's text now, then after each edit by the user or a clear.
void bindTextStream(QLineEdit* field, std::function<void(const QString&)> handler);
