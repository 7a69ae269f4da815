/*
 * Draws one participant row and turns its button clicks into delegate calls. The owner sets the
 * delegate and flags, binds a participant with configure(), and calls updateState() whenever
 * isSelected changes, which swaps the status icons for the action buttons. With a participant
 * present, both end by running resizeEvent() directly, so the visible widgets are packed again
 * from the right edge. Voice levels arrive separately, through the subscription made in
 * bindVoiceLevel(). The stoptrack flag, set and cleared by the owner, freezes the hover colours
 * while a menu is open for the row.
 */
#include "meeting_panels/MeetingMemberCell.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "kit/ElidedLabel.h"
#include "kit/FlatButton.h"
#include "kit/base/StringHelpers.h"
#include "l10n/Localizer.h"
#include "meeting_panels/MemberListModel.h"
#include "meeting_panels/PanelImages.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/VoiceView.h"

#include <QLabel>
#include <QPointer>

namespace {

const QColor memberCellBlue(0x01, 0x7a, 0xff);
const QColor memberCellBorder(0xcb, 0xcb, 0xcb);

QFont memberCellFont(int px)
{
    QFont f(QStringLiteral("PingFangSC-Regular"));
    f.setPixelSize(px);
    return f;
}

QString memberCellText(const char* key)
{
    return l10n::Localizer::shared().text(QString::fromLatin1(key));
}

// Starts hidden, because updateState() decides when these buttons appear.
FlatButton* memberCellBlueButton(QWidget* parent)
{
    auto* b = new FlatButton(parent);
    b->setFont(memberCellFont(12));
    b->setTextColor(Qt::white);
    b->setActiveTextColor(Qt::white);
    b->setButtonColor(memberCellBlue);
    b->setActiveButtonColor(QColor(0x03, 0x64, 0xcf));
    b->setCornerRadius_cus(4);
    b->hide();
    return b;
}

} // namespace

// Creates the widgets first and calls setupMouse(), applyTexts() and updateState() last, because
// the widget pointers have no initial value and those methods use them. With no member yet,
// updateState() gives the unselected look without a share icon.
MeetingMemberCell::MeetingMemberCell(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(rowHeight);
    imgAvatar = new QLabel(this);
    imgAvatar->setGeometry(12, 5, 40, 40);
    lblName = new ElidedLabel(this);
    // Plain text keeps characters such as < in a participant's name literal; a QLabel would
    // otherwise try to detect rich text.
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(memberCellFont(14));
    lblNumber = new ElidedLabel(this);
    lblNumber->setTextFormat(Qt::PlainText);
    lblNumber->setFont(memberCellFont(12));
    QPalette pal = lblNumber->palette();
    pal.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
    lblNumber->setPalette(pal);
    btnMenu = new FlatButton(this);
    btnMenu->setButtonColor(Qt::transparent);
    btnMenu->setActiveButtonColor(Qt::transparent);
    btnMenu->setBorderWidth_cus(0);
    btnMenu->setImage(panelImage(QStringLiteral("icon_drapdow_black"), QSize(16, 16)));
    imgMic = new QLabel(this);
    imgVideo = new QLabel(this);
    imgShare = new QLabel(this);
    // A child of the microphone icon, so hiding imgMic hides the level as well, and its geometry
    // is relative to the icon.
    voiceView = new VoiceView(imgMic);
    btnMore = new FlatButton(this);
    btnMore->setFont(memberCellFont(12));
    btnMore->setTextColor(palette().color(QPalette::WindowText));
    btnMore->setButtonColor(Qt::white);
    btnMore->setActiveButtonColor(Qt::white);
    btnMore->setActiveTextColor(memberCellBlue);
    btnMore->setActiveBorderColor(memberCellBlue);
    btnMore->setCornerRadius_cus(4);
    btnMore->setBorderWidth_cus(1);
    btnMore->setBorderColor_cus(memberCellBorder);
    btnMore->setImageTitleLayout(ImageTitleLayout::imageRight);
    btnMore->hide();
    setMoreImage(QStringLiteral("icon_drapdow_black"));
    btnMicSwt = memberCellBlueButton(this);
    btnPrivate = memberCellBlueButton(this);

    QPointer<MeetingMemberCell> self(this);
    // Wraps a click handler so that it runs only with a live cell, a participant and a delegate.
    // The check is made at click time because member and delegate are public fields filled in
    // after construction and replaced when the row is reused.
    auto withMember = [self](auto fn) {
        return [self, fn] {
            if (self && self->member && self->member->member && self->delegate)
                fn(*self);
        };
    };
    connect(btnMore, &QAbstractButton::clicked, this, withMember([](MeetingMemberCell& c) {
        c.delegate->showOprMenu(c.btnMore, &c, c.member->member);
    }));
    connect(btnMenu, &QAbstractButton::clicked, this, withMember([](MeetingMemberCell& c) {
        c.delegate->showOprMenu(c.btnMenu, &c, c.member->member);
    }));
    connect(btnMicSwt, &QAbstractButton::clicked, this, withMember([](MeetingMemberCell& c) {
        // Passes the current mute state, not the wanted one; the receiver works out the new state.
        // A missing number goes out as an empty string.
        c.delegate->micSwitch(c.member->member->isCloseMic, c.member->member->number.value_or(QString()), c.idx);
    }));
    connect(btnPrivate, &QAbstractButton::clicked, this, withMember([](MeetingMemberCell& c) {
        c.delegate->chatPrivate(c.member->member->number.value_or(QString()));
    }));
    setupMouse();
    applyTexts();
    updateState();
}

