#pragma once

// What the form pages of registration and recovery share (personal
// information, private registration, new password): the sheet ground, back,
// the completion button with its enabled look and Return key, fields of at
// most 20 measured units with grey underlines and clear buttons, and the
// model's errors in the tips alert. Subclasses lay out and bind.

#include "runtime/Subjects.h"

#include <QWidget>

#include <optional>

class AlertPresenter;
class FlatButton;
class QLabel;
class QLineEdit;
class ReturnKeyMonitor;
class SecureTextField;
class TextField;

class AccountFormPage : public QWidget {
    Q_OBJECT
public:
    ~AccountFormPage() override;

    FlatButton* btnBack;
    FlatButton* btnComplete;
    ReturnKeyMonitor* returnKey = nullptr;

    virtual void reloadTexts() = 0;

    // At least `count` characters as the user sees them.
    static bool hasCharacters(const std::optional<QString>& text, int count);

protected:
    explicit AccountFormPage(const QString& name);

    // The common looks and bindings: back and completion feed the taps,
    // Return completes, errors are shown, a language change reloads the texts.
    void setupForm(AlertPresenter* alerts, const rx::PublishSubject<rx::Unit>& backTap,
                   const rx::PublishSubject<rx::Unit>& completeTap,
                   const rx::PublishSubject<std::optional<QString>>& error);
    // A field of the form: Regular 14, black, no frame, at most 20 units.
    TextField* makeTextField();
    SecureTextField* makeSecureField();
    // A 1-pixel #CBCBCB line.
    QWidget* makeLine();
    QLabel* makeLabel(const QString& font, int size);
    // A clear button for `field`, placed by placeClear.
    FlatButton* addClearButton(QLineEdit* field);
    // The field's text now and after each edit (or clear) goes to `relay`.
    void bindText(QLineEdit* field, const rx::Relay<std::optional<QString>>& relay);
    // Runs `rule` now and whenever one of the relays changes.
    void watch(std::initializer_list<const rx::Relay<std::optional<QString>>*> relays, std::function<void()> rule);
    void setCompleteEnabled(bool enabled);
    // A field and its underline (`extra` wider than the field), and its
    // clear button in the space right of the field.
    static void placeRow(QLineEdit* field, QWidget* line, int x, int y, int width, int extra);
    // A caption at (x, y), as wide as given, as high as its text.
    static void placeCaption(QLabel* label, int x, int y, int width);
    // `gap` below the bottom of `w`.
    static int below(const QWidget* w, int gap);

    virtual void layoutControls() = 0;
    // Lays the page out again, clear buttons included.
    void relayout();
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<std::pair<QLineEdit*, FlatButton*>> clears_;
};
