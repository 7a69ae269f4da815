/*
 * Shows the signed-in user's profile and lets the user change picture, nickname, phone, e-mail and
 * company. Button taps and the typed name go into the view model's input; its progress and results
 * return through reqStatusSubject to handleReqStatus. The cached user is the shared source of what
 * is shown: change notifications make the page read it again, and leaving the name edit restores
 * the nickname from it. There is no Qt layout: layoutControls places the controls from stored
 * widths and flags, so code that changes a text, width or bound flag has to update those first and
 * then call it.
 */
#include "settings/SetupProfileController.h"

#include "signin/LoginChecks.h"

#include "settings/BindWindowController.h"
#include "settings/BindWindowCoordinate.h"
#include "settings/ModifyBindController.h"
#include "settings/SettingsLooks.h"
#include "settings/SetupProfileViewModel.h"
#include "settings/SetupWindowCoordinate.h"
#include "settings/ValiPwdController.h"

#include "base/PictureTaker.h"
#include "core/CountFormat.h"
#include "core/ImageLoader.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "data/AppDataCache.h"
#include "data/DBProvider.h"
#include "kit/AlertPresenter.h"
#include "kit/ButtonExtensions.h"
#include "kit/ClearButton.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/MaskView.h"
#include "kit/TextField.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "kit/base/TapStreams.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include <cmath>

namespace {

// Used by layoutControls. Values start at left + titleWidth + gap, so with the smallest title
// width of 70 the value column begins at 40 + 70 + 10 = 120.
constexpr int kProfileLeft = 40;
constexpr int kProfileTop = 28;
constexpr int kProfileRowHeight = 36;
constexpr int kProfileValueGap = 10;

// Rounded up, since cutting the fraction off could clip the last character: 52.1 becomes 53.
int profileMeasure(const QString& text, qreal height, const QFont& font)
{
    return int(std::ceil(widthOfString(text, height, font)));
}

// An empty string counts as not bound, the same as a missing value, so callers may dereference the
// optional after a true result.
bool profileIsBound(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

// These are the resting colours of a link; setupHover returns to the same blue when the pointer
// leaves.
void profileLinkButton(FlatButton* button)
{
    button->setFont(settings_look::regular(14));
    button->setTextColor(settings_look::blue);
    button->setActiveTextColor(settings_look::blue);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->applyStateColors(false);
}

void profileIconButton(FlatButton* button, const QString& image)
{
    button->setFixedSize(24, 24);
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    // The 20-point image leaves 2 points on each side of the 24-point button.
    button->setImage(settings_look::image(image, QSize(20, 20)));
}

} // namespace

SetupProfileController::SetupProfileController(std::unique_ptr<SetupProfileViewModel> viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel))
{
    setObjectName(QStringLiteral("SetupProfileController"));
    // Lets a click on an empty part of the page take the focus away from the name field.
    setFocusPolicy(Qt::ClickFocus);
    imgAvatar = new QLabel(this);
    nameBorder = new QFrame(this);
    // The field and its clear button are children of the frame, so their positions in
    // layoutControls count from the frame's corner, not the page's.
    txtNickname = new TextField(nameBorder);
    txtNickname->setObjectName(QStringLiteral("txtNickname"));
    btnNameClear = makeClearButton(nameBorder);
    btnEditName = new FlatButton(this);
    btnCommit = new FlatButton(this);
    btnCancel = new FlatButton(this);
    btnLogout = new FlatButton(this);
    lblAccountTitle = new QLabel(this);
    lblAccount = new QLabel(this);
    lblPhoneTitle = new QLabel(this);
    lblPhone = new QLabel(this);
    btnBindPhone = new FlatButton(this);
    lblEmailTitle = new QLabel(this);
    lblEmail = new QLabel(this);
    btnBindEmail = new FlatButton(this);
    lblCompanyTitle = new QLabel(this);
    btnCompany = new FlatButton(this);
    btnToCompany = new FlatButton(this);
    btnJoinCompany = new FlatButton(this);
    lineSep = new QWidget(this);
    btnCreateCompany = new FlatButton(this);

    // The order matters. bindEvent connects the name field before loadUserInfo fills it, so the
    // view model receives the loaded name. loadUserInfo sets the bound flags before refreshTexts
    // chooses between the "change" and "bind" titles. refreshTexts comes last and lays the page
    // out with the measured widths.
    setupClearButton();
    setupUI();
    bindEvent();
    setupHover();
    loadUserInfo();
    refreshTexts();
}

SetupProfileController::~SetupProfileController()
{
    marqueeTimer_.cancel();
    // The company subscription is held outside disposeBag_, so it has to be ended by itself.
    companyCancel_.dispose();
}

