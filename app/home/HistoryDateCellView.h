#pragma once

// The day header of the history list: date and year, with a check box in
// manage mode, on a #F6F8FB fill.

#include <QWidget>

class QCheckBox;
class QLabel;

class HistoryDateCellView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryDateCellView(QWidget* parent = nullptr);

    QLabel* lblDate = nullptr;
    QLabel* lblYear = nullptr;
    QCheckBox* cbkCheck = nullptr;

    int leftPadding() const { return leftPadding_; }
    void setLeftPadding(int padding);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int leftPadding_ = 16;
};
