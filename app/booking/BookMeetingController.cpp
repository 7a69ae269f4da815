#include "booking/BookMeetingController.h"

#include "booking/TimeTextField.h"
#include "booking/TimezoneView.h"

#include "core/CountFormat.h"
#include "core/DigitFormat.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/BookMeetingItem.h"
#include "data/ReplyJson.h"
#include "data/RoomConfig.h"
#include "data/UserItem.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/ClearButton.h"
#include "kit/CommonMenuConfig.h"
#include "kit/DatePicker.h"
#include "kit/ElidedLabel.h"
#include "kit/FlatButton.h"
#include "kit/ReturnKeyMonitor.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/Menu.h"
#include "kit/Window.h"
#include "kit/TextField.h"
#include "kit/TimeUtils.h"
#include "kit/TimezoneModel.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/Palette.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

QString formText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

QLabel* caption(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Medium"), 13));
    label->setStyleSheet(QStringLiteral("color: #333333;"));
    return label;
}

QWidget* box(QWidget* parent, const char* name)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setFixedHeight(36);
    return view;
}

// The arrow button at the right end of a box.
FlatButton* boxArrow(QWidget* parent, const char* name)
{
    FlatButton* button = booking::arrowButton(parent, name);
    button->setFixedSize(28, 34);
    return button;
}

QLabel* boxLabel(QWidget* parent, const char* name)
{
    auto* label = new ElidedLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(QStringLiteral("PingFangSC-Semibold"), 14));
    label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // Long zone names are cut, never widen the form.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

std::shared_ptr<Configuration> commonConfig(qreal width, qreal itemHeight)
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(width);
    config->setMenuItemHeight(itemHeight);
    return config;
}

} // namespace

BookMeetingController::BookMeetingController(BookingServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("BookMeetingController"));
    const QDate today = rt::now().toLocalTime().date();
    swtStartDate = swtEndDate = selStartDate = selEndDate = today;
    zoneContentView = new TimezoneView();
    zoneContentView->setFixedSize(320, 300);
    setupUI();
    bindEvent();
    setupDefaults();
    reloadTexts();
    returnKey_ = new ReturnKeyMonitor(this, btnFinish, 2.0, ReturnKeyMonitor::isWindowContent);
}

BookMeetingController::~BookMeetingController()
{
    for (const auto& menu : {startTimeMenu, endTimeMenu, numberMenu, pickMenu, zoneMenu})
        if (menu && menu->isOpen())
            menu->dismiss(false, false);
    delete zoneContentView;
    delete picker.data();
}

