#pragma once

// One booked meeting of the home page's list: a status dot, the times with
// the meeting number, the subject and the room icon; while its row is
// hovered or selected, Join and the menu button at the right end. The
// button callbacks get the meeting the cell shows at the time of the press.

#include "data/BookMeetingItem.h"

#include <QWidget>

#include <functional>
#include <memory>

class FlatButton;
class QLabel;

class HomeMeetingCellView : public QWidget {
    Q_OBJECT
public:
    using ItemCallback = std::function<void(const std::shared_ptr<BookMeetingItem>&)>;

    static inline const QColor comingColor{0x39, 0xD9, 0x2D};
    static inline const QColor begunColor{0xFC, 0x3F, 0x3F};
    static inline const QColor joinColor{0x01, 0x7A, 0xFF};
    static inline const QColor joinActiveColor{0x03, 0x64, 0xCF};
    static inline const QColor joinHoverColor{0x23, 0x8B, 0xFD};

    explicit HomeMeetingCellView(QWidget* parent = nullptr);

    QWidget* statusV = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* iconRoom = nullptr;
    FlatButton* btnJoin = nullptr;
    FlatButton* btnMenu = nullptr;

    std::shared_ptr<BookMeetingItem> item;
    ItemCallback joinCallback;
    ItemCallback menuCallback;
    bool isSelected = false;

    void configure(std::shared_ptr<BookMeetingItem> item, ItemCallback joinCallback, ItemCallback menuCallback);
    void refreshButtons();
    // The status dot's fill.
    QColor statusColor() const { return statusColor_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setStatusColor(const QColor& color);
    void setupJoinFeedback();

    QColor statusColor_;
};
