/*
 * Shows the user's room from the cached account and room record, and sets, changes or removes its
 * join password on the service. Showing the page requests the room; the decoded reply replaces the
 * cached record, and labels and password controls are then drawn from that cache. Password edits
 * leave through modifyJoinPassword and return to handleModifyReply, which writes an accepted
 * password into the cached record. Because the switch also reports states set in code, the page's
 * own setOn calls run passwordSwitched and can send a request, which is why isOn is tested before
 * switching off.
 */
#include "settings/SetupMeetingController.h"

#include "settings/SettingsLooks.h"
#include "settings/SetupWindowCoordinate.h"

#include "core/DigitFormat.h"
#include "core/Log.h"
#include "data/AppDataCache.h"
#include "data/RoomConfig.h"
#include "data/ZuvanorAPIProtocol.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/MaskView.h"
#include "kit/QPSwitch.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "runtime/NotificationCenter.h"

#include <nlohmann/json.hpp>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QLabel* meetingLabel(QWidget* parent, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setFont(settings_look::regular(14));
    settings_look::setTextColor(label, color);
    return label;
}

// The measured title is rounded up, gets 20 points of padding and is at least 60 wide. A title
// 31.2 wide gives 32 + 20 = 52, so 60; one of 55.4 gives 56 + 20 = 76.
int buttonWidthFor(const QString& title)
{
    return std::max(60, int(std::ceil(widthOfString(title, 30, settings_look::regular(14)))) + 20);
}