void BookMeetingController::setupUI()
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    zoneItem = booking::deviceZone();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 24, 30, 30);
    column->setSpacing(8);

    lblSubject = caption(this, "lblSubject");
    subjectBorder = box(this, "subjectBorder");
    subjectBorder->setAttribute(Qt::WA_StyledBackground);
    txtSubject = new TextField(subjectBorder);
    txtSubject->setObjectName(QStringLiteral("txtSubject"));
    booking::useCenteredCell(txtSubject, kitFont(QStringLiteral("PingFangSC-Semibold"), 14), false);
    txtSubject->setFirstResponderDelegate(this);
    txtSubject->setValidator(new CountFormat(subjectMaxCount, false, txtSubject));
    btnSubjectClear = makeClearButton(subjectBorder);
    attachClearButton(txtSubject, btnSubjectClear);
    {
        auto* row = new QHBoxLayout(subjectBorder);
        row->setContentsMargins(8, 0, 5, 0);
        row->setSpacing(5);
        row->addWidget(txtSubject, 1);
        row->addWidget(btnSubjectClear);
    }
    textFieldDidResignFirstResponder(txtSubject);
    column->addWidget(lblSubject);
    column->addWidget(subjectBorder);

    const auto dateTimeRow = [&](QLabel*& title, const char* titleName, QWidget*& dateView, const char* dateName,
                                 QLabel*& dateLabel, const char* dateLabelName, FlatButton*& dateButton,
                                 const char* dateButtonName, QWidget*& timeView, const char* timeName,
                                 TimeTextField*& timeText, const char* timeTextName, FlatButton*& timeButton,
                                 const char* timeButtonName) {
        title = caption(this, titleName);
        dateView = box(this, dateName);
        dateLabel = boxLabel(dateView, dateLabelName);
        dateButton = booking::boxButton(dateView, dateLabel, dateButtonName, 7);
        timeView = box(this, timeName);
        timeView->setFixedWidth(96);
        timeText = new TimeTextField(timeView);
        timeText->setObjectName(QString::fromLatin1(timeTextName));
        booking::useCenteredCell(timeText, kitFont(QStringLiteral("PingFangSC-Semibold"), 14), false);
        timeButton = boxArrow(timeView, timeButtonName);
        auto* timeRow = new QHBoxLayout(timeView);
        timeRow->setContentsMargins(8, 1, 1, 1);
        timeRow->setSpacing(0);
        timeRow->addWidget(timeText, 1);
        timeRow->addWidget(timeButton);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(dateView, 1);
        row->addWidget(timeView);
        column->addSpacing(6);
        column->addWidget(title);
        column->addLayout(row);
    };
    dateTimeRow(lblStartTime, "lblStartTime", startDateView, "startDateView", lblStartDate, "lblStartDate",
                btnStartDate, "btnStartDate", startTimeView, "startTimeView", txtStartTime, "txtStartTime",
                btnStartTime, "btnStartTime");
    dateTimeRow(lblEndTime, "lblEndTime", endDateView, "endDateView", lblEndDate, "lblEndDate", btnEndDate,
                "btnEndDate", endTimeView, "endTimeView", txtEndTime, "txtEndTime", btnEndTime, "btnEndTime");

    const auto choiceRow = [&](QLabel*& title, const char* titleName, QWidget*& view, const char* viewName,
                               QLabel*& label, const char* labelName, FlatButton*& button, const char* buttonName) {
        title = caption(this, titleName);
        view = box(this, viewName);
        label = boxLabel(view, labelName);
        label->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
        button = booking::boxButton(view, label, buttonName, 7);
        column->addSpacing(6);
        column->addWidget(title);
        column->addWidget(view);
    };
    choiceRow(lblZoneTitle, "lblZoneTitle", zoneView, "zoneView", lblZone, "lblZone", btnZone, "btnZone");
    choiceRow(lblSetup, "lblSetup", setupView, "setupView", lblNumber, "lblNumber", btnNumber, "btnNumber");

    cbkPwd = new QCheckBox(this);
    cbkPwd->setObjectName(QStringLiteral("cbkPwd"));
    cbkPwd->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 13));
    txtPwd = new TextField(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setFixedHeight(36);
    booking::useCenteredCell(txtPwd, kitFont(QStringLiteral("PingFangSC-Regular"), 14), true);
    auto* digits = new DigitFormat(txtPwd);
    digits->maxCount = 4;
    txtPwd->setValidator(digits);
    txtPwd->hide();
    column->addSpacing(14);
    column->addWidget(cbkPwd);
    column->addWidget(txtPwd);
    column->addStretch(1);

    btnFinish = new FlatButton(this);
    btnFinish->setObjectName(QStringLiteral("btnFinish"));
    btnFinish->setFixedHeight(40);
    booking::stylePrimaryButton(btnFinish, kitFont(QStringLiteral("PingFangSC-Regular"), 15), false);
    column->addWidget(btnFinish);

    booking::styleInputBoxes({startDateView, startTimeView, endDateView, endTimeView, setupView, zoneView});

    startTimeMenu = makeTimeMenu(true);
    endTimeMenu = makeTimeMenu(false);
}