// Titles up to 70 wide share a fixed column of 70; wider ones are rounded up and get 20 more. So
// 64 gives 70, 70 gives 70, and 70.5 gives 71 + 20 = 91.
int SetupProfileController::titleWidthFor(qreal widest)
{
    return widest > 70 ? int(std::ceil(widest)) + 20 : 70;
}

void SetupProfileController::setupClearButton()
{
    btnNameClear->resize(25, 25);
    QPointer<SetupProfileController> weak(this);
    txtNickname->showClear = [weak] {
        // The name field also shows the nickname outside editing, so a request to show the clear
        // button counts only while editingName_ is set. Hiding needs no such test.
        if (weak && weak->editingName_)
            showClearButton(weak->btnNameClear);
    };
    txtNickname->hideClear = [weak] {
        if (weak)
            hideClearButton(weak->btnNameClear);
    };
    disposeBag_.insert(safeDrive(taps(btnNameClear), [weak] {
        if (weak)
            clearTextField(weak->txtNickname, weak->btnNameClear);
    }));
}

void SetupProfileController::setupUI()
{
    settings_look::setFill(this, Qt::white);
    MaskView::insertAtBottom(this);
    imgAvatar->setFixedSize(avatarSide, avatarSide);
    imgAvatar->setObjectName(QStringLiteral("imgAvatar"));
    imgAvatar->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter watches the avatar's mouse releases instead.
    imgAvatar->installEventFilter(this);

    nameBorder->setObjectName(QStringLiteral("nameBorder"));
    // The border is transparent, not absent: it keeps its one point of space, so the text does not
    // shift when beginEditName colours it blue.
    nameBorder->setStyleSheet(
        QStringLiteral("#nameBorder { background: transparent; border: 1px solid transparent; border-radius: 4px; }"));
    txtNickname->setFrame(false);
    txtNickname->setFont(settings_look::semibold(18));
    txtNickname->setTextMargins(6, 0, 0, 0);
    QPalette fieldPalette = txtNickname->palette();
    fieldPalette.setColor(QPalette::Text, Qt::black);
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    txtNickname->setPalette(fieldPalette);
    txtNickname->setValidator(new CountFormat(maxNameCount, false, txtNickname));
    // Read-only, no focus and transparent to the mouse together make the field behave like a
    // label. beginEditName reverses all three and endEditName sets them again; a new edit-mode
    // property belongs in both methods.
    txtNickname->setReadOnly(true);
    txtNickname->setFocusPolicy(Qt::NoFocus);
    txtNickname->setAttribute(Qt::WA_TransparentForMouseEvents, true);

    btnLogout->show();
    btnEditName->show();
    btnCommit->hide();
    btnCancel->hide();
    profileIconButton(btnEditName, QStringLiteral("icon_edit"));
    profileIconButton(btnCommit, QStringLiteral("icon_commit"));
    profileIconButton(btnCancel, QStringLiteral("icon_cancel"));
    btnEditName->setObjectName(QStringLiteral("btnEditName"));
    btnCommit->setObjectName(QStringLiteral("btnCommit"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    btnLogout->setObjectName(QStringLiteral("btnLogout"));
    btnLogout->setFont(settings_look::regular(14));
    btnLogout->setBorderWidth_cus(1);
    btnLogout->setCornerRadius_cus(4);
    btnLogout->setTextColor(settings_look::title);
    btnLogout->setActiveTextColor(settings_look::title);

    for (FlatButton* link : {btnBindPhone, btnBindEmail, btnToCompany, btnCreateCompany, btnJoinCompany})
        profileLinkButton(link);
    btnBindPhone->setObjectName(QStringLiteral("btnBindPhone"));
    btnBindEmail->setObjectName(QStringLiteral("btnBindEmail"));
    btnJoinCompany->setObjectName(QStringLiteral("btnJoinCompany"));
    for (QLabel* title : {lblAccountTitle, lblPhoneTitle, lblEmailTitle, lblCompanyTitle}) {
        title->setFont(settings_look::regular(14));
        settings_look::setTextColor(title, settings_look::title);
    }
    for (QLabel* value : {lblAccount, lblPhone, lblEmail}) {
        value->setFont(settings_look::regular(14));
        settings_look::setTextColor(value, Qt::black);
    }
    btnCompany->setObjectName(QStringLiteral("btnCompany"));
    btnCompany->setFont(settings_look::regular(14));
    btnCompany->setTextColor(Qt::black);
    btnCompany->setActiveTextColor(Qt::black);
    btnCompany->setButtonColor(Qt::transparent);
    btnCompany->setActiveButtonColor(Qt::transparent);
    btnCompany->setHorizontalAlignment(ContentAlignment::leading);
    btnCompany->applyStateColors(false);
    lineSep->setFixedSize(1, 14);
    settings_look::setFill(lineSep, settings_look::line);
    applyLogoutLook();
}

// Sets the resting look. resizeEvent calls it too, so a resize also takes back a border colour
// left by hovering.
void SetupProfileController::applyLogoutLook()
{
    btnLogout->setBorderColor_cus(settings_look::line);
    btnLogout->applyStateColors(true);
    btnLogout->setButtonColor(Qt::white);
    btnLogout->applyStateColors(true);
    btnLogout->setActiveButtonColor(settings_look::line);
    btnLogout->applyStateColors(true);
}

// Connects buttons, view model, cache and notifications to the page. It runs once, from the
// constructor; a second run would add every subscription again and make each tap act twice.
void SetupProfileController::bindEvent()
{
    QPointer<SetupProfileController> weak(this);
    // A plain pointer into an object the view model holds. The lambdas below keep it, so input
    // must not be replaced while the page lives.
    SetupProfileViewModel::Input* input = viewModel_->input.get();
    // Puts each tap subscription into disposeBag_, tying it to the lifetime of the page.
    const auto tap = [this](FlatButton* button, std::function<void()> action) {
        disposeBag_.insert(safeDrive(taps(button), std::move(action)));
    };
    tap(btnLogout, [input] { input->logoutTap.onNext({}); });
    tap(btnBindPhone, [weak] {
        if (weak)
            weak->toBindPhone();
    });
    tap(btnBindEmail, [weak] {
        if (weak)
            weak->toBindEmail();
    });
    for (FlatButton* console : {btnToCompany, btnCreateCompany})
        tap(console, [weak] {
            if (weak)
                weak->openCompanyPlatform();
        });
    tap(btnJoinCompany, [input] { input->joinCompanyTap.onNext({}); });
    if (AppDataCache* cache = viewModel_->coordinate->services->cache)
        companyCancel_ = cache->companyName.subscribe([weak](const QString& name) {
            if (weak)
                weak->updateCompanyRow(name);
        });
    connect(btnEditName, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->beginEditName();
    });
    // textChanged also fires for text set by code, so the view model's name follows the field
    // after loading, cancelling and storing as well. A name of spaces alone disables Commit, while
    // the text passed on is untrimmed.
    connect(txtNickname, &QLineEdit::textChanged, this, [weak, input](const QString& text) {
        if (!weak)
            return;
        weak->btnCommit->setEnabled(!text.trimmed().isEmpty());
        input->name.accept(text);
    });
    tap(btnCommit, [input] { input->nameCommitTap.onNext({}); });
    connect(btnCancel, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->endEditName();
    });
    viewModel_->reqStatusSubject
        .subscribe([weak](const ReqStatus& status) {
            // The page is tested inside the posted lambda, not on arrival, because it may be
            // destroyed before the main thread gets to run it.
            Tools::runOnMain([weak, status] {
                if (weak)
                    weak->handleReqStatus(status);
            });
        })
        .disposed(disposeBag_);

    auto& center = rt::NotificationCenter::defaultCenter();
    center.observe(k_Nickname_Change_Notify_Name, this, [weak](const rt::Notification&) {
        if (!weak)
            return;
        const SettingsServices& services = *weak->viewModel_->coordinate->services;
        const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
        // The text is replaced but the field's width is not; loadUserInfo and endEditName measure
        // that.
        weak->txtNickname->setText(user ? user->nickName.value_or(QString()) : QString());
        // The nickname is one of the values the avatar is made from, so a new name can change the
        // picture of a user without an avatar of their own.
        weak->loadAvatar();
    });
    center.observe(k_Avatar_Change_Notify_Name, this, [weak](const rt::Notification& n) {
        if (!weak)
            return;
        // A notification carrying a usable image is shown straight away; with a null image or
        // another object the avatar is loaded from the cached user's data.
        if (n.object.canConvert<QImage>() && !n.object.value<QImage>().isNull())
            weak->showAvatar(n.object.value<QImage>());
        else
            weak->loadAvatar();
    });
    center.observe(k_Phone_Change_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->refreshPhone();
    });
    center.observe(k_Email_Change_Notify_Name, this, [weak](const rt::Notification&) {
        if (weak)
            weak->refreshEmail();
    });
    settings_look::onLanguageChange(this, [this] { refreshTexts(); });
}

