#pragma once

// The "HH:mm" field of the booking form. It never edits itself: every key
// that would change the text goes through book_time::applyTimeEdit, and an
// accepted edit is reported by timeEdited. A left click on it is reported by
// pressed (the form opens its time list, the field keeps the caret).

#include <QLineEdit>

#include <optional>

class TimeTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TimeTextField(QWidget* parent = nullptr);

    // Applies the replacement of `length` characters at `location`, as the
    // keys do.
    void edit(int location, int length, const std::optional<QString>& replacement);

signals:
    void timeEdited(const QString& text);
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};