void BookMeetingController::bindEvent()
{
    QPointer<BookMeetingController> weak(this);
    const auto onTap = [&](FlatButton* button, std::function<void(BookMeetingController&)> action) {
        safeDrive(taps(button), [weak, action = std::move(action)] {
            if (weak)
                action(*weak);
        }).disposed(bag_);
    };
    onTap(btnStartDate, [](BookMeetingController& c) { c.showStartDatePicker(); });
    onTap(btnEndDate, [](BookMeetingController& c) { c.showEndDatePicker(); });
    onTap(btnStartTime, [](BookMeetingController& c) { c.showTimeMenu(true); });
    onTap(btnEndTime, [](BookMeetingController& c) { c.showTimeMenu(false); });
    onTap(btnNumber, [](BookMeetingController& c) { c.showNumberMenu(); });
    onTap(btnZone, [](BookMeetingController& c) { c.showZoneMenu(); });
    onTap(btnFinish, [](BookMeetingController& c) { c.submit(); });
    // The check box flips at once, so its reaction is never dropped.
    connect(cbkPwd, &QCheckBox::clicked, this, [this] { passwordSwitchTapped(); });
    connect(txtPwd, &QLineEdit::textChanged, this, [this](const QString& text) { passwordChanged(text); });
    // A click on a time opens its list like the arrow; typing goes on.
    connect(txtStartTime, &TimeTextField::pressed, this, [this] { openTimeMenu(true); });
    connect(txtEndTime, &TimeTextField::pressed, this, [this] { openTimeMenu(false); });
    connect(txtStartTime, &TimeTextField::timeEdited, this, [this](const QString& text) { selStartTime = text; });
    connect(txtEndTime, &TimeTextField::timeEdited, this, [this](const QString& text) { selEndTime = text; });
    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(k_JoinPsw_Changed_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->joinPasswordChanged();
    });
    center.observe(l10n::Localizer::languageChangeNotificationName(), this, [weak](const rt::Notification&) {
        if (weak)
            weak->reloadTexts();
    });
}

void BookMeetingController::setupDefaults()
{
    AppDataCache* cache = services_->cache;
    if (cache && cache->curUser && cache->curUser->nickName)
        txtSubject->setText(formText("book_meeting_subject").arg(*cache->curUser->nickName));
    lblNumber->setText(formText("quick_meeting_random_type"));
    const book_time::DefaultSpan span = book_time::defaultSpan(rt::now());
    selStartDate = span.startDate;
    selEndDate = span.endDate;
    selStartTime = span.startTime;
    selEndTime = span.endTime;
    txtStartTime->setText(selStartTime);
    txtEndTime->setText(selEndTime);
    lblStartDate->setText(book_time::dateText(selStartDate));
    lblEndDate->setText(book_time::dateText(selEndDate));
}

void BookMeetingController::computeDefaultTimes()
{
    if (!selStartTime.isEmpty() && !selEndTime.isEmpty()) {
        defaultStartTime = selStartTime;
        defaultEndTime = selEndTime;
        return;
    }
    const book_time::DefaultSpan span = book_time::defaultSpan(rt::now());
    defaultStartTime = span.startTime;
    defaultEndTime = span.endTime;
    if (selStartTime.isEmpty() && selEndTime.isEmpty()) {
        selStartTime = defaultStartTime;
        selEndTime = defaultEndTime;
    }
}

std::shared_ptr<Menu> BookMeetingController::makeTimeMenu(bool start)
{
    auto config = std::make_shared<TimeSelConfig>();
    config->setContentWidth(130);
    config->setMenuItemHeight(32);
    QString& defaultTime = start ? defaultStartTime : defaultEndTime;
    std::optional<QUuid>& defaultId = start ? defaultStartId : defaultEndId;
    if (defaultTime.isEmpty())
        computeDefaultTimes();
    QPointer<BookMeetingController> weak(this);
    std::vector<MenuItem> items;
    for (const QString& time : book_time::timeList()) {
        items.push_back(booking::choiceItem(time, [weak, start](const QUuid& id) {
            if (!weak)
                return;
            if (start)
                weak->startTimeSelected(id);
            else
                weak->endTimeSelected(id);
        }));
        if (time == defaultTime)
            defaultId = items.back().id();
    }
    return std::make_shared<Menu>(std::nullopt, std::move(items), defaultId, config);
}