bool isFourDigits(const QString& text)
{
    // The length test rejects empty text, for which all_of alone would return true. Comparing with
    // '0' to '9' admits ASCII digits alone, while QChar::isDigit would also take digits of other
    // scripts.
    return text.size() == SetupMeetingController::passwordLength &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// The parameter hides the member of the same name: inside this body, coordinate is the parameter
// that has already been moved from. Code added here has to use this->coordinate; the setup methods
// called below see the member.
SetupMeetingController::SetupMeetingController(std::shared_ptr<SetupWindowCoordinate> coordinate, QWidget* parent)
    : QWidget(parent), coordinate(std::move(coordinate))
{
    setObjectName(QStringLiteral("SetupMeetingController"));
    settings_look::setFill(this, Qt::white);

    lblNameTitle = meetingLabel(this, Qt::black);
    lblName = meetingLabel(this, Qt::black);
    lblNumberTitle = meetingLabel(this, Qt::black);
    lblNumber = meetingLabel(this, Qt::black);
    lblPwdTitle = meetingLabel(this, Qt::black);
    lblPwdTip = meetingLabel(this, settings_look::title);
    swtPwd = new QPSwitch(22.0, this);
    swtPwd->setObjectName(QStringLiteral("swtPwd"));
    txtPwd = new TextField(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    btnCommit = new FlatButton(this);
    btnCommit->setObjectName(QStringLiteral("btnCommit"));
    btnModify = new FlatButton(this);
    btnModify->setObjectName(QStringLiteral("btnModify"));
    btnCancel = new FlatButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    lblName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(22);
    grid->addWidget(lblNameTitle, 0, 0);
    grid->addWidget(lblName, 0, 1);
    grid->addWidget(lblNumberTitle, 1, 0);
    grid->addWidget(lblNumber, 1, 1);
    grid->addWidget(lblPwdTitle, 2, 0);
    grid->addWidget(swtPwd, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);
    auto* pwdRow = new QHBoxLayout();
    pwdRow->setSpacing(10);
    pwdRow->addWidget(txtPwd);
    pwdRow->addWidget(btnModify);
    pwdRow->addWidget(btnCommit);
    pwdRow->addWidget(btnCancel);
    pwdRow->addStretch(1);
    grid->addLayout(pwdRow, 3, 1);
    grid->addWidget(lblPwdTip, 4, 1);
    // The empty third column takes the spare width, so titles and values stay together on the
    // left.
    grid->setColumnStretch(2, 1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 36, 30, 20);
    outer->addLayout(grid);
    outer->addStretch(1);

    // These calls dereference the widgets created above and so have to follow them. The service is
    // not asked for the room here; that waits for showEvent.
    setupUI();
    bindEvent();
    setupText();
    styleButtons();
}

SetupMeetingController::~SetupMeetingController() = default;

void SetupMeetingController::setupUI()
{
    MaskView::insertAtBottom(this);
    txtPwd->setEnabled(false);
    txtPwd->setText(QString());
    txtPwd->setAlignment(Qt::AlignCenter);
    txtPwd->setFont(settings_look::regular(14));
    settings_look::setTextColor(txtPwd, Qt::black);
    txtPwd->setFixedSize(120, 30);
    auto* format = new DigitFormat(txtPwd);
    // The field's limit and isFourDigits use the same constant, so what can be typed and what can
    // be committed stay in step.
    format->maxCount = passwordLength;
    txtPwd->setValidator(format);
    txtPwd->setBorderWidth(1);
    txtPwd->setBorderColor(settings_look::line);
    for (FlatButton* b : {btnCommit, btnModify, btnCancel})
        b->setFixedHeight(30);
    // The password controls start hidden; passwordSwitched and resetPasswordState decide later
    // which of them to show.
    for (QWidget* w : {static_cast<QWidget*>(btnCancel), static_cast<QWidget*>(btnCommit),
                       static_cast<QWidget*>(btnModify), static_cast<QWidget*>(txtPwd),
                       static_cast<QWidget*>(lblPwdTip)})
        w->hide();
}

void SetupMeetingController::styleButtons()
{
    const QFont font = settings_look::regular(14);
    btnCommit->setFont(font);
    btnCommit->setTextColor(Qt::white);
    btnCommit->setActiveTextColor(Qt::white);
    // The resting colour depends on the enabled state, matching setCommitEnabled, so styling does
    // not make a disabled button look active.
    btnCommit->setButtonColor(btnCommit->isEnabled() ? settings_look::blue : settings_look::line);
    btnCommit->setActiveButtonColor(settings_look::bluePressed);
    btnCommit->setCornerRadius_cus(4);

    btnModify->setFont(font);
    btnModify->setTextColor(settings_look::blue);
    btnModify->setButtonColor(Qt::transparent);
    btnModify->setActiveButtonColor(Qt::transparent);

    btnCancel->setFont(font);
    btnCancel->setTextColor(Qt::black);
    btnCancel->setActiveTextColor(Qt::black);
    btnCancel->setButtonColor(Qt::white);
    btnCancel->setActiveButtonColor(QColor(Qt::white).darker(125));
    btnCancel->setCornerRadius_cus(4);
    btnCancel->setBorderWidth_cus(1);
    btnCancel->setBorderColor_cus(settings_look::line);
    btnCancel->setActiveBorderColor(settings_look::line);
}

// Enabled state and colour change together here. The hover callback leaves a disabled button
// alone, so the grey set here stays until the text becomes valid.
void SetupMeetingController::setCommitEnabled(bool enabled)
{
    btnCommit->setEnabled(enabled);
    btnCommit->setButtonColor(enabled ? settings_look::blue : settings_look::line);
}

void SetupMeetingController::bindEvent()
{
    // The callbacks below can be held by objects other than the page, so they go through a
    // QPointer, which turns null when the page is destroyed.
    QPointer<SetupMeetingController> weak(this);
    swtPwd->callback = [weak](bool on) {
        if (weak)
            weak->passwordSwitched(on);
    };
    // Only the user's edits decide; text the page sets does not.
    connect(txtPwd, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (weak)
            weak->setCommitEnabled(isFourDigits(text));
    });
    // The field is locked while the request runs, so the text sent stays the text shown. Its
    // contents are not checked again, since the button is enabled just for four digits or for the
    // saved password.
    safeDrive(taps(btnCommit), [weak] {
        if (!weak)
            return;
        weak->txtPwd->clearFocus();
        weak->txtPwd->setEnabled(false);
        weak->modifyJoinPassword(weak->txtPwd->text());
    }).disposed(disposeBag_);
    // With a saved password this brings it back. With none saved, the reset turns the switch off,
    // and that report sends a removal request through passwordSwitched.
    safeDrive(taps(btnCancel), [weak] {
        if (weak)
            weak->resetPasswordState();
    }).disposed(disposeBag_);
    safeDrive(taps(btnModify), [weak] {
        if (!weak)
            return;
        weak->txtPwd->setEnabled(true);
        weak->txtPwd->setFocus();
        weak->btnModify->hide();
        weak->btnCommit->show();
        // The field still holds the saved password, so it can be committed at once; the first edit
        // makes isFourDigits decide again.
        weak->setCommitEnabled(true);
        weak->btnCancel->show();
    }).disposed(disposeBag_);

    btnCommit->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak || !weak->btnCommit->isEnabled())
            return;
        switch (mouse) {
        case MouseType::enter:
        // After a release the pointer is normally still over the button, so up returns to the
        // hover colour, not the resting one.
        case MouseType::up:
            weak->btnCommit->setButtonColor(settings_look::blueHover);
            break;
        case MouseType::down:
            weak->btnCommit->setButtonColor(settings_look::bluePressed);
            break;
        case MouseType::exit:
            weak->btnCommit->setButtonColor(settings_look::blue);
            break;
        }
    });
    btnCancel->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        switch (mouse) {
        case MouseType::enter:
            weak->btnCancel->setBorderColor_cus(settings_look::pressed);
            break;
        case MouseType::down:
            weak->btnCancel->setActiveButtonColor(settings_look::pressed);
            break;
        case MouseType::exit:
        case MouseType::up:
            weak->btnCancel->setBorderColor_cus(settings_look::line);
            break;
        }
    });
    btnModify->setupMouseCallback([weak](MouseType mouse, QEvent*) {
        if (!weak)
            return;
        switch (mouse) {
        case MouseType::enter:
        case MouseType::up:
            weak->btnModify->setTextColor(settings_look::bluePressed);
            break;
        case MouseType::down:
            weak->btnModify->setActiveTextColor(settings_look::blueHover);
            break;
        case MouseType::exit:
            weak->btnModify->setTextColor(settings_look::blue);
            break;
        }
    });

    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(k_JoinPsw_Changed_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->refreshPassword();
    });
    // roomNumber is called for its second effect as well: it writes the changed number into the
    // cached room.
    center.observe(k_Phone_Change_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->lblNumber->setText(weak->roomNumber());
    });
    center.observe(k_Nickname_Change_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->lblName->setText(weak->roomName());
    });
    settings_look::onLanguageChange(this, [this] { setupText(); });
}