void SetupProfileController::setupHover()
{
    QPointer<SetupProfileController> weak(this);
    btnLogout->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        // Pressing gives grey and leaving gives the line colour; entering and releasing both give
        // the hover colour, since the pointer is normally still over the button after a release.
        const QColor border = type == MouseType::down   ? settings_look::grey
                              : type == MouseType::exit ? settings_look::line
                                                        : settings_look::pressed;
        weak->btnLogout->setBorderColor_cus(border);
        weak->btnLogout->applyStateColors(true);
    });
    // The callback is set on the very button it captures, so it uses the plain pointer.
    for (FlatButton* link : {btnBindPhone, btnBindEmail, btnToCompany, btnCreateCompany, btnJoinCompany})
        link->setupMouseCallback([link](MouseType type, QEvent*) {
            const QColor color = type == MouseType::enter  ? settings_look::bluePressed
                                 : type == MouseType::down ? settings_look::blueHover
                                                           : settings_look::blue;
            link->setTextColor(color);
            link->setActiveTextColor(color);
            link->applyStateColors(false);
        });
    for (FlatButton* icon : {btnEditName, btnCommit, btnCancel})
        icon->setupMouseCallback([icon](MouseType type, QEvent*) {
            icon->setIconOpacity(type == MouseType::enter || type == MouseType::up ? 0.7f : 1.0f);
        });
    // A long company name scrolls just while the pointer is over it; leaving stops the timer and
    // restores the title.
    btnCompany->setupMouseCallback([weak](MouseType type, QEvent*) {
        if (!weak)
            return;
        if (type == MouseType::enter)
            weak->startMarquee();
        else if (type == MouseType::exit)
            weak->stopMarquee();
    });
}

