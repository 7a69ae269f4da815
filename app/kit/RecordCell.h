#pragma once

// One recent number of a records list: the name on the left, the number in
// grey on the right. It lets the pointer through to its row.

#include <QWidget>

class QLabel;

class RecordCell : public QWidget {
    Q_OBJECT
public:
    explicit RecordCell(QWidget* parent = nullptr);
    QLabel* lblName;
    QLabel* lblNumber;

    // The join page's name rule: a trailing "的云会议", "的雲會議" or "'s meeting"
    // becomes the localised "the_meeting".
    static QString displayName(const QString& name);
};
