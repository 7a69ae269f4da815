#pragma once

// The application's toast: a rounded dark panel over a widget with a
// message, a spinner or both, above a mask that swallows the covered
// widget's input while it shows. `show(in, message, style)` with a text-mode
// style removes every HUD on the widget two seconds later.

#include "kit/ProgressHUDStyle.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class MaskView;
class ProgressIndicator;

class ProgressHUD : public QWidget {
    Q_OBJECT
public:
    // Built over `in`'s rectangle, not yet shown. A text-mode style needs a
    // message: without one nothing is built and show() does nothing.
    ProgressHUD(QWidget* in, std::optional<QString> message, std::shared_ptr<ProgressHUDStyle> style);
    ~ProgressHUD() override;

    // Puts the HUD over the covered widget (0.3 s fade-in), then starts the spinner.
    void show();
    // Fades the HUD out (0.3 s) `seconds` from now and deletes it.
    void dismiss(double seconds);

    static void show(QWidget* in, const std::optional<QString>& message,
                     const std::shared_ptr<ProgressHUDStyle>& style);
    // The text toast of the small windows: `message` in white 15-pixel text
    // on black at alpha 0.75, centred over `in`, gone after 2 s.
    static void showText(QWidget* in, const QString& message);
    // Dismisses every HUD on `in` at the time of the call.
    static void dismiss(QWidget* in, double seconds);

    // Answers for a window whose delegate the HUD would be.
    QSize windowWillResize(const QSize& proposed) const;
    void windowDidResize();
    void windowWillClose();

    MaskView* maskView() const { return maskView_; }
    QWidget* contentView() const { return contentView_; }
    QLabel* textLabel() const { return textLabel_; }
    ProgressIndicator* indicatorActivity() const { return indicatorActivity_; }
    QWidget* superView() const { return superView_; }
    const std::shared_ptr<ProgressHUDStyle>& style() const { return style_; }
    const std::optional<QString>& message() const { return message_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void setupViews();
    void fade(bool in);

    MaskView* maskView_ = nullptr;
    QWidget* contentView_ = nullptr;
    QLabel* textLabel_ = nullptr;
    ProgressIndicator* indicatorActivity_ = nullptr;
    QPointer<QWidget> superView_;
    std::shared_ptr<ProgressHUDStyle> style_;
    std::optional<QString> message_;
    bool removing_ = false;
};