// Without a cached user the page stays empty and the later steps are skipped. Otherwise each bound
// flag is set before its row is updated, because layoutControls reads the flags.
void SetupProfileController::loadUserInfo()
{
    const SettingsServices& services = *viewModel_->coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    if (!user)
        return;
    const QString name = user->nickName.value_or(QString());
    txtNickname->setText(name);
    // The 40 points leave room around the measured name: a name 60.2 wide gives 61 + 40 = 101.
    setNameWidth(profileMeasure(name, 30, settings_look::semibold(18)) + 40);
    loadAvatar();
    // A number in groups; an e-mail account as its address.
    const QString account = login_checks::readableAccount(user->qpNum.value_or(QString()));
    lblAccount->setText(account.contains(QLatin1Char('@')) ? account : addBlank(account));
    isBindPhone = profileIsBound(user->mobile);
    if (isBindPhone)
        lblPhone->setText(*user->mobile);
    updatePhoneRow(isBindPhone);
    isBindEmail = profileIsBound(user->email);
    if (isBindEmail)
        lblEmail->setText(*user->email);
    updateEmailRow(isBindEmail);
    // The cache needs no test of its own here, since the user found above came from it.
    updateCompanyRow(services.cache->companyName.value());
}

// The picture arrives through the target's callback, which may run when the page is already gone,
// hence the weak pointer. Without a user the picture on show stays.
void SetupProfileController::loadAvatar()
{
    const SettingsServices& services = *viewModel_->coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    if (!user)
        return;
    QPointer<SetupProfileController> weak(this);
    ImageTarget target{imgAvatar, [weak](const QImage& image) {
                           if (weak)
                               weak->showAvatar(image);
                       }};
    Tools::setAvatar(target, user->nickName, user->qpNum, user->avatarID, QSize(avatarSide, avatarSide));
}

void SetupProfileController::showAvatar(const QImage& image)
{
    // The unscaled picture is kept because the picture taker and renderAvatar work from it; the
    // label gets a reduced copy.
    shownAvatar_ = image;
    const QSize side(avatarSide, avatarSide);
    // Expanding fills the square without distortion: a 200 x 100 picture ends up avatarSide high
    // and twice as wide before it is rounded.
    imgAvatar->setPixmap(QPixmap::fromImage(
        roundImage(image.scaled(side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation), side)));
}

bool SetupProfileController::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the release to the widget that was pressed, even with the pointer outside it by
    // then. Testing the rectangle lets the user cancel by dragging off the picture. The event
    // still goes on to the base class.
    if (watched == imgAvatar && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && imgAvatar->rect().contains(mouse->position().toPoint()))
            showPictureTaker();
    }
    return QWidget::eventFilter(watched, event);
}

