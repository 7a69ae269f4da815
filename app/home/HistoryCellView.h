#pragma once

// One past meeting of the history list: number, subject, join time and
// host; Details and Delete while its row is hovered; a check box in manage
// mode. The callbacks get the meeting the cell shows at the time.

#include "data/HistoryMeetingItem.h"

#include <QWidget>

#include <functional>
#include <optional>

class FlatButton;
class QCheckBox;
class QLabel;

class HistoryCellView : public QWidget {
    Q_OBJECT
public:
    using ItemCallback = std::function<void(const HistoryMeetingItem&)>;
    static constexpr int normalPadding = 16;
    static constexpr int managePadding = 50;

    explicit HistoryCellView(QWidget* parent = nullptr);

    QLabel* lblNumber = nullptr;
    QLabel* lblSubject = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* lblHost = nullptr;
    FlatButton* btnDetail = nullptr;
    FlatButton* btnDelete = nullptr;
    QCheckBox* cbkCheck = nullptr;

    std::optional<HistoryMeetingItem> item;
    ItemCallback detailCallback;
    ItemCallback deleteCallback;
    ItemCallback checkCallback;
    bool isSelected = false;

    void configure(const HistoryMeetingItem& item, ItemCallback detail, ItemCallback remove, ItemCallback check);
    void refreshButtons();
    int leftPadding() const { return leftPadding_; }
    void setLeftPadding(int padding);

    // A trailing meeting suffix ("的云会议", "的个人会议室", "'s meeting", ...)
    // becomes the localised "the_meeting", in three steps.
    static QString subjectText(const QString& subject);

private:
    void setTexts();

    int leftPadding_ = normalPadding;
};
