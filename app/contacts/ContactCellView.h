#pragma once

// One contact or directory entry of the contacts outline: a round avatar,
// the name and below it the number. Clicks pass through to the row.

#include <QWidget>

class QLabel;
namespace contact_cells {
class ElidedLabel;
}

class ContactCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int avatarSide = 30;

    explicit ContactCellView(QWidget* parent = nullptr);

    QLabel* imgHeader;
    contact_cells::ElidedLabel* lblName;
    contact_cells::ElidedLabel* lblNum;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
