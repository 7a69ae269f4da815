/*
 * Builds a fixed-size month calendar once, then dresses the same day buttons anew for each month
 * shown. setup and navigate both set curDate_ and go through rebuild, which reports the month,
 * builds grid_ and lets paintCells mark the buttons. Button i in dayBtns_ stands for cell i in
 * grid_, so the two are read by the same index throughout. Entering, pressing and leaving a day
 * change only its colours; the release moves selBtn_, shows the date at once and reports it later.
 * Until setup has given a month, navigation does nothing.
 */
#include "kit/DatePicker.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>

#include <array>

namespace {

constexpr int kDatePickerCellSide = 24;
constexpr qreal kDatePickerCellLeft = 27.5;
constexpr qreal kDatePickerCellStep = 36.5;
constexpr int kDatePickerLine1Top = 38;
constexpr int kDatePickerLine2Top = 77;
constexpr int kDatePickerNavSide = 12;
constexpr rt::Millis kDatePickerReportDelay{500};

// The hover fill in onDayMouse spells out the same three bytes with an alpha, so a change of
// colour has to be made there too.
const QColor& datePickerBlue()
{
    static const QColor blue = Palette::fromRGB(0x017AFF);
    return blue;
}

QPixmap datePickerNavImage(const QString& name)
{
    QPixmap pixmap(kDatePickerNavSide * 2, kDatePickerNavSide * 2);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    // Set after painting, so that the SVG fills all 24 by 24 pixels in plain pixel coordinates;
    // the ratio then makes the image 12 by 12 points, the size of the button.
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QLabel* datePickerLabel(QWidget* parent, const QString& font, const QColor& color, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    // Plain text keeps markup characters in a translated text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(font, 12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Halves round up here: column 0 is 27.5 and starts at 28, column 1 at 64, column 2 is 100.5 and
// starts at 101, so the steps alternate between 36 and 37. The week titles use row 0 with a top of
// their own, which keeps each title exactly above its days.
QRect datePickerCellRect(int row, int column, int top)
{
    // The half points of the column step fall on whole pixels every second
    // column; round the same way everywhere.
    const int left = int(std::lround(kDatePickerCellLeft + kDatePickerCellStep * column));
    return QRect(left, top + row * 30, kDatePickerCellSide, kDatePickerCellSide);
}

} // namespace

DatePicker::DatePicker(QWidget* parent) : QWidget(parent)
{
    build();
}

DatePicker::~DatePicker() = default;

void DatePicker::build()
{
    setFixedSize(kWidth, kHeight);
    lblSelDate_ = datePickerLabel(this, QStringLiteral("PingFangSC-Regular"), Palette::grayTextColor(), Qt::AlignLeft);
    lblSelDate_->setGeometry(15, 0, kWidth - 30, kDatePickerLine1Top);

    line1_ = new QWidget(this);
    line1_->setGeometry(0, kDatePickerLine1Top, kWidth, 1);
    // A plain child QWidget paints no background by itself; without this the palette colour of the
    // line would not show.
    line1_->setAutoFillBackground(true);
    QPalette linePalette = line1_->palette();
    linePalette.setColor(QPalette::Window, Palette::lightGrayColor());
    line1_->setPalette(linePalette);
    line2_ = new QWidget(this);
    line2_->setGeometry(0, kDatePickerLine2Top, kWidth, 1);
    line2_->setAutoFillBackground(true);
    line2_->setPalette(linePalette);

    // Centres the 12 point buttons between the lines: 39 + 13 = 52, and 52 + 12 + 13 = 77, the top
    // of the second line.
    const int navTop = kDatePickerLine1Top + 1 + 13;
    auto makeNav = [this, navTop](const QString& image, int left) {
        auto* button = new FlatButton(this);
        button->setImageTitleLayout(ImageTitleLayout::imageOnly);
        button->setButtonColor(Qt::transparent);
        button->setActiveButtonColor(Qt::transparent);
        button->setImage(datePickerNavImage(image));
        button->setGeometry(left, navTop, kDatePickerNavSide, kDatePickerNavSide);
        return button;
    };
    btnPreYear_ = makeNav(QStringLiteral("icon_pre_year"), 15);
    btnPreMonth_ = makeNav(QStringLiteral("icon_pre_month"), 15 + kDatePickerNavSide + 5);
    btnNextYear_ = makeNav(QStringLiteral("icon_next_year"), kWidth - 15 - kDatePickerNavSide);
    btnNextMonth_ = makeNav(QStringLiteral("icon_next_month"), kWidth - 15 - 2 * kDatePickerNavSide - 5);
    connect(btnPreYear_, &QAbstractButton::clicked, this, [this] { showPreviousYear(); });
    connect(btnPreMonth_, &QAbstractButton::clicked, this, [this] { showPreviousMonth(); });
    connect(btnNextMonth_, &QAbstractButton::clicked, this, [this] { showNextMonth(); });
    connect(btnNextYear_, &QAbstractButton::clicked, this, [this] { showNextYear(); });

    lblCurDate_ = datePickerLabel(this, QStringLiteral("PingFangSC-Medium"), Qt::black, Qt::AlignHCenter);
    // right() is the last pixel inside the button, hence the + 1: 43 + 1 + 20 = 64. With curRight
    // at 256 - 20 = 236 the header gets 172 points and stays 20 clear of the buttons on both
    // sides.
    const int curLeft = btnPreMonth_->geometry().right() + 1 + 20;
    const int curRight = btnNextMonth_->geometry().left() - 20;
    lblCurDate_->setGeometry(curLeft, kDatePickerLine1Top + 1, curRight - curLeft,
                             kDatePickerLine2Top - kDatePickerLine1Top - 1);

    // This is 78, which puts the titles at 84 and the first day row at 114. A sixth row starts at
    // 114 + 5 * 30 = 264 and ends at 288, exactly kHeight, so there is no room for a seventh.
    const int gridTop = kDatePickerLine2Top + 1;
    for (int c = 0; c < 7; ++c) {
        QLabel* title = datePickerLabel(this, QStringLiteral("PingFangSC-Medium"), Palette::grayTextColor(),
                                        Qt::AlignHCenter);
        title->setGeometry(datePickerCellRect(0, c, gridTop + 6));
        weekTitleLbls_.push_back(title);
    }
    for (int i = 0; i < kMonthGridCells; ++i) {
        auto* cell = new FlatButton(this);
        cell->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
        cell->setTextColor(Qt::black);
        cell->setActiveTextColor(Qt::white);
        cell->setButtonColor(Qt::white);
        cell->setActiveButtonColor(datePickerBlue());
        cell->setBorderColor_cus(Qt::white);
        cell->setActiveBorderColor(Qt::white);
        cell->setBorderWidth_cus(1);
        // Index 9 gives row 1, column 2: left 101, top 114 + 30 = 144.
        cell->setGeometry(datePickerCellRect(i / 7, i % 7, gridTop + 36));
        // Until the first setup the grid is empty and inert.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // i is captured by value, so each button reports its own index into dayBtns_ and
        // grid_.cells.
        cell->setupMouseCallback([this, i](MouseType type, QEvent*) { onDayMouse(i, int(type)); });
        dayBtns_.push_back(cell);
    }
    // Has to come after the title loop, since it writes to all seven entries of weekTitleLbls_.
    setupTexts();
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this,
                                                    [this](const rt::Notification&) { setupTexts(); });
}

void DatePicker::setupTexts()
{
    // The keys stand in column order with Monday at column 0; the cells of grid_ have to start
    // their weeks on the same day.
    static const std::array<const char*, 7> keys = {"week_title_monday", "week_title_tuesday",
                                                    "week_title_wednesday", "week_title_thursday",
                                                    "week_title_friday", "week_title_saturday",
                                                    "week_title_sunday"};
    for (int c = 0; c < 7; ++c)
        weekTitleLbls_[c]->setText(l10n::text(QString::fromLatin1(keys[c])));
    // Before the first setup there is no month to name, so the header stays empty.
    if (curDate_)
        lblCurDate_->setText(monthHeader(*curDate_, l10n::Localizer::shared().language()));
}

// The callbacks are stored before rebuild because rebuild calls switchDateCallback_ at once: the
// owner hears of the first month during setup itself. A missing or invalid curDate falls back to
// the present, so navigation has a month to start from. selDate fills the top label and marks a
// cell, but does not choose the month shown.
void DatePicker::setup(std::optional<QDateTime> selDate, std::optional<QDateTime> curDate,
                       DateCallback selDateCallback, DateCallback switchDateCallback)
{
    selDate_ = std::move(selDate);
    curDate_ = std::move(curDate);
    selDateCallback_ = std::move(selDateCallback);
    switchDateCallback_ = std::move(switchDateCallback);
    lblSelDate_->setText(selDate_ ? selDate_->toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) : QString());
    if (!curDate_ || !curDate_->isValid())
        curDate_ = rt::now();
    rebuild();
}

