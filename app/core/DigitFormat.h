#pragma once

#include <QValidator>

#include <limits>

// Admits ASCII digits only, up to `maxCount` of them. Spaces don't count and
// may stand anywhere (grouped numbers); a text of spaces only is refused.
// An edit's full-width digits become ASCII ones, its line breaks, tabs and
// other spaces plain spaces, except a line break that ends a paste, which
// is dropped. A refused edit leaves the field's text as it was.
class DigitFormat : public QValidator {
    Q_OBJECT
public:
    explicit DigitFormat(QObject* parent = nullptr);

    // Largest number of digits allowed.
    qint64 maxCount = std::numeric_limits<qint64>::max();
    // A phone number's field: also admits what is written around its digits
    // (a leading "+", spaces, dashes, dots and brackets, account_name); only
    // the digits count.
    bool phoneNumber = false;

    State validate(QString& input, int& pos) const override;
    bool isValid(const QString& text) const;
};