// Opens over the page's window, so nothing happens while that window is hidden or when no picture
// taker is provided.
void SetupProfileController::showPictureTaker()
{
    QWidget* host = window();
    const auto& taker = viewModel_->coordinate->services->pictureTaker;
    if (!host || !host->isVisible() || !taker)
        return;
    const AvatarImageOps::AvatarSizes sizes = AvatarImageOps::avatarSizes(imgAvatar->size());
    PictureTaker::Options options;
    // The letter drawn for a user without a picture is no picture to upload.
    const UserItemPtr user = viewModel_->coordinate->services->cache ? viewModel_->coordinate->services->cache->curUser
                                                                     : nullptr;
    const bool ownPicture = user && user->avatarID && !user->avatarID->isEmpty();
    // The starting picture is the last one rendered for upload, if there is one; otherwise the
    // shown picture, provided the user has an avatarID; otherwise none.
    if (viewModel_->avatar && !viewModel_->avatar->isNull())
        options.inputImage = *viewModel_->avatar;
    else if (!shownAvatar_.isNull() && ownPicture)
        options.inputImage = shownAvatar_;
    options.showEffects = false;
    options.allowsVideoCapture = true;
    options.allowsEditing = true;
    // Both sizes come from the avatar label's size: one for the crop area, the other as the upper
    // limit of the picture handed back.
    options.cropAreaSize = sizes.avatar;
    options.outputImageMaxSize = sizes.upload;
    QPointer<SetupProfileController> weak(this);
    taker->begin(host, options, [weak](int returnCode, const AvatarImageOps::PickedPicture& picked) {
        if (weak)
            weak->pictureTakerValidated(returnCode, picked);
    });
}

void SetupProfileController::pictureTakerValidated(int returnCode, const AvatarImageOps::PickedPicture& picked)
{
    if (returnCode != PictureTaker::returnCodeOK)
        return;
    // Choosing, clearing and drawing read every pixel: not on the GUI thread.
    const quint64 ticket = ++avatarTicket_;
    // Carries the result from the worker to the closing step; shared ownership keeps it alive
    // until both lambdas are gone. The shown picture and the label's size are copied into the
    // worker's lambda beforehand, so the worker touches no widget.
    auto rendered = std::make_shared<AvatarImageOps::RenderedAvatar>();
    rt::onWorker(
        this,
        [rendered, picked, shown = shownAvatar_, bounds = imgAvatar->size()] {
            *rendered = AvatarImageOps::renderAvatar(AvatarImageOps::selectedImage(picked, shown), bounds);
        },
        [this, ticket, rendered] {
            if (ticket != avatarTicket_)
                return;
            showAvatar(rendered->small);
            // Picture and data are stored before uploadAvatar, which gets no arguments.
            // handleReqStatus clears both again if the upload fails.
            viewModel_->avatar = rendered->big;
            viewModel_->avatarData = rendered->png;
            viewModel_->uploadAvatar();
        });
}

// The caller must have set isBindPhone already: the argument chooses the button's title, but
// layoutControls places the row by the flag. For a bound number the caller also fills the label
// first, as its width is measured here.
void SetupProfileController::updatePhoneRow(bool isBound)
{
    btnBindPhone->setTitle(settings_look::text(isBound ? "profile_changePhone" : "profile_bindPhone"));
    if (!isBound)
        lblPhone->clear();
    layoutControls();
}

// Follows the same order as the phone row: flag and label text first, then this call.
void SetupProfileController::updateEmailRow(bool isBound)
{
    btnBindEmail->setTitle(settings_look::text(isBound ? "profile_changeEmail" : "profile_bindEmail"));
    if (!isBound)
        lblEmail->clear();
    layoutControls();
}

// Reads the number again from the cached user after a change notification. A number that was
// removed makes the flag false, and updatePhoneRow then clears the label.
void SetupProfileController::refreshPhone()
{
    const SettingsServices& services = *viewModel_->coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    if (!user)
        return;
    isBindPhone = profileIsBound(user->mobile);
    if (isBindPhone)
        lblPhone->setText(*user->mobile);
    updatePhoneRow(isBindPhone);
}

void SetupProfileController::refreshEmail()
{
    const SettingsServices& services = *viewModel_->coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    if (!user)
        return;
    isBindEmail = profileIsBound(user->email);
    if (isBindEmail)
        lblEmail->setText(*user->email);
    updateEmailRow(isBindEmail);
}

void SetupProfileController::updateCompanyRow(const QString& name)
{
    const bool inCompany = !name.isEmpty();
    // The trailing space separates the end of the name from its beginning while the marquee
    // rotates the title. stopMarquee adds the same space when it restores the name.
    if (inCompany)
        btnCompany->setTitle(name + QStringLiteral(" "));
    // The two groups exclude each other: name and console link for a member, join and create links
    // with their separator for everybody else.
    btnCompany->setVisible(inCompany);
    btnToCompany->setVisible(inCompany);
    btnJoinCompany->setVisible(!inCompany);
    lineSep->setVisible(!inCompany);
    btnCreateCompany->setVisible(!inCompany);
    layoutControls();
}