void DatePicker::navigate(int years, int months)
{
    if (!curDate_)
        return;
    curDate_ = shiftMonth(*curDate_, years, months);
    rebuild();
}

void DatePicker::rebuild()
{
    if (!curDate_)
        return;
    // Both marks belong to the month shown before. paintCells sets them again only if the new grid
    // has such a cell, so in a month without today todayBtn_ stays null.
    todayBtn_ = nullptr;
    selBtn_ = nullptr;
    lblCurDate_->setText(monthHeader(*curDate_, l10n::Localizer::shared().language()));
    if (switchDateCallback_) {
        // The callback is the owner's code and may delete the picker. No member may be touched
        // after that, so the guard is checked before grid_ is written.
        QPointer<DatePicker> alive(this);
        switchDateCallback_(*curDate_);
        if (!alive)
            return;
    }
    grid_ = buildMonthGrid(*curDate_, rt::now(), selDate_);
    paintCells();
}

void DatePicker::paintCells()
{
    // The second bound keeps a grid with fewer cells than there are buttons from being read past
    // its end.
    for (int i = 0; i < kMonthGridCells && i < int(grid_.cells.size()); ++i) {
        const MonthCell& cell = grid_.cells[i];
        FlatButton* button = dayBtns_[i];
        button->setTitle(QString::number(cell.day));
        button->setButtonColor(Qt::white);
        button->setAttribute(Qt::WA_TransparentForMouseEvents, !cell.enabled);
        // The looks are laid over each other in this order. Today changes text and border;
        // selected then replaces fill and text and leaves the border alone. A day that is both
        // sets both pointers and ends up looking selected.
        applyNormalLook(button, i);
        if (cell.isToday) {
            applyTodayLook(button);
            todayBtn_ = button;
        }
        if (cell.isSelected) {
            applySelectedLook(button);
            selBtn_ = button;
        }
    }
}