MeetingMemberCell::~MeetingMemberCell()
{
    // The level relay belongs to the view model, which others share and which can outlive this
    // row, so the subscription has to end here.
    if (levelSubscription_)
        levelSubscription_->dispose();
}

// Recolours the buttons by hand on pointer events. While stoptrack is set these events are
// ignored, so the pointer leaving for an open menu does not undo the colours set by
// updateMoreButton().
void MeetingMemberCell::setupMouse()
{
    QPointer<MeetingMemberCell> self(this);
    btnMore->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || self->stoptrack)
            return;
        auto* b = self->btnMore;
        switch (type) {
        case MouseType::enter:
            b->setTextColor(memberCellBlue);
            b->setBorderColor_cus(memberCellBlue);
            self->setMoreImage(QStringLiteral("icon_drapdow_blue"));
            break;
        case MouseType::down:
        case MouseType::up:
            b->setTextColor(memberCellBlue);
            b->setBorderColor_cus(memberCellBlue);
            break;
        case MouseType::exit:
            b->setTextColor(self->palette().color(QPalette::WindowText));
            b->setBorderColor_cus(memberCellBorder);
            self->setMoreImage(QStringLiteral("icon_drapdow_black"));
            break;
        }
    });
    btnMicSwt->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || self->stoptrack || self->btnMicSwt->isHidden())
            return;
        auto* b = self->btnMicSwt;
        switch (type) {
        case MouseType::enter:
        case MouseType::up:
            b->setButtonColor(QColor(0x23, 0x8b, 0xfd));
            b->setActiveButtonColor(memberCellBlue);
            b->setOn(false);
            break;
        case MouseType::down:
            b->setActiveButtonColor(QColor(0x03, 0x64, 0xcf));
            b->setOn(true);
            break;
        case MouseType::exit:
            b->setButtonColor(memberCellBlue);
            b->setActiveButtonColor(memberCellBlue);
            b->setOn(false);
            break;
        }
    });
    btnPrivate->setupMouseCallback([self](MouseType type, QEvent*) {
        if (!self || self->stoptrack)
            return;
        // Indexed by the numeric value of MouseType, so reordering that enum would mix up the
        // colours, and a fifth value would read past the table.
        static const QColor colours[] = {QColor(0x23, 0x8b, 0xfd), QColor(0x03, 0x64, 0xcf), memberCellBlue,
                                         QColor(0x23, 0x8b, 0xfd)};
        self->btnPrivate->setButtonColor(colours[int(type)]);
    });
}

// configure() runs this again for each binding, which is how a language change reaches existing
// cells when the list reloads.
void MeetingMemberCell::applyTexts()
{
    btnMore->setTitle(memberCellText("menu_more"));
    btnPrivate->setTitle(memberCellText("privately"));
}