// Runs at construction and after a language change. Translated titles have other lengths, so the
// widths are measured again before the closing layoutControls uses them.
void SetupProfileController::refreshTexts()
{
    lblAccountTitle->setText(settings_look::text("profile_account"));
    lblPhoneTitle->setText(settings_look::text("profile_phone"));
    lblEmailTitle->setText(settings_look::text("profile_email"));
    lblCompanyTitle->setText(settings_look::text("profile_company"));
    btnLogout->setTitle(settings_look::text("profile_logout"));

    const QFont titleFont = settings_look::regular(13);
    qreal widest = 0;
    for (QLabel* title : {lblAccountTitle, lblPhoneTitle, lblEmailTitle, lblCompanyTitle})
        widest = std::max(widest, widthOfString(title->text(), 28, titleFont));
    // All four rows share the width of the widest title, which lines their values up in one
    // column.
    titleWidth = titleWidthFor(widest);
    const QFont font = settings_look::regular(14);
    logoutWidth = profileMeasure(btnLogout->title(), 28, font) + 40;
    const qreal join = std::max(widthOfString(settings_look::text("profile_createCompany"), 20, font),
                                widthOfString(settings_look::text("profile_joinCompany"), 20, font));
    joinWidth = join > 120 ? int(std::ceil(join)) + 20 : 120;

    // Titles follow the stored flags, so a language change keeps "change" for a bound account and
    // "bind" for an unbound one.
    btnBindPhone->setTitle(settings_look::text(isBindPhone ? "profile_changePhone" : "profile_bindPhone"));
    btnBindEmail->setTitle(settings_look::text(isBindEmail ? "profile_changeEmail" : "profile_bindEmail"));
    btnToCompany->setTitle(settings_look::text("profile_toCompany"));
    btnCreateCompany->setTitle(settings_look::text("profile_createCompany"));
    btnJoinCompany->setTitle(settings_look::text("profile_joinCompany"));
    // The picture and icon buttons, named for assistive tools.
    imgAvatar->setAccessibleName(settings_look::text("avatar_picker_title"));
    btnEditName->setAccessibleName(settings_look::text("profile_editName"));
    btnCommit->setAccessibleName(settings_look::text("commit"));
    btnCancel->setAccessibleName(settings_look::text("cancel"));
    // The extra 10 points are 5 on each side of the title, the inset that layoutControls allows
    // for when it aligns links.
    createWidth = profileMeasure(btnCreateCompany->title(), 20, font) + 10;
    enterWidth = profileMeasure(btnToCompany->title(), 20, font) + 10;
    layoutControls();
}

void SetupProfileController::setNameWidth(int width)
{
    nameWidth = width;
    layoutControls();
}

void SetupProfileController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLogoutLook();
    layoutControls();
}

// Computes positions from top to bottom, with y as the running top edge of the current row. It
// only reads stored widths, flags and current titles, so it can be called as often as needed.
void SetupProfileController::layoutControls()
{
    const QFont font = settings_look::regular(14);
    imgAvatar->setGeometry(kProfileLeft, kProfileTop, avatarSide, avatarSide);
    const int nameX = kProfileLeft + avatarSide + 24;
    // Centres the 40-point name frame on the height of the avatar.
    const int nameY = kProfileTop + (avatarSide - 40) / 2;
    // The extra 35 points hold the clear button. With nameWidth 200 the frame is 235 wide, the
    // field spans 1 to 200 and the 25-point button 205 to 230, leaving 5 points at the edge.
    nameBorder->setGeometry(nameX, nameY, nameWidth + 35, 40);
    // Inside the frame's one-point border.
    txtNickname->setGeometry(1, 1, nameWidth - 1, 38);
    btnNameClear->move(nameWidth + 5, (40 - btnNameClear->height()) / 2);
    const int iconY = nameY + 8;
    // The edit icon may lie over the frame's right part, because it is hidden during editing.
    // Commit starts 5 points beyond the frame, and Cancel 32 further on: a 24-point icon and a gap
    // of 8.
    btnEditName->move(nameX + nameWidth + 4, iconY);
    btnCommit->move(nameX + nameWidth + 40, iconY);
    btnCancel->move(btnCommit->x() + 32, iconY);

    int y = kProfileTop + avatarSide + 20;
    const int valueX = kProfileLeft + titleWidth + kProfileValueGap;
    const auto row = [&](QLabel* title) {
        title->setGeometry(kProfileLeft, y, titleWidth, kProfileRowHeight);
    };
    row(lblAccountTitle);
    lblAccount->setGeometry(valueX, y, 300, kProfileRowHeight);
    y += kProfileRowHeight;
    // An unbound row gives its value no width and moves the link into the value column. With
    // valueX 120 the link stands at 115, so its title starts at 120; a bound value 90 wide puts
    // the link at 120 + 90 + 11 = 221.
    const auto bindRow = [&](QLabel* title, QLabel* value, FlatButton* button, bool bound) {
        row(title);
        const int valueWidth = bound ? profileMeasure(value->text(), kProfileRowHeight, font) : 0;
        value->setGeometry(valueX, y, valueWidth, kProfileRowHeight);
        // A link's title sits 5 points inside its button.
        const int buttonX = bound ? valueX + valueWidth + 11 : valueX - 5;
        button->setGeometry(buttonX, y + 6, profileMeasure(button->title(), 20, font) + 10, kProfileRowHeight - 12);
        y += kProfileRowHeight;
    };
    bindRow(lblPhoneTitle, lblPhone, btnBindPhone, isBindPhone);
    bindRow(lblEmailTitle, lblEmail, btnBindEmail, isBindEmail);
    row(lblCompanyTitle);
    // The width is capped at marqueeWidth, and a longer name is scrolled by the marquee. The
    // console link is placed right after the capped width.
    const int companyWidth =
        std::min(profileMeasure(btnCompany->title(), 30, font) + 4, int(marqueeWidth));
    btnCompany->setGeometry(valueX, y + 3, companyWidth, 30);
    btnToCompany->setGeometry(valueX + companyWidth + 6, y + 6, enterWidth, kProfileRowHeight - 12);
    const int joinTitle = profileMeasure(btnJoinCompany->title(), 20, font) + 10;
    // The controls of both company states are positioned each time; updateCompanyRow decides which
    // are visible.
    btnJoinCompany->setGeometry(valueX - 5, y + 6, joinTitle, kProfileRowHeight - 12);
    // QRect::right is the last point inside the rectangle, so a link at 115 with width 60 ends at
    // 174 and the separator stands at 182. The create link takes its place from the separator,
    // giving 191, so the separator has to be moved first.
    lineSep->move(btnJoinCompany->geometry().right() + 8, y + (kProfileRowHeight - lineSep->height()) / 2);
    btnCreateCompany->setGeometry(lineSep->x() + 9, y + 6, createWidth, kProfileRowHeight - 12);
    y += kProfileRowHeight + 18;
    btnLogout->setGeometry(kProfileLeft, y, logoutWidth, 28);
}

