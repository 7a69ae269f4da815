#pragma once

#include <QValidator>

// The formatter of the single-line text fields. Line breaks (a paste of
// several lines) become spaces; then it admits any text whose display length
// (Tools::displayLength) is at most `maxCount`; with `trim`, spaces are
// removed before measuring. A refused edit leaves the field's text as it was.
class CountFormat : public QValidator {
    Q_OBJECT
public:
    CountFormat(qint64 maxCount, bool trim, QObject* parent = nullptr);

    // Largest display length allowed.
    qint64 maxCount;
    // Remove spaces before measuring.
    bool trim;

    State validate(QString& input, int& pos) const override;
    bool isValid(const QString& text) const;
};