// Runs at construction and after a language change. The room name is rebuilt because its suffix is
// translated, and the button widths because they follow the new titles.
void SetupMeetingController::setupText()
{
    lblNameTitle->setText(settings_look::text("meeting_name"));
    lblNumberTitle->setText(settings_look::text("meeting_number"));
    lblPwdTitle->setText(settings_look::text("meeting_pwd"));
    lblPwdTip->setText(settings_look::text("meeting_pwd_tip"));
    const QString commit = settings_look::text("commit");
    const QString modify = settings_look::text("modify");
    btnCommit->setTitle(commit);
    btnCancel->setTitle(settings_look::text("cancel"));
    btnModify->setTitle(modify);
    lblName->setText(roomName());
    btnCommit->setFixedWidth(buttonWidthFor(commit));
    btnModify->setFixedWidth(buttonWidthFor(modify));
    btnCancel->setFixedWidth(buttonWidthFor(btnCancel->title()));
}

// Without a nickname the result is empty, not the bare suffix. The cached room receives the name
// in both cases, so an earlier one does not linger there.
QString SetupMeetingController::roomName()
{
    AppDataCache* cache = coordinate && coordinate->services ? coordinate->services->cache : nullptr;
    QString name;
    if (cache && cache->curUser && cache->curUser->nickName && !cache->curUser->nickName->isEmpty())
        name = *cache->curUser->nickName + settings_look::text("meeting_subfix");
    if (cache && cache->roomConfig)
        cache->roomConfig->roomName = name;
    return name;
}