void BookMeetingController::markDefaultTimeItems()
{
    computeDefaultTimes();
    if (const int k = book_time::timeList().indexOf(defaultStartTime); k >= 0 && startTimeMenu)
        if (auto entry = startTimeMenu->item(k))
            defaultStartId = entry->id();
    if (const int k = book_time::timeList().indexOf(defaultEndTime); k >= 0 && endTimeMenu)
        if (auto entry = endTimeMenu->item(k))
            defaultEndId = entry->id();
}

void BookMeetingController::showTimeMenu(bool start)
{
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    openTimeMenu(start);
}

void BookMeetingController::openTimeMenu(bool start)
{
    markDefaultTimeItems();
    const std::shared_ptr<Menu>& menu = start ? startTimeMenu : endTimeMenu;
    if (menu)
        menu->show(start ? startTimeView : endTimeView, nullptr, true, start ? defaultStartId : defaultEndId);
}

void BookMeetingController::startTimeSelected(const QUuid& id)
{
    if (!startTimeMenu)
        return;
    std::optional<QString> title;
    for (const MenuItem& entry : startTimeMenu->items())
        if (entry.id() == id)
            title = entry.title();
    if (!title)
        return;
    txtStartTime->setText(*title);
    selStartTime = *title;
    const int k = book_time::timeList().indexOf(*title);
    if (k < 0)
        return;
    const int endIndex = k < 47 ? k + 1 : 0;
    selEndDate = k < 47 ? selStartDate : book_time::nextDay(selStartDate);
    lblEndDate->setText(book_time::dateText(selEndDate));
    if (!endTimeMenu)
        return;
    if (auto entry = endTimeMenu->item(endIndex)) {
        endTimeMenu->selectItem(endIndex, false);
        endTimeSelected(entry->id());
    }
}

void BookMeetingController::endTimeSelected(const QUuid& id)
{
    if (!endTimeMenu)
        return;
    for (const MenuItem& entry : endTimeMenu->items()) {
        if (entry.id() == id) {
            txtEndTime->setText(entry.title());
            selEndTime = entry.title();
            return;
        }
    }
}

void BookMeetingController::showStartDatePicker()
{
    showDatePicker(true);
}

void BookMeetingController::showEndDatePicker()
{
    showDatePicker(false);
}

void BookMeetingController::showDatePicker(bool start)
{
    if (pickMenu && pickMenu->isOpen())
        pickMenu->dismiss(false, false);
    QPointer<BookMeetingController> weak(this);
    pickMenu = booking::datePickerMenu(
        picker, start ? selStartDate : selEndDate, start ? swtStartDate : swtEndDate,
        [weak, start](const QDate& day) {
            if (!weak)
                return;
            if (start)
                weak->startDatePicked(day);
            else
                weak->endDatePicked(day);
        },
        [weak, start](const QDate& month) {
            if (weak)
                (start ? weak->swtStartDate : weak->swtEndDate) = month;
        });
    pickMenu->show(start ? btnStartDate : btnEndDate, nullptr, true, std::nullopt);
}

void BookMeetingController::startDatePicked(const QDate& day)
{
    selStartDate = day;
    lblStartDate->setText(book_time::dateText(day));
    selEndDate = selStartTime == QLatin1String("23:30") ? book_time::nextDay(day) : day;
    lblEndDate->setText(book_time::dateText(selEndDate));
    if (pickMenu)
        pickMenu->dismiss(true, false);
}

void BookMeetingController::endDatePicked(const QDate& day)
{
    selEndDate = day;
    lblEndDate->setText(book_time::dateText(day));
    if (pickMenu)
        pickMenu->dismiss(true, false);
}

