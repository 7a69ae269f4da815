#pragma once

// The detail of one past meeting, slid in over the history list: subject,
// time range with its zone, number, host, members, last join, duration,
// cloud recordings and whether it still runs.

#include "data/HistoryMeetingDetailItem.h"

#include <QWidget>

#include <optional>

class FlatButton;
class QLabel;

class HistoryDetailController : public QWidget {
    Q_OBJECT
public:
    static constexpr int shortCardHeight = 260;
    static constexpr int longCardHeight = 300;

    explicit HistoryDetailController(QWidget* parent = nullptr);

    QWidget* bgView = nullptr;
    QLabel* lblSubject = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblNumber = nullptr;
    QLabel* lblHostTitle = nullptr;
    QLabel* lblHost = nullptr;
    QLabel* imgHost = nullptr;
    QLabel* lblMemberTitle = nullptr;
    QLabel* lblMemberCount = nullptr;
    QLabel* lblLastestJoinTitle = nullptr;
    QLabel* lblJoinTime = nullptr;
    QLabel* lblJoinDurationTitle = nullptr;
    QLabel* lblDuration = nullptr;
    QWidget* line = nullptr;
    QLabel* lblCloud = nullptr;
    QLabel* lblCloudCount = nullptr;
    FlatButton* btnDownload = nullptr;
    QLabel* lblStatus = nullptr;

    std::optional<HistoryMeetingDetailItem> item;
    std::optional<QString> subject;
    std::optional<QString> roomId;

    int bgHeight() const { return bgView->height(); }
    // Space below the member count: 12 with a count, -22 without.
    int countBottom() const { return countBottom_; }

    void setData(const HistoryMeetingDetailItem& item, const QString& subject, const QString& roomId);
    void refreshTexts();
    // "MM月dd日 HH:mm-HH:mm(zone)" in Chinese, "Dec 15 09:00-10:00(zone)" otherwise.
    static QString dateRangeText(const HistoryMeetingDetailItem& item);

private:
    int countBottom_ = 12;
};