// The cache gets the plain number and the caller gets the spaced form, so the returned text is for
// display and not for requests.
QString SetupMeetingController::roomNumber()
{
    AppDataCache* cache = coordinate && coordinate->services ? coordinate->services->cache : nullptr;
    QString number;
    if (cache && cache->curUser && cache->curUser->qpNum && !cache->curUser->qpNum->isEmpty())
        number = *cache->curUser->qpNum;
    if (cache && cache->roomConfig)
        cache->roomConfig->roomId = number;
    return addBlank(number);
}

// A missing cache, room or password and an empty password all come back as an empty string, so
// callers need just one isEmpty test.
QString SetupMeetingController::savedPassword() const
{
    AppDataCache* cache = coordinate && coordinate->services ? coordinate->services->cache : nullptr;
    if (!cache || !cache->roomConfig || !cache->roomConfig->joinPsw)
        return QString();
    return *cache->roomConfig->joinPsw;
}

// Called after the cached room may have been replaced: the first two calls also write name and
// number into the new record. The reset then drops an unfinished password edit.
void SetupMeetingController::showRoom()
{
    lblName->setText(roomName());
    lblNumber->setText(roomNumber());
    resetPasswordState();
}

void SetupMeetingController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Skipping them avoids a reload that would discard a password being typed.
    if (!event->spontaneous())
        loadRoomConfig();
}

void SetupMeetingController::loadRoomConfig()
{
    if (!coordinate || !coordinate->dataProvider)
        return;
    QPointer<SetupMeetingController> weak(this);
    coordinate->dataProvider->request(ZuvanAPI::queryUserConfig{})
        .subscribe(
            [weak](const nlohmann::json& reply) {
                if (!weak)
                    return;
                QString error;
                std::optional<RoomConfig> room = RoomConfig::fromUserConfigReply(reply, &error);
                // A decoding error leaves both cache and page as they are. No error but no room
                // either still redraws the page, from the record already cached.
                if (!error.isEmpty()) {
                    logError(QStringLiteral("RoomConfig decoding failed: ") + error);
                    return;
                }
                AppDataCache* cache = weak->coordinate->services ? weak->coordinate->services->cache : nullptr;
                if (room && cache)
                    cache->roomConfig = std::move(room);
                weak->showRoom();
            },
            // The page keeps what it shows.
            [](const rx::Error&) {})
        .disposed(disposeBag_);
}

// Puts the controls back to what the cache says. It is used after a load, on Cancel and after a
// failed or refused change, so it must not depend on what was visible before.
void SetupMeetingController::resetPasswordState()
{
    txtPwd->clearFocus();
    txtPwd->setEnabled(false);
    const QString saved = savedPassword();
    if (!saved.isEmpty()) {
        swtPwd->setOn(true);
        txtPwd->setText(saved);
        txtPwd->show();
        lblPwdTip->show();
        btnModify->show();
        btnCommit->hide();
        btnCancel->hide();
        return;
    }
    // The test ends a possible loop: switching off sends a removal, a failed removal comes back
    // here, and by then the switch is already off, so nothing more is sent.
    if (swtPwd->isOn())
        swtPwd->setOn(false);
    for (QWidget* w : {static_cast<QWidget*>(txtPwd), static_cast<QWidget*>(lblPwdTip),
                       static_cast<QWidget*>(btnModify), static_cast<QWidget*>(btnCommit),
                       static_cast<QWidget*>(btnCancel)})
        w->hide();
}