void DatePicker::applyNormalLook(FlatButton* button, int index)
{
    // An index outside the grid counts as a disabled day and gets grey text instead of a read out
    // of bounds.
    const bool enabled = index >= 0 && index < int(grid_.cells.size()) && grid_.cells[index].enabled;
    button->setButtonColor(Qt::white);
    button->setTextColor(enabled ? QColor(Qt::black) : Palette::grayTextColor());
    button->setBorderColor_cus(Qt::white);
}

void DatePicker::applyTodayLook(FlatButton* button)
{
    button->setButtonColor(Qt::white);
    button->setTextColor(datePickerBlue());
    button->setBorderColor_cus(datePickerBlue());
}

void DatePicker::applySelectedLook(FlatButton* button)
{
    button->setButtonColor(datePickerBlue());
    button->setTextColor(Qt::white);
}

void DatePicker::onDayMouse(int index, int rawType)
{
    // Also turns away everything before the first setup, while grid_.cells is still empty.
    if (index >= int(grid_.cells.size()) || !grid_.cells[index].enabled)
        return;
    FlatButton* button = dayBtns_[index];
    switch (MouseType(rawType)) {
    case MouseType::enter:
        if (button == selBtn_)
            return;
        button->setTextColor(button == todayBtn_ ? datePickerBlue() : QColor(Qt::black));
        // lround(255 * 0.15) is 38, a light tint of the blue. The border is not touched, so today
        // keeps its blue frame while hovered.
        button->setButtonColor(QColor(0x01, 0x7A, 0xFF, int(std::lround(255 * 0.15))));
        return;
    case MouseType::down:
        button->setTextColor(Qt::white);
        button->setButtonColor(datePickerBlue());
        return;
    case MouseType::exit:
        // Selected is tested before today, the same precedence as in paintCells.
        if (button == selBtn_)
            applySelectedLook(button);
        else if (button == todayBtn_)
            applyTodayLook(button);
        else
            applyNormalLook(button, index);
        return;
    case MouseType::up: {
        // Only the earlier selection is redrawn. The new one already has its blue fill and white
        // text from the press, and exit keeps that look once selBtn_ names it.
        if (selBtn_ && selBtn_ != button) {
            FlatButton* previous = selBtn_;
            if (previous == todayBtn_) {
                applyTodayLook(previous);
            } else {
                const auto it = std::find(dayBtns_.begin(), dayBtns_.end(), previous);
                applyNormalLook(previous, int(it - dayBtns_.begin()));
            }
        }
        selBtn_ = button;
        // Copied, because grid_ may hold another month by the time the delayed report runs.
        const QDateTime date = grid_.cells[index].date;
        lblSelDate_->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
        // Each release schedules a report of its own. selDateCallback_ is read only when the delay
        // is over, so a setup in the meantime decides who receives the date.
        rt::after(kDatePickerReportDelay, this, [this, date] {
            if (selDateCallback_)
                selDateCallback_(date);
        });
        return;
    }
    }
}

QString DatePicker::selectedDateText() const
{
    return lblSelDate_->text();
}

QString DatePicker::headerText() const
{
    return lblCurDate_->text();
}

QString DatePicker::weekTitle(int column) const
{
    return weekTitleLbls_.at(column)->text();
}

FlatButton* DatePicker::navigationButton(int index) const
{
    // Left to right as on screen; at() throws for an index outside 0 to 3.
    const std::array<FlatButton*, 4> buttons = {btnPreYear_, btnPreMonth_, btnNextMonth_, btnNextYear_};
    return buttons.at(index);
}

void DatePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
}
