#pragma once

// One pickable contact or directory entry of the number picker: a round
// avatar, the name, the number on the right and a Select button over it.
// The button shows only while the pointer is over a row whose posted number
// ("mouseEntered") is this cell's number, and hides on any "mouseExited";
// a click calls selCallback with the number, once per click. Clicks
// elsewhere on the cell pass through to the row.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FlatButton;
class QLabel;
namespace contact_cells {
class ElidedLabel;
}

class ContactSelCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int avatarSide = 30;
    static constexpr int numberWidth = 110;
    static constexpr QSize selectSize{64, 32};

    explicit ContactSelCellView(QWidget* parent = nullptr);

    std::optional<QString> number;
    std::function<void(const QString&)> selCallback;
    QLabel* imgHeader;
    contact_cells::ElidedLabel* lblName;
    contact_cells::ElidedLabel* lblNum;
    FlatButton* btnSelect;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void observeRows();
    void setupButton();
};