QString BookMeetingController::ownNumber() const
{
    AppDataCache* cache = services_->cache;
    return cache && cache->curUser ? cache->curUser->qpNum.value_or(QString()) : QString();
}

std::shared_ptr<Menu> BookMeetingController::makeNumberMenu()
{
    auto config = std::make_shared<CommonMenuConfig>();
    config->setContentWidth(320);
    config->setMenuItemHeight(32);
    config->setRememberSelType(true);
    QPointer<BookMeetingController> weak(this);
    const QString suffix = QStringLiteral(" (") + ownNumber() + QStringLiteral(")");
    std::vector<MenuItem> items;
    items.push_back(booking::choiceItem(formText("quick_meeting_random_type"), [weak](const QUuid&) {
        if (weak)
            weak->randomNumberSelected();
    }));
    items.push_back(booking::choiceItem(formText("quick_meeting_fixed_type") + suffix, [weak, suffix](const QUuid&) {
        if (weak)
            weak->fixedNumberSelected(suffix);
    }));
    const QUuid first = items.front().id();
    return std::make_shared<Menu>(std::nullopt, std::move(items), first, config);
}

void BookMeetingController::showNumberMenu()
{
    if (numberMenu)
        numberMenu->show(btnNumber, nullptr, true, std::nullopt);
}

QString& BookMeetingController::currentPassword()
{
    return numberType == 0 ? randomPwd : fixedPwd;
}

void BookMeetingController::showPasswordField(bool on)
{
    cbkPwd->setChecked(on);
    txtPwd->setVisible(on);
    if (on)
        txtPwd->setFocus();
}

void BookMeetingController::randomNumberSelected()
{
    numberType = 0;
    lblNumber->setText(formText("quick_meeting_random_type"));
    const QString password = randomPwd;
    txtPwd->setText(password);
    showPasswordField(!password.isEmpty());
    txtPwd->setCursorPosition(int(txtPwd->text().size()));
}

void BookMeetingController::fixedNumberSelected(const QString& suffix)
{
    lblNumber->setText(formText("quick_meeting_fixed_type") + suffix);
    numberType = 1;
    if (fixedPwd.isEmpty()) {
        AppDataCache* cache = services_->cache;
        fixedPwd = cache && cache->roomConfig ? cache->roomConfig->joinPsw.value_or(QString()) : QString();
    }
    const QString password = fixedPwd;
    showPasswordField(!password.isEmpty());
    txtPwd->setText(password);
    txtPwd->setCursorPosition(int(txtPwd->text().size()));
}

void BookMeetingController::passwordSwitchTapped()
{
    if (!cbkPwd->isChecked()) {
        txtPwd->hide();
        // The field shows the current type's password, which is now none.
        txtPwd->clear();
        currentPassword().clear();
        return;
    }
    if (txtPwd->text().isEmpty()) {
        const int drawn = randomPassword ? randomPassword() : int(QRandomGenerator::global()->bounded(1000, 10000));
        const QString text = QString::number(drawn);
        txtPwd->setText(text);
        currentPassword() = text;
    }
    txtPwd->show();
    txtPwd->setFocus();
}

void BookMeetingController::passwordChanged(const QString& text)
{
    currentPassword() = text;
}

void BookMeetingController::joinPasswordChanged()
{
    if (numberType != 1)
        return;
    AppDataCache* cache = services_->cache;
    const QString joinPsw = cache && cache->roomConfig ? cache->roomConfig->joinPsw.value_or(QString()) : QString();
    fixedPwd = joinPsw;
    txtPwd->setText(joinPsw);
    cbkPwd->setChecked(!joinPsw.isEmpty());
}

