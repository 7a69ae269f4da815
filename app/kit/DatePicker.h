#pragma once

// A month calendar from which the user picks one day, today or later. The
// owner passes its chosen date and the month to show; the picker reports each
// month it switches to at once and a picked day half a second after the
// click (not at all when the picker is gone by then).

#include "kit/MonthGrid.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FlatButton;
class QLabel;

class DatePicker : public QWidget {
    Q_OBJECT
public:
    using DateCallback = std::function<void(const QDateTime&)>;

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 288;

    explicit DatePicker(QWidget* parent = nullptr);
    ~DatePicker() override;

    void setup(std::optional<QDateTime> selDate, std::optional<QDateTime> curDate, DateCallback selDateCallback,
               DateCallback switchDateCallback);

    // Navigation, as the four buttons do it.
    void showPreviousYear() { navigate(-1, 0); }
    void showPreviousMonth() { navigate(0, -1); }
    void showNextMonth() { navigate(0, 1); }
    void showNextYear() { navigate(1, 0); }

    std::optional<QDateTime> selDate() const { return selDate_; }
    std::optional<QDateTime> curDate() const { return curDate_; }
    const MonthGrid& grid() const { return grid_; }
    FlatButton* dayButton(int index) const { return dayBtns_.at(index); }
    FlatButton* selBtn() const { return selBtn_; }
    FlatButton* todayBtn() const { return todayBtn_; }
    QString selectedDateText() const;
    QString headerText() const;
    QString weekTitle(int column) const;
    FlatButton* navigationButton(int index) const; // pre year, pre month, next month, next year

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void setupTexts();
    void navigate(int years, int months);
    void rebuild();
    void paintCells();
    void applyNormalLook(FlatButton* button, int index);
    void applyTodayLook(FlatButton* button);
    void applySelectedLook(FlatButton* button);
    void onDayMouse(int index, int type);

    QLabel* lblSelDate_ = nullptr;
    QWidget* line1_ = nullptr;
    FlatButton* btnPreYear_ = nullptr;
    FlatButton* btnPreMonth_ = nullptr;
    QLabel* lblCurDate_ = nullptr;
    FlatButton* btnNextYear_ = nullptr;
    FlatButton* btnNextMonth_ = nullptr;
    QWidget* line2_ = nullptr;
    std::vector<QLabel*> weekTitleLbls_;
    std::vector<FlatButton*> dayBtns_;
    MonthGrid grid_;
    FlatButton* selBtn_ = nullptr;
    FlatButton* todayBtn_ = nullptr;
    std::optional<QDateTime> selDate_;
    std::optional<QDateTime> curDate_;
    DateCallback selDateCallback_;
    DateCallback switchDateCallback_;
};
