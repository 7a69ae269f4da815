/*
 * Builds the menu and the empty page area, then turns each menu click into a page change. A click,
 * or select() imitating one, reaches switchPage(), which lets the old page clean up through
 * leave(), moves the selection, and builds the new page or shows the one kept. selBtn_ is the only
 * record of which page is showing, so it must change only after the old page has been left.
 * button(), page(), storePage() and makePage() each map a menu type to its object, and a new type
 * needs a case in all of them.
 */
#include "settings/SetupWindowController.h"

#include "settings/ModalSession.h"
#include "settings/SettingsLooks.h"
#include "settings/SetupAboutController.h"
#include "settings/SetupGenralController.h"
#include "settings/SetupMeetingController.h"
#include "settings/SetupProfileController.h"
#include "settings/SetupProfileViewModel.h"
#include "settings/SetupVideoController.h"
#include "settings/VoiceTestPage.h"

#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/NotificationCenter.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

// The key serves three ends: the title's text key, the icon's name, and, after "btn_", the
// button's object name, as in "btn_setup_video". Changing one here changes all three.
const char* setupMenuKey(SetupMenuType type)
{
    switch (type) {
    case SetupMenuType::profile:
        return "setup_profile";
    case SetupMenuType::genral:
        return "setup_genral";
    case SetupMenuType::meeting:
        return "setup_meeting";
    case SetupMenuType::voice:
        return "setup_voice";
    case SetupMenuType::video:
        return "setup_video";
    case SetupMenuType::about:
        return "setup_about";
    }
    return "";
}

SetupWindowCoordinate::SetupWindowCoordinate(std::shared_ptr<ZuvanorAPIProtocol> dataProvider,
                                             SettingsServicesPtr services)
    : dataProvider(std::move(dataProvider)), services(std::move(services))
{
}

