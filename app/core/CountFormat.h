#pragma once

#include <QValidator>

#include <limits>

// The formatter of the single-line text fields. A pasted line break that
// ends the paste (before the caret or at the end of the text) is dropped;
// other line breaks become spaces, or, in a `secret` (a password, which keeps
// every character as typed), refuse the edit. Then it admits any text whose
// display length (Tools::displayLength) is at most `maxCount`; with `trim`,
// spaces are removed before measuring. A refused edit leaves the field's text
// as it was.
class CountFormat : public QValidator {
    Q_OBJECT
public:
    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();

    CountFormat(qint64 maxCount, bool trim, QObject* parent = nullptr, bool secret = false);

    // Largest display length allowed.
    qint64 maxCount;
    // Remove spaces before measuring.
    bool trim;
    // A password: no line break is turned into a character.
    bool secret;

    State validate(QString& input, int& pos) const override;
    bool isValid(const QString& text) const;

    // Drops the line breaks that end a paste: the run before `pos` (moved
    // with it) and the run at the end of `text`.
    static void dropEndingLineBreaks(QString& text, int& pos);
    static bool isLineBreak(QChar c);
};