void SetupProfileController::beginEditName()
{
    // Set before the field takes the focus, because the clear button's callback tests this flag.
    editingName_ = true;
    btnEditName->hide();
    btnLogout->hide();
    btnCommit->show();
    // Evaluated here since textChanged does not fire on entering the edit mode; an account without
    // a nickname starts with Commit disabled.
    btnCommit->setEnabled(!txtNickname->text().trimmed().isEmpty());
    btnCancel->show();
    setNameWidth(editingNameWidth);
    nameBorder->setStyleSheet(
        QStringLiteral("#nameBorder { background: transparent; border: 1px solid #017AFF; border-radius: 4px; }"));
    txtNickname->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    txtNickname->setReadOnly(false);
    txtNickname->setEnabled(true);
    txtNickname->setFocusPolicy(Qt::StrongFocus);
    txtNickname->setFocus();
    // Passes on the present text too, so a commit without any typing still has a name to send.
    viewModel_->input->name.accept(txtNickname->text());
    showClearButton(btnNameClear);
}

// Used for Cancel and after a stored change alike. It takes the name from the cached user, not
// from the field, so Cancel drops what was typed and storeNickname has to update the cache before
// calling it.
void SetupProfileController::endEditName()
{
    editingName_ = false;
    btnEditName->show();
    btnLogout->show();
    btnCommit->hide();
    btnCancel->hide();
    hideClearButton(btnNameClear);
    const SettingsServices& services = *viewModel_->coordinate->services;
    const UserItemPtr user = services.cache ? services.cache->curUser : nullptr;
    const QString name = user ? user->nickName.value_or(QString()) : QString();
    nameBorder->setStyleSheet(
        QStringLiteral("#nameBorder { background: transparent; border: 1px solid transparent; border-radius: 4px; }"));
    txtNickname->setReadOnly(true);
    txtNickname->setText(name);
    txtNickname->clearFocus();
    txtNickname->setFocusPolicy(Qt::NoFocus);
    txtNickname->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The width returns from the fixed editing width to that of the name, computed as in
    // loadUserInfo.
    setNameWidth(profileMeasure(name, 30, settings_look::semibold(18)) + 40);
    endEditing();
}

void SetupProfileController::endEditing()
{
    // The page takes the focus, so no field keeps editing.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    setFocus();
}

// Runs when the service has accepted the name. Cached user and database are updated first, then
// endEditName reads the cached name back, and the notification comes last, so observers find the
// new name and this page is out of the edit mode.
void SetupProfileController::storeNickname()
{
    const QString name = txtNickname->text().trimmed();
    txtNickname->setText(name);
    const QString qpNum = Settings::ownNumber().value_or(QString());
    const SettingsServices& services = *viewModel_->coordinate->services;
    if (services.cache && services.cache->curUser)
        services.cache->curUser->nickName = name;
    if (services.db)
        services.db->updateMySelfNickname(name, qpNum);
    endEditName();
    rt::NotificationCenter::defaultCenter().post(k_Nickname_Change_Notify_Name);
}

