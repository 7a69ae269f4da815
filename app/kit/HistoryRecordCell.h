#pragma once

// A row of the recent-numbers drop-down: an icon, the display name and the
// number grouped by three.

#include "data/CallRecord.h"

#include <QWidget>

#include <optional>

class QLabel;

class HistoryRecordCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 24;

    explicit HistoryRecordCell(QWidget* parent = nullptr);

    // Fills the cell for `record`. Share records show the device, meeting or
    // person icon; other records show none (a reused cell keeps nothing of
    // the row before).
    void configure(const CallRecord& record);

    const std::optional<CallRecord>& record() const { return record_; }

    QLabel* iconHigh() const { return iconHigh_; }
    QLabel* lblName() const { return lblName_; }
    QLabel* lblRecently() const { return lblRecently_; }
    QLabel* lblNumber() const { return lblNumber_; }

    // The icon a record gets; a null image for none.
    static QImage iconFor(const CallRecord& record);

private:
    QLabel* iconHigh_;
    QLabel* lblName_;
    QLabel* lblRecently_;
    QLabel* lblNumber_;
    std::optional<CallRecord> record_;
};
