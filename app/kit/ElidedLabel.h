#pragma once

// A one-line plain-text label that ends its text in "…" where the text is
// wider than the label; text() stays whole.

#include <QLabel>

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as painted at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