// Binds the row to a participant and may be called again on the same cell for another one. The
// voice subscription moves first, so a null member still drops the old level feed; the method then
// stops after the titles.
void MeetingMemberCell::configure(const ConferenceViewModelPtr& vm, bool host, bool self, int index)
{
    member = vm;
    bindVoiceLevel();
    idx = index;
    isSelf = self;
    isHost = host;
    applyTexts();
    if (!member || !member->member)
        return;
    const Participants& m = *member->member;
    QPointer<QLabel> avatar(imgAvatar);
    // The callback holds a QPointer, so an image delivered after the label is gone is dropped.
    Tools::setAvatar(ImageTarget{imgAvatar, [avatar](const QImage& image) {
                         if (avatar)
                             avatar->setPixmap(circularMeetingPixmap(image, QSize(40, 40)));
                     }},
                     m.nickName, m.number, m.avatarID, QSize(40, 40));
    lblName->setText(panels::memberDisplayName(m));
    lblNumber->setText(addBlank(m.number.value_or(QString())));
    updateMediaState();
    btnMenu->setVisible(isHost || isSelf);
    // updateState() shows this arrow on unselected rows whatever the role, so the zero width is
    // what keeps it out of sight on rows the user may not manage.
    btnMenu->setFixedWidth(isHost || isSelf ? 24 : 0);
    if (m.isScreenOnly) {
        setShareImage(QStringLiteral("icon_shareScreen_disable"));
        imgShare->show();
    } else {
        imgShare->hide();
    }
    // Showing or hiding a child does not resize the row, so the layout is run by hand. The handler
    // ignores its argument, which makes null acceptable.
    resizeEvent(nullptr);
}

// Redraws from the participant's current flags, so callers change the flags first. Which icons and
// buttons are visible stays with updateState().
void MeetingMemberCell::updateMediaState()
{
    if (!member || !member->member)
        return;
    const Participants& m = *member->member;
    const QString stType = m.stType.value_or(QString());
    // The microphone is drawn open only when stType is "normal" and isCloseMic is false; a missing
    // stType becomes an empty string and is drawn muted. The button title names the action on
    // offer, so a muted member gets open_mic1.
    if (m.isCloseMic || stType != QLatin1String("normal")) {
        setMicImage(QStringLiteral("icon_mic_mute_red"));
        btnMicSwt->setTitle(memberCellText("open_mic1"));
        voiceView->hide();
    } else {
        setMicImage(QStringLiteral("icon_mic_gray"));
        btnMicSwt->setTitle(memberCellText("close_mic"));
        voiceView->show();
    }
    QString video = m.isCloseVideo ? QStringLiteral("icon_video_mute_red") : QStringLiteral("icon_video_gray");
    // A scSHARE entry without a source number is drawn with the camera off, whatever isCloseVideo
    // says.
    if (stType == QLatin1String("scSHARE") && m.scSourceNumber.value_or(QString()).isEmpty())
        video = QStringLiteral("icon_video_mute_red");
    setVideoImage(video);
    const QString title = memberCellText("privately");
    btnPrivate->setTitle(title);
    // The width follows the translated title, and resizeEvent() reads it back when placing the
    // button.
    btnPrivate->setFixedWidth(panels::privateButtonWidth(title));
}

// Picks one of two looks from isSelected. A selected row offers the more and microphone buttons to
// a host or on the user's own entry, and private chat otherwise. Later blocks override earlier
// ones, so their order matters.
void MeetingMemberCell::updateState()
{
    const Participants* m = member ? member->member.get() : nullptr;
    const QString stType = m ? m->stType.value_or(QString()) : QString();
    if (isSelected) {
        btnMenu->hide();
        imgMic->hide();
        imgVideo->hide();
        if (isHost || isSelf) {
            btnMore->show();
            btnMore->setFixedWidth(60);
            btnMicSwt->show();
            btnPrivate->hide();
            btnMicSwt->setButtonColor(memberCellBlue);
        } else {
            btnMore->hide();
            btnMore->setFixedWidth(0);
            btnMicSwt->hide();
            // A device number gets no private chat button, and its status icons stay instead.
            if (m && Tools::isDeviceNumber(m->number)) {
                btnPrivate->hide();
                imgMic->show();
                imgVideo->show();
            } else {
                btnPrivate->show();
            }
            btnPrivate->setButtonColor(memberCellBlue);
        }
        // These checks follow the role choice because they take back buttons it has shown: a
        // screen-only entry, or an stType other than "normal", loses the microphone switch even
        // for a host.
        if (m && m->isScreenOnly)
            btnMicSwt->hide();
        imgShare->hide();
        btnMenu->hide();
        if (stType != QLatin1String("normal")) {
            btnMicSwt->hide();
            // Ignoring case lets "scSHARE" match too.
            if (stType.compare(QLatin1String("scshare"), Qt::CaseInsensitive) == 0)
                btnPrivate->hide();
        }
    } else {
        btnMore->hide();
        btnMicSwt->hide();
        btnPrivate->hide();
        imgVideo->show();
        imgMic->show();
        btnMenu->show();
        if (m && m->isScreenOnly) {
            setShareImage(QStringLiteral("icon_shareScreen_disable"));
            imgShare->show();
        } else {
            setShareImage(QStringLiteral("icon_shareScreen"));
            imgShare->setVisible(m && stType != QLatin1String("normal"));
        }
    }
    resizeEvent(nullptr);
}