// Requesting opens the progress alert, and both outcomes close it. The outcomes also move the
// focus to the page, but endEditing does not leave the name edit mode: after a refused name the
// typed text and the Commit button are still there.
void SetupProfileController::handleReqStatus(const ReqStatus& status)
{
    AlertPresenter* alerts = viewModel_->coordinate->services->alerts;
    switch (status.kind) {
    case ReqStatus::Kind::requesting:
        if (alerts)
            alerts->showProgressAlert();
        return;
    case ReqStatus::Kind::failure:
        if (alerts) {
            alerts->hideProgressAlert();
            // Blank failure information raises no alert; the progress alert just disappears.
            if (!Tools::isBlank(status.info))
                alerts->showTipsAlert(std::nullopt, status.info, settings_look::text("know_title"), std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, true, 3, 400);
        }
        endEditing();
        // The picture the service did not take goes back to the stored one.
        if (status.type == QLatin1String(SetupProfileViewModel::modifyAvatar)) {
            loadAvatar();
            viewModel_->avatar.reset();
            viewModel_->avatarData.reset();
        }
        return;
    case ReqStatus::Kind::success:
        if (alerts)
            alerts->hideProgressAlert();
        endEditing();
        // An accepted picture needs nothing here, since pictureTakerValidated showed it before the
        // upload. An accepted name still has to be stored.
        if (status.type == QLatin1String(SetupProfileViewModel::modifyName))
            storeNickname();
        return;
    }
}

void SetupProfileController::toBindPhone()
{
    toBind(true);
}

void SetupProfileController::toBindEmail()
{
    toBind(false);
}

// Chooses the first page of the bind window. A bound number or address opens the change page with
// that value; an unbound one opens the validation page on a private server and the password page
// elsewhere. The pages and the window share one BindWindowCoordinate.
void SetupProfileController::toBind(bool phone)
{
    const SetupWindowCoordinate& coordinate = *viewModel_->coordinate;
    const UserItemPtr user = coordinate.services->cache ? coordinate.services->cache->curUser : nullptr;
    if (!user)
        return;
    auto bind = std::make_shared<BindWindowCoordinate>(coordinate.dataProvider, coordinate.services);
    auto* window = new BindWindowController(bind);
    // A reference into the cached user; the local shared pointer keeps that user alive until the
    // page has been built.
    const std::optional<QString>& bound = phone ? user->mobile : user->email;
    QWidget* first = nullptr;
    if (profileIsBound(bound))
        first = new ModifyBindController(phone ? ModifyType::phone(*bound) : ModifyType::email(*bound), bind);
    else if (Settings::isPrivateServer())
        first = phone ? bind->makeValiPhonePage() : bind->makeValiEmailPage();
    else
        first = new ValiPwdController(bind, phone ? ValiPwdFor::newPhone() : ValiPwdFor::newEmail());
    window->setContentViewController(first);
    window->runModal();
}

void SetupProfileController::openCompanyPlatform()
{
    const auto url = Settings::companyConsoleUrl();
    const auto& open = viewModel_->coordinate->services->openUrl;
    // An unset address, a missing opener or text that isWebUrl does not accept makes the tap do
    // nothing.
    if (url && open && Tools::isWebUrl(*url))
        open(*url);
}

// A running timer is left alone, so entering again does not start a second one. A title that fits
// into marqueeWidth is not scrolled.
void SetupProfileController::startMarquee()
{
    if (marqueeTimer_.isActive())
        return;
    if (widthOfString(btnCompany->title(), 30, settings_look::regular(14)) <= marqueeWidth)
        return;
    QPointer<SetupProfileController> weak(this);
    marqueeTimer_ = rt::every(marqueeInterval, this, [weak] {
        if (weak)
            weak->marqueeStep();
    }, marqueeInterval);
}

// Moves the first character to the end. "AB " becomes "B A", then " AB", then "AB " again, so a
// title of three characters repeats after three steps. The empty test is needed because takeFirst
// requires an element.
void SetupProfileController::marqueeStep()
{
    QStringList chars = characters(btnCompany->title());
    if (chars.isEmpty())
        return;
    chars.append(chars.takeFirst());
    btnCompany->setTitle(chars.join(QString()));
}

void SetupProfileController::stopMarquee()
{
    marqueeTimer_.cancel();
    marqueeTimer_ = {};
    const AppDataCache* cache = viewModel_->coordinate->services->cache;
    // The title may have stopped in the middle of a rotation, so the name is taken from the cache
    // again, with its trailing space.
    btnCompany->setTitle((cache ? cache->companyName.value() : QString()) + QStringLiteral(" "));
}