void BookMeetingController::makeZoneMenu()
{
    auto config = commonConfig(320, zoneContentView->height());
    QPointer<BookMeetingController> weak(this);
    zoneContentView->reload(zoneItem, TimeUtils::allTimezones(), [weak](const std::shared_ptr<TimezoneModel>& zone) {
        if (weak)
            weak->zoneSelected(zone);
    });
    zoneMenu = std::make_shared<Menu>(std::nullopt, std::vector<MenuItem>{MenuItem(zoneContentView)}, std::nullopt,
                                      config);
}

void BookMeetingController::showZoneMenu()
{
    if (zoneMenu)
        zoneMenu->show(btnZone, nullptr, true, std::nullopt);
    QPointer<TimezoneView> list(zoneContentView);
    rt::after(rt::Millis(100), this, [list] {
        if (list)
            list->scrollToSelected();
    });
}

void BookMeetingController::zoneSelected(const std::shared_ptr<TimezoneModel>& zone)
{
    if (!zone)
        return;
    lblZone->setText(zone->timezoneString.value_or(QString()));
    zoneItem = zone;
    if (zoneMenu && zoneMenu->isOpen())
        zoneMenu->dismiss(true, false);
}

void BookMeetingController::reloadTexts()
{
    btnFinish->setTitle(formText("complete"));
    lblSubject->setText(formText("book_meeting_subject_title"));
    lblStartTime->setText(formText("book_meeting_start"));
    lblEndTime->setText(formText("book_meeting_end"));
    lblSetup->setText(formText("book_meeting_setup"));
    cbkPwd->setText(formText("book_meeting_setpwd"));
    txtSubject->setPlaceholderText(formText("book_meeting_subject_ph"));
    txtPwd->setPlaceholderText(formText("book_meeting_pwd_ph"));
    window()->setWindowTitle(formText(item ? "book_meeting_edit_title" : "book_cloud_meeting"));
    lblZoneTitle->setText(formText("zone_title"));
    lblZone->setText(TimeUtils::timezoneInfo(zoneItem ? zoneItem->timezoneIdString : std::nullopt).label);
    if (!zoneMenu) {
        makeZoneMenu();
    } else {
        QPointer<BookMeetingController> weak(this);
        zoneContentView->reload(zoneItem, TimeUtils::allTimezones(),
                                [weak](const std::shared_ptr<TimezoneModel>& zone) {
                                    if (weak)
                                        weak->zoneSelected(zone);
                                });
    }
    numberMenu = makeNumberMenu();
    lblNumber->setText(numberType == 0 ? formText("quick_meeting_random_type")
                                       : formText("quick_meeting_fixed_type") + QStringLiteral(" (") + ownNumber() +
                                             QStringLiteral(")"));
    lblStartDate->setText(book_time::dateText(selStartDate));
    lblEndDate->setText(book_time::dateText(selEndDate));
}

void BookMeetingController::loadItem(const std::shared_ptr<BookMeetingItem>& booked)
{
    if (!booked)
        return;
    item = booked;
    txtSubject->setText(booked->roomSubject);
    if (booked->startDate && booked->endDate) {
        selStartDate = booked->startDate->date();
        selEndDate = booked->endDate->date();
        selStartTime = booked->startDate->toString(QStringLiteral("HH:mm"));
        selEndTime = booked->endDate->toString(QStringLiteral("HH:mm"));
        lblStartDate->setText(book_time::dateText(selStartDate));
        lblEndDate->setText(book_time::dateText(selEndDate));
        txtStartTime->setText(selStartTime);
        txtEndTime->setText(selEndTime);
        if (booked->timeZone && booked->timeZoneId)
            zoneItem = std::make_shared<TimezoneModel>(booked->timeZone, booked->timeZoneId, 0);
        else
            zoneItem = booking::deviceZone();
        if (!booked->joinPsw.isEmpty()) {
            randomPwd = booked->joinPsw;
            txtPwd->setText(booked->joinPsw);
            showPasswordField(true);
        }
        // The meeting number of a booked meeting stays as it is.
        lblSetup->hide();
        setupView->hide();
        defaultStartTime.clear();
        defaultEndTime.clear();
        startTimeMenu = makeTimeMenu(true);
        endTimeMenu = makeTimeMenu(false);
    }
    reloadTexts();
}