void MeetingMemberCell::bindVoiceLevel()
{
    // Ending the old subscription first keeps a reused cell from drawing the previous member's
    // voice.
    if (levelSubscription_)
        levelSubscription_->dispose();
    levelSubscription_.reset();
    levelsDrawn_ = 0;
    if (!member)
        return;
    QPointer<MeetingMemberCell> self(this);
    // Repeated equal levels are dropped first, then the throttle spaces values 100 ms apart, so
    // the meter redraws about ten times a second at most.
    levelSubscription_ = member->rxVoiceLevel()
                             .asObservable()
                             .distinctUntilChanged()
                             .throttleLatest(rt::Millis(100))
                             .subscribe(this, [self](const std::optional<voiceLevelData>& v) {
                                 if (!self || !v || !v->level)
                                     return;
                                 ++self->levelsDrawn_;
                                 // Without an explicit rect the level covers the view's whole
                                 // size.
                                 const QRectF r = self->voiceView->rect.value_or(QRectF(QPointF(0, 0), QSizeF(self->voiceView->size())));
                                 self->voiceView->levelPath(*v->level, r);
                             });
}

// After the menu closes the arrow points down but stays blue. Black returns through the exit
// handler or when the list deselects the row.
void MeetingMemberCell::updateMoreButton()
{
    if (stoptrack) {
        btnMore->setTextColor(memberCellBlue);
        btnMore->setBorderColor_cus(memberCellBlue);
        setMoreImage(QStringLiteral("icon_drapup_blue"));
    } else {
        setMoreImage(QStringLiteral("icon_drapdow_blue"));
    }
}

void MeetingMemberCell::setMicImage(const QString& name)
{
    micImage_ = name;
    imgMic->setPixmap(panelImage(name, QSize(20, 20)));
}

void MeetingMemberCell::setVideoImage(const QString& name)
{
    videoImage_ = name;
    imgVideo->setPixmap(panelImage(name, QSize(20, 20)));
}

void MeetingMemberCell::setShareImage(const QString& name)
{
    shareImage_ = name;
    // Share pictures come from meetingImage(), unlike the other icons, which use panelImage().
    imgShare->setPixmap(meetingImage(name, QSize(20, 20)));
}

void MeetingMemberCell::setMoreImage(const QString& name)
{
    moreImage_ = name;
    btnMore->setImage(panelImage(name, QSize(12, 12)));
}

// Packs visible widgets leftwards from 10 px inside the right edge with 6 px gaps, and gives the
// rest to the name and number. In a 300 px row with the more and microphone buttons showing, they
// start at x = 230 and x = 164, right ends at 158, and the text is 98 px wide.
void MeetingMemberCell::resizeEvent(QResizeEvent*)
{
    const int w = width();
    int right = w - 10;
    auto place = [&](QWidget* v, int vw, int vh) {
        // isHidden() reports the row's own choice; isVisible() would also be false for children of
        // a row not yet on screen.
        if (v->isHidden())
            return;
        right -= vw;
        v->setGeometry(right, (rowHeight - vh) / 2, vw, vh);
        right -= 6;
    };
    place(btnMenu, btnMenu->width(), 24);
    place(btnMore, 60, 24);
    place(btnPrivate, btnPrivate->width(), 24);
    place(btnMicSwt, 60, 24);
    place(imgShare, 20, 20);
    place(imgVideo, 20, 20);
    place(imgMic, 20, 20);
    voiceView->setGeometry(QRect(1, 1, 20, 20).translated(0, 0));
    // When the widgets reach past x = 60 the labels shrink to zero width instead of going
    // negative.
    const int textRight = std::max(60, right);
    lblName->setGeometry(60, 7, textRight - 60, 20);
    lblNumber->setGeometry(60, 27, textRight - 60, 16);
}