// Switching on sends nothing by itself: a saved password is shown locked with Modify, while
// without one an empty field opens for typing and the request waits for Commit.
void SetupMeetingController::passwordSwitched(bool on)
{
    if (!on) {
        // The controls stay until the service answers.
        modifyJoinPassword(QString());
        return;
    }
    txtPwd->show();
    lblPwdTip->show();
    const QString saved = savedPassword();
    if (!saved.isEmpty()) {
        txtPwd->setText(saved);
        txtPwd->setEnabled(false);
        btnModify->show();
        btnCancel->hide();
        btnCommit->hide();
        return;
    }
    txtPwd->clear();
    txtPwd->setEnabled(true);
    txtPwd->setFocus();
    btnModify->hide();
    btnCommit->show();
    // The field has just been emptied, so Commit stays disabled until four digits are typed.
    setCommitEnabled(false);
    btnCancel->show();
}

// Changes text and switch but no visibility of its own. If the password was removed elsewhere
// while the switch is on, setOn(false) sends a removal through passwordSwitched, and the accepted
// reply hides the controls. After a removal made here the switch is already off, so no second
// request follows.
void SetupMeetingController::refreshPassword()
{
    const QString saved = savedPassword();
    if (!saved.isEmpty()) {
        txtPwd->setText(saved);
        if (!swtPwd->isOn())
            swtPwd->setOn(true);
        return;
    }
    txtPwd->clear();
    if (swtPwd->isOn())
        swtPwd->setOn(false);
}

// The password is captured with the request because handleModifyReply needs to know what was
// accepted. An empty one travels the same way and means removal.
void SetupMeetingController::modifyJoinPassword(const QString& password)
{
    if (!coordinate || !coordinate->dataProvider)
        return;
    QPointer<SetupMeetingController> weak(this);
    coordinate->dataProvider->request(ZuvanAPI::modifyMyInfo{ModifyMyInfo{ModifyMyInfo::joinPsw{password}}})
        .subscribe(
            [weak, password](const nlohmann::json& reply) {
                if (weak)
                    weak->handleModifyReply(password, reply);
            },
            [weak](const rx::Error&) {
                if (!weak)
                    return;
                weak->showMessage(settings_look::text("network_exception"));
                weak->resetPasswordState();
            })
        .disposed(disposeBag_);
}

void SetupMeetingController::handleModifyReply(const QString& password, const nlohmann::json& reply)
{
    if (!reply.is_object()) {
        resetPasswordState();
        return;
    }
    const auto status = reply.find("status");
    // Success needs a boolean true; a missing status, the number 1 or the text "true" counts as
    // refusal. The type is tested before get, which throws on a mismatch.
    if (status == reply.end() || !status->is_boolean() || !status->get<bool>()) {
        const auto msg = reply.find("msg");
        if (msg == reply.end() || !msg->is_string())
            return;
        showMessage(QString::fromStdString(msg->get<std::string>()));
        resetPasswordState();
        return;
    }
    btnCancel->hide();
    btnCommit->hide();
    // An accepted password leaves a locked field with Modify beside it; an accepted removal hides
    // the rest of the password controls.
    if (!password.isEmpty()) {
        btnModify->show();
        txtPwd->setEnabled(false);
    } else {
        btnModify->hide();
        txtPwd->hide();
        lblPwdTip->hide();
    }
    AppDataCache* cache = coordinate->services ? coordinate->services->cache : nullptr;
    // Kept in a new record when none is cached, so that the page's own
    // observer does not take the new password for a removed one.
    if (cache && !cache->roomConfig) {
        cache->roomConfig = RoomConfig{};
        // Called just for their writes: the new record gets its name and number, and the returned
        // texts are not needed.
        roomName();
        roomNumber();
    }
    // The pointer leads into the optional held by the cache and is null without a cache. It is
    // valid only until that record is replaced, so it should not be kept.
    RoomConfig::changeJoinPassword(cache && cache->roomConfig ? &*cache->roomConfig : nullptr, password);
}

void SetupMeetingController::showMessage(const QString& message)
{
    AlertPresenter* alerts = coordinate && coordinate->services ? coordinate->services->alerts : nullptr;
    if (!alerts || message.trimmed().isEmpty())
        return;
    alerts->showTipsAlert(std::nullopt, message, settings_look::text("know_title"));
}