void BookMeetingController::textFieldDidBecomeFirstResponder(QLineEdit* field)
{
    if (field == txtSubject)
        booking::paintSubjectBorder(subjectBorder, true);
}

void BookMeetingController::textFieldDidResignFirstResponder(QLineEdit* field)
{
    if (field == txtSubject)
        booking::paintSubjectBorder(subjectBorder, false);
}

void BookMeetingController::saveJoinPassword(const QString& password)
{
    if (!services_->provider)
        return;
    // The reply matters after the form has gone too: it updates the cache.
    BookingServicesPtr services = services_;
    services_->provider->request(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::joinPsw{password}}})
        .subscribe(
            [services, password](const nlohmann::json& reply) {
                if (ReplyJson::statusIsTrue(reply)) {
                    AppDataCache* cache = services->cache;
                    RoomConfig::changeJoinPassword(cache && cache->roomConfig ? &*cache->roomConfig : nullptr,
                                                   password);
                    return;
                }
                const auto msg = reply.is_object() ? reply.find("msg") : reply.end();
                if (msg == reply.end() || !msg->is_string())
                    return;
                const QString text = QString::fromStdString(msg->get<std::string>());
                if (text.trimmed().isEmpty() || !services->alerts)
                    return;
                services->alerts->showTipsAlert(QString(), text, formText("know_title"), QString(), QString(),
                                                std::nullopt, std::nullopt, true, 3, 400);
            },
            [](const rx::Error&) {});
}

void BookMeetingController::submit()
{
    // One booking at a time: a second one would book the meeting twice.
    if (isSubmitting)
        return;
    const QString subject = txtSubject->text();
    // Spaces alone are no subject.
    if (Tools::isBlank(subject)) {
        toast(this, QStringLiteral("no_subject"));
        return;
    }
    const book_time::SpanCheck span =
        book_time::checkSpan(selStartDate, selStartTime, selEndDate, selEndTime,
                             zoneItem ? zoneItem->timezoneIdString.value_or(QString()) : QString(), rt::now());
    if (!span.error.isEmpty()) {
        toast(this, span.error);
        return;
    }
    QString roomId;
    if (item)
        roomId = item->roomId;
    else
        roomId = numberType == 0 ? QStringLiteral("0") : ownNumber();
    QString joinPwd;
    if (cbkPwd->isChecked()) {
        const QString password = numberType == 0 ? randomPwd : fixedPwd;
        if (password.isEmpty()) {
            toast(this, QStringLiteral("pwd_empty_tips"));
            return;
        }
        if (password.size() <= 3) {
            toast(this, QStringLiteral("pwd_length_tips"));
            return;
        }
        joinPwd = password;
    }
    // The personal room takes the password only once the booking that uses
    // it went through: a refused booking changes nothing.
    const QString roomPassword = numberType == 1 ? joinPwd : QString();
    if (!services_->provider)
        return;
    ZuvanAPI::bookMeeting request;
    request.subject = subject;
    request.startT = span.startT;
    request.endT = span.endT;
    request.roomId = roomId;
    request.joinPwd = joinPwd;
    request.bookId = item ? item->bookId : QString();
    request.type = QStringLiteral("0");
    request.oprType = QStringLiteral("1");
    request.timeZone = zoneItem ? zoneItem->timezoneString.value_or(QString()) : QString();
    request.timeZoneId = zoneItem ? zoneItem->timezoneIdString.value_or(QString()) : QString();
    QPointer<BookMeetingController> weak(this);
    booking::sendBooking(
        *services_->provider, request, this,
        [weak](bool pending) {
            if (weak)
                weak->isSubmitting = pending;
        },
        toast, bag_,
        [weak, roomPassword] {
            if (weak && !roomPassword.isEmpty())
                weak->saveJoinPassword(roomPassword);
        });
}
