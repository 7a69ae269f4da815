#pragma once

// The day header of the home page's booked-meeting list: the day of the
// month, then month and weekday.

#include <QWidget>

class QLabel;

class HomeDateCellView : public QWidget {
    Q_OBJECT
public:
    explicit HomeDateCellView(QWidget* parent = nullptr);

    QLabel* lblDay = nullptr;
    QLabel* lblDateInfo = nullptr;
};
