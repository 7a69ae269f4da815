#pragma once

// One search result: a round avatar, the name, and the number on the right.
// Clicks pass through to the row.

#include <QWidget>

class QLabel;
namespace contact_cells {
class ElidedLabel;
}

class ContactSearchCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int avatarSide = 26;
    static constexpr int numberWidth = 120;

    explicit ContactSearchCell(QWidget* parent = nullptr);

    QLabel* imgHeader;
    contact_cells::ElidedLabel* lblName;
    contact_cells::ElidedLabel* lblNum;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