SetupWindowController::SetupWindowController(std::shared_ptr<SetupWindowCoordinate> coordinate, QWidget* parent)
    : SetupWindowHost(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
    , coordinate(std::move(coordinate))
{
    setObjectName(QStringLiteral("SetupWindowController"));
    settings_look::setFill(this, Qt::white);

    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    menuView = new QWidget(this);
    menuView->setObjectName(QStringLiteral("menuView"));
    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    settings_look::setFill(divider, settings_look::menuOn);
    contentView = new QWidget(this);
    contentView->setObjectName(QStringLiteral("contentView"));
    // switchPage() casts this layout to QGridLayout without a check, so the type must stay the
    // same.
    auto* pages = new QGridLayout(contentView);
    pages->setContentsMargins(0, 0, 0, 0);
    split->addWidget(menuView);
    split->addWidget(divider);
    split->addWidget(contentView, 1);

    // setupMenu() comes first because the calls after it use the buttons it creates. No page is
    // selected here; the right side stays empty until select() or switchPage() runs.
    setupMenu();
    bindEvents();
    setupHover();
    refreshTexts();
}

SetupWindowController::~SetupWindowController() = default;

FlatButton* SetupWindowController::makeMenuButton(const QString& image)
{
    auto* button = new FlatButton(menuView);
    button->setObjectName(QStringLiteral("btn_") + image);
    button->setTextColor(Qt::black);
    button->setActiveTextColor(Qt::black);
    button->setFont(settings_look::regular(14));
    button->setImageTitleLayout(ImageTitleLayout::imageLeft);
    button->setImage(settings_look::image(image, QSize(24, 24)));
    button->setImageTextHorizontalMode(ImageTextHorizontalMode::aligned);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(settings_look::menuOn);
    button->setCornerRadius_cus(5);
    button->setFixedHeight(buttonHeight);
    return button;
}

void SetupWindowController::setupMenu()
{
    settings_look::setFill(menuView, Qt::white);
    auto* column = new QVBoxLayout(menuView);
    column->setContentsMargins(buttonMargin, buttonMargin, buttonMargin, 0);
    column->setSpacing(buttonGap);
    // Entry i must be the field for kSetupMenuTypes[i], and the table needs at least as many
    // entries as that list. Reordering one without the other would put a button into the wrong
    // field.
    FlatButton** fields[] = {&btnProfile, &btnGenral, &btnMeeting, &btnVoice, &btnVideo, &btnAbout};
    for (std::size_t i = 0; i < kSetupMenuTypes.size(); ++i) {
        *fields[i] = makeMenuButton(QString::fromLatin1(setupMenuKey(kSetupMenuTypes[i])));
        column->addWidget(*fields[i]);
    }
    column->addStretch(1);
}

void SetupWindowController::bindEvents()
{
    QPointer<SetupWindowController> weak(this);
    for (SetupMenuType type : kSetupMenuTypes)
        connect(button(type), &QAbstractButton::clicked, this, [weak, type] {
            if (weak)
                weak->switchPage(type);
        });
    auto& center = rt::NotificationCenter::defaultCenter();
    settings_look::onLanguageChange(this, [this] { refreshTexts(); });
    for (const QString& name : {k_Logout_Notify_Name, kJoinRoomSuccessNotify})
        center.observe(name, this, [weak](const rt::Notification&) {
            if (weak)
                weak->closeForSessionEnd();
        });
}

void SetupWindowController::closeForSessionEnd()
{
    ModalSession::stop();
    close();
}

void SetupWindowController::setupHover()
{
    // Each callback gets its own button pointer, so one handler can serve the whole menu.
    for (SetupMenuType type : kSetupMenuTypes) {
        FlatButton* b = button(type);
        QPointer<SetupWindowController> weak(this);
        b->setupMouseCallback([weak, b](MouseType mouse, QEvent*) {
            if (weak)
                weak->onMenuButtonMouse(b, mouse);
        });
    }
}

void SetupWindowController::onMenuButtonMouse(FlatButton* b, MouseType mouse)
{
    // Any mouse event type other than exit gives the hover colour. Only the normal colour changes
    // here; the active colour set in makeMenuButton() is left alone.
    b->setButtonColor(mouse == MouseType::exit ? QColor(Qt::transparent) : settings_look::menuOn);
    b->applyStateColors(true);
}

// Runs at construction and on each language change. All titles must be measured before any width
// is set, because the widest one decides for every button. A widest title of 83.2 px gives 84 + 70
// = 154 for the buttons and 154 + 24 = 178 for the menu.
void SetupWindowController::refreshTexts()
{
    setWindowTitle(settings_look::text("setup_title"));
    // Must be the font makeMenuButton() gives the buttons, or the measured widths would not fit
    // the titles.
    const QFont font = settings_look::regular(14);
    qreal widest = 0;
    for (SetupMenuType type : kSetupMenuTypes) {
        const QString title = settings_look::text(setupMenuKey(type));
        button(type)->setTitle(title);
        widest = std::max(widest, widthOfString(title, buttonHeight, font));
    }
    buttonWidth_ = int(std::ceil(widest)) + 70;
    for (SetupMenuType type : kSetupMenuTypes)
        button(type)->setFixedWidth(buttonWidth_);
    menuView->setFixedWidth(buttonWidth_ + 2 * buttonMargin);
}

FlatButton* SetupWindowController::button(SetupMenuType type) const
{
    switch (type) {
    case SetupMenuType::profile:
        return btnProfile;
    case SetupMenuType::genral:
        return btnGenral;
    case SetupMenuType::meeting:
        return btnMeeting;
    case SetupMenuType::voice:
        return btnVoice;
    case SetupMenuType::video:
        return btnVideo;
    case SetupMenuType::about:
        return btnAbout;
    }
    return nullptr;
}

// Null until the page is first built, and null again if the page is destroyed, since the fields
// are QPointers; switchPage() then builds a new one.
QWidget* SetupWindowController::page(SetupMenuType type) const
{
    switch (type) {
    case SetupMenuType::profile:
        return profileVC;
    case SetupMenuType::genral:
        return genralVC;
    case SetupMenuType::meeting:
        return meetingVC;
    case SetupMenuType::voice:
        return voiceVC;
    case SetupMenuType::video:
        return videoVC;
    case SetupMenuType::about:
        return aboutVC;
    }
    return nullptr;
}

// For the fields with a concrete class, a widget of another class is stored as null, and page()
// would go on reporting that page as not built.
void SetupWindowController::storePage(SetupMenuType type, QWidget* page)
{
    switch (type) {
    case SetupMenuType::profile:
        profileVC = qobject_cast<SetupProfileController*>(page);
        break;
    case SetupMenuType::genral:
        genralVC = qobject_cast<SetupGenralController*>(page);
        break;
    case SetupMenuType::meeting:
        meetingVC = page;
        break;
    case SetupMenuType::voice:
        voiceVC = page;
        break;
    case SetupMenuType::video:
        videoVC = qobject_cast<SetupVideoController*>(page);
        break;
    case SetupMenuType::about:
        aboutVC = page;
        break;
    }
}

// The new button is stored before updateSelection() runs, as that compares the old button with
// selBtn_.
void SetupWindowController::setSelBtn(FlatButton* button)
{
    FlatButton* old = selBtn_;
    selBtn_ = button;
    updateSelection(old);
}

void SetupWindowController::updateSelection(FlatButton* old)
{
    // Choosing the selected button again leaves its state as it is.
    if (old == selBtn_)
        return;
    if (old)
        old->setOn(false);
    if (selBtn_)
        selBtn_->setOn(true);
}

// Goes through the button's clicked signal, so a call from code takes the same path as a user's
// click. A disabled button ignores click().
void SetupWindowController::select(SetupMenuType type)
{
    if (FlatButton* b = button(type))
        b->click();
}

void SetupWindowController::select(int type)
{
    // The range check has to come before the cast: with six types 0 to 5 pass, while -1 and 6 are
    // ignored. It relies on the enum counting up from 0 without gaps.
    if (type >= 0 && type < int(kSetupMenuTypes.size()))
        select(SetupMenuType(type));
}

// The page has no parent yet; adding it to the grid in switchPage() gives it to contentView, which
// then owns it.
QWidget* SetupWindowController::makePage(SetupMenuType type)
{
    switch (type) {
    case SetupMenuType::genral:
        return new SetupGenralController(coordinate->services);
    case SetupMenuType::profile:
        return new SetupProfileController(ViewModel::make<SetupProfileViewModel>(coordinate));
    case SetupMenuType::meeting:
        return new SetupMeetingController(coordinate);
    case SetupMenuType::voice:
        return new SetupVoiceController(coordinate->services);
    case SetupMenuType::video:
        return new SetupVideoController(coordinate->services);
    case SetupMenuType::about:
        return new SetupAboutController(coordinate->dataProvider, coordinate->services);
    }
    return nullptr;
}

// Runs while the page is still visible. A page that is not built is skipped, since its field is
// null and qobject_cast of null gives null.
void SetupWindowController::leave(SetupMenuType type)
{
    if (type == SetupMenuType::profile && profileVC && profileVC->isEditingName())
        profileVC->endEditName();
    if (type == SetupMenuType::genral && genralVC)
        genralVC->leavePage();
    if (type == SetupMenuType::video && videoVC)
        videoVC->leavePage();
    // The cast also serves as the type check: it yields null for pages of other classes, so no
    // test of the menu type is needed.
    if (auto* voice = qobject_cast<SetupVoiceController*>(page(type))) {
        voice->popPlayDevice->clearFocus();
        voice->popRecordDevice->clearFocus();
    }
    if (auto* meeting = qobject_cast<SetupMeetingController*>(page(type)))
        meeting->resetPasswordState();
}

// Pressing the button of the page already shown runs the whole path: the page is left, hidden and
// shown again. For Video this stops the camera and starts it anew.
void SetupWindowController::switchPage(SetupMenuType type)
{
    // Leave the page shown (About has no leave action).
    for (SetupMenuType shown : kSetupMenuTypes) {
        // On the first switch selBtn_ is null and matches no button, so nothing is left or hidden.
        if (selBtn_ != button(shown))
            continue;
        if (QWidget* current = page(shown)) {
            leave(shown);
            current->hide();
        }
        break;
    }
    setSelBtn(button(type));
    QWidget* target = page(type);
    if (!target) {
        target = makePage(type);
        if (!target)
            return;
        storePage(type, target);
        // Every page goes into the same grid cell, so the pages overlap and the old one has to be
        // hidden.
        static_cast<QGridLayout*>(contentView->layout())->addWidget(target, 0, 0);
    } else if (type == SetupMenuType::video && videoVC) {
        // Only a page built earlier needs this call; a new Video page starts its preview in its
        // constructor.
        videoVC->showPage();
    }
    target->raise();
    target->show();
}
