// The two panes, the bottom bar's looks and the zoom of the large pane.

#include "call_window/CallWindowSupport.h"
#include "call_window/P2PController.h"

#include "data/AppDataCache.h"
#include "data/UserItem.h"
#include "kit/FlatButton.h"
#include "kit/ScrollView.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceToolController.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/VoiceView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// Builds the call window's widgets and keeps them in step with who is shown where. isLocalLarge_
// decides which party has the large pane, and the media, name and level updates all branch on it.
// A video widget belongs to the pane that is its parent: placeVideo moves it, and layoutPanes
// resizes it to whichever pane holds it. setupUI has to run first, since the other methods use its
// widgets without testing them. During a screen share the large pane takes the size of the remote
// picture times the zoom, and the scroll view shows a part of it.
constexpr int kPaneBarHeight = 60;
constexpr int kPaneSmallWidth = 200;
constexpr int kPaneSmallHeight = 112;
constexpr int kPaneHeaderSize = 48;

// Icons of the bar and the panes: the meeting window's pictures where it has
// them, simple line drawings otherwise.
QPixmap callImage(const QString& name, QSize size)
{
    // These three come from the meeting window's set and return before the cache below is asked.
    if (name == QLatin1String("icon_mic") || name == QLatin1String("icon_mic_mute") ||
        name == QLatin1String("icon_shareScreen"))
        return meetingImage(name, size);
    // The size is part of the key, because the same icon is used at several sizes and each is
    // drawn separately.
    const QString key = QStringLiteral("callImage/%1/%2x%3").arg(name).arg(size.width()).arg(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm))
        return pm;
    // Drawn with twice the pixels for sharp edges on dense screens: a 24 by 24 icon has 48 by 48
    // pixels, yet the painter still works in 24 by 24 coordinates.
    pm = QPixmap(size * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QRectF r(0, 0, size.width(), size.height());
    // Matches the plain and the muted camera alike; the red stroke for the muted one is added on
    // top.
    if (name.startsWith(QLatin1String("icon_video"))) {
        const QRectF body(r.width() * 0.12, r.height() * 0.3, r.width() * 0.52, r.height() * 0.4);
        p.drawRoundedRect(body, 2, 2);
        p.drawPolygon(QPolygonF({QPointF(body.right(), r.center().y()),
                                 QPointF(r.width() * 0.88, r.height() * 0.32),
                                 QPointF(r.width() * 0.88, r.height() * 0.68)}));
        if (name.endsWith(QLatin1String("_mute"))) {
            p.setPen(QPen(QColor(0xF0, 0x4B, 0x4B), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(r.width() * 0.15, r.height() * 0.15), QPointF(r.width() * 0.85, r.height() * 0.85));
        }
    } else if (name == QLatin1String("icon_top_arrow")) {
        p.drawPolyline(QPolygonF({QPointF(r.width() * 0.25, r.height() * 0.6), QPointF(r.center().x(), r.height() * 0.4),
                                  QPointF(r.width() * 0.75, r.height() * 0.6)}));
    } else if (name == QLatin1String("small_hide") || name == QLatin1String("small_show")) {
        p.fillRect(r, QColor(0, 0, 0, 120));
        const bool show = name == QLatin1String("small_show");
        // The arrow's tip lies at y1 and its ends at y2. At a height of 20, small_show has the tip
        // at 8 and the ends at 12 and so points up; small_hide has them the other way round and
        // points down.
        const qreal y1 = r.height() * (show ? 0.4 : 0.6), y2 = r.height() * (show ? 0.6 : 0.4);
        p.drawPolyline(QPolygonF({QPointF(r.width() * 0.3, y2), QPointF(r.center().x(), y1), QPointF(r.width() * 0.7, y2)}));
    }
    // Painting has to end before the pixmap is shared with the cache. An unknown name draws
    // nothing and is cached as a transparent picture.
    p.end();
    QPixmapCache::insert(key, pm);
    return pm;
}

// Stores the icon's name next to the picture, because a pixmap cannot tell which icon it shows;
// P2PController::imageName reads it back.
void setImage(QLabel* label, const QString& name, QSize size)
{
    label->setPixmap(callImage(name, size));
    label->setProperty("imageName", name);
}

void setFlatImage(FlatButton* button, const QString& name, QSize size)
{
    button->setImage(callImage(name, size));
    button->setProperty("imageName", name);
}

// A round header with the first letter of the name.
QPixmap headerImage(const QString& name)
{
    // An empty name gives the plain blue disc, since left(1) of it is empty too.
    const int s = kPaneHeaderSize;
    QPixmap pm(QSize(s, s) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The radius of 24 is half of kPaneHeaderSize, which makes the square a circle; the two must
    // change together.
    path.addRoundedRect(QRectF(0, 0, s, s), 24, 24);
    p.fillPath(path, QColor(0x3A, 0x7B, 0xFF));
    QFont f = p.font();
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, name.left(1).toUpper());
    return pm;
}

// Makes the buttons of the bar look alike. The colours are set first and applyStateColors is
// called last, the order used wherever this code changes a button's colours.
FlatButton* makeBarButton(QWidget* parent, const QString& icon, QSize iconSize)
{
    auto* b = new FlatButton(parent);
    b->setButtonColor(Qt::transparent);
    b->setActiveButtonColor(QColor(0x40, 0x42, 0x49));
    b->setTextColor(Qt::white);
    b->setActiveTextColor(Qt::white);
    setFlatImage(b, icon, iconSize);
    b->applyStateColors(false);
    return b;
}

QLabel* makeLabel(QWidget* parent, int pixelSize)
{
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    return l;
}

} // namespace

// Gives the name stored by setImage or setFlatImage, and an empty string for a null widget or one
// that was given no icon.
QString P2PController::imageName(const QWidget* w) { return w ? w->property("imageName").toString() : QString(); }

// Creates the widgets once, without caring for their positions, which all come from layoutPanes at
// the end. Later creation also means higher stacking among siblings, so the order here matters
// where widgets overlap.
void P2PController::setupUI()
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setMinimumSize(640, 400);

    scrollView = new ScrollView(this);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The range of 1 to 1 rules out zooming until setupZoom sets a wider one.
    scrollView->setMagnificationRange(1.0, 1.0);
    scrollView->isScrollingEnabled = false;
    clipView = scrollView->clipView();
    largeScreen = new QWidget();
    largeScreen->setObjectName(QStringLiteral("largeScreen"));
    // The selector by object name keeps this rule off the child widgets, which would take over an
    // unqualified one.
    largeScreen->setStyleSheet(QStringLiteral("#largeScreen{background:black;}"));
    largeScreen->setAttribute(Qt::WA_StyledBackground);
    scrollView->setWidget(largeScreen);
    // The large pane fills the viewport until setMagnification turns this off for a shared screen.
    scrollView->setWidgetResizable(true);

    // The large pane has two sets of widgets: this name bar for when video is shown, and the
    // centred header, name and microphone for when it is not. Each has its own level view,
    // largeView1 and largeView2.
    largeContainer = new QWidget(largeScreen);
    largeContainer->setStyleSheet(QStringLiteral("background:black;"));
    largeIcon = new QLabel(largeContainer);
    largeName = makeLabel(largeContainer, 13);
    largeView1 = new VoiceView(largeContainer);
    largeHeaderNoVideo = new QLabel(largeScreen);
    largeNameNoVideo = makeLabel(largeScreen, 15);
    largeNameNoVideo->setAlignment(Qt::AlignCenter);
    largeMicNoVideo = new QLabel(largeScreen);
    largeView2 = new VoiceView(largeScreen);

    // A child of the window and not of the scroll view, so it stays in its corner while the large
    // pane is scrolled or zoomed.
    smallScreen = new TrackView(this);
    smallScreen->setObjectName(QStringLiteral("smallScreen"));
    // Qt paints the background and border of a style sheet on a QWidget subclass such as this one
    // only with this attribute or a paintEvent written for it.
    smallScreen->setAttribute(Qt::WA_StyledBackground);
    // A 1 px #707070 border around a black pane.
    smallScreen->setStyleSheet(QStringLiteral("#smallScreen{background:black;border:1px solid #707070;}"));
    smallContainer = new QWidget(smallScreen);
    smallContainer->setStyleSheet(QStringLiteral("background:black;"));
    smallIcon = new QLabel(smallContainer);
    smallName = makeLabel(smallContainer, 12);
    smallView1 = new VoiceView(smallContainer);
    smallHeaderNoVideo = new QLabel(smallScreen);

    btnHide = new FlatButton(this);
    btnHide->setButtonColor(Qt::transparent);
    btnHide->setImageTitleLayout(ImageTitleLayout::imageOnly);
    setFlatImage(btnHide, QStringLiteral("small_hide"), QSize(20, 20));

    bottomView = new QWidget(this);
    bottomView->setObjectName(QStringLiteral("bottomView"));
    bottomView->setAttribute(Qt::WA_StyledBackground);
    bottomView->setStyleSheet(QStringLiteral("#bottomView{background:#181B29;}"));
    btnView = new QWidget(bottomView);
    btnVideo = makeBarButton(btnView, QStringLiteral("icon_video"), QSize(24, 24));
    btnVideoDevice = makeBarButton(btnView, QStringLiteral("icon_top_arrow"), QSize(12, 12));
    btnMic = makeBarButton(btnView, QStringLiteral("icon_mic"), QSize(24, 24));
    btnMicDevice = makeBarButton(btnView, QStringLiteral("icon_top_arrow"), QSize(12, 12));
    btnShareScreen = makeBarButton(btnView, QStringLiteral("icon_shareScreen"), QSize(24, 24));
    for (FlatButton* b : {btnVideo, btnMic, btnShareScreen}) {
        b->setImageTitleLayout(ImageTitleLayout::imageTop);
        b->setImageTitleSpacing(1);
        QFont f = b->font();
        f.setPixelSize(12);
        b->setFont(f);
    }
    for (FlatButton* b : {btnVideoDevice, btnMicDevice})
        b->setImageTitleLayout(ImageTitleLayout::imageOnly);
    // A child of the microphone button, so it moves with the button and its geometry is relative
    // to it.
    localVoiceView = new VoiceView(btnMic);
    localVoiceView->isBottomIcon = true;
    btnQuit = new FlatButton(bottomView);
    btnQuit->setButtonColor(Qt::transparent);
    btnQuit->setActiveButtonColor(Qt::transparent);
    btnQuit->setTextColor(QColor(0xF0, 0x4B, 0x4B));
    btnQuit->setActiveTextColor(QColor(0xF0, 0x4B, 0x4B));
    btnQuit->setBorderColor_cus(QColor(0xF0, 0x4B, 0x4B));
    btnQuit->setBorderWidth_cus(1);
    btnQuit->setCornerRadius_cus(3);
    btnQuit->applyStateColors(false);
    btnHide->applyStateColors(false);

    // The share progress overlay and the tips banner start hidden.
    shareProgressView = new QWidget(this);
    shareProgressView->setStyleSheet(QStringLiteral("background:black;"));
    shareProgressView->hide();
    shareTipsView = new QWidget(this);
    shareTipsView->setStyleSheet(QStringLiteral("background:rgba(0,0,0,128);border-radius:6px;"));
    lblShareTips = makeLabel(shareTipsView, 15);
    lblShareTips->setAlignment(Qt::AlignCenter);
    shareTipsView->hide();
    peerTipsView = new QWidget(this);
    peerTipsView->setStyleSheet(QStringLiteral("background:rgba(0,0,0,128);border-radius:6px;"));
    lblPeerTips = makeLabel(peerTipsView, 15);
    lblPeerTips->setAlignment(Qt::AlignCenter);
    peerTipsView->hide();

    // Icons first, then the size, then the layout, which computes every position from the width
    // and height set here.
    applyButtonIcons();
    resize(950, 590);
    layoutPanes();
}

void P2PController::bindEvent()
{
    // Hover fill of each camera/microphone pair.
    const auto pair = [](FlatButton* main, FlatButton* arrow) {
        // The lambdas copy both pointers, because they outlive this call. Every mouse type but
        // exit counts as hovering, so a press keeps the fill.
        main->setupMouseCallback([main, arrow](MouseType type, QEvent*) {
            const bool over = type != MouseType::exit;
            main->setButtonColor(over ? QColor(0x40, 0x42, 0x49) : QColor(Qt::transparent));
            // The partner loses its fill, so that of the two just the one under the mouse is lit.
            arrow->setButtonColor(Qt::transparent);
            main->applyStateColors(false);
            arrow->applyStateColors(false);
        });
        arrow->setupMouseCallback([main, arrow](MouseType type, QEvent*) {
            const bool over = type != MouseType::exit;
            arrow->setButtonColor(over ? QColor(0x40, 0x42, 0x49) : QColor(Qt::transparent));
            main->setButtonColor(Qt::transparent);
            main->applyStateColors(false);
            arrow->applyStateColors(false);
        });
    };
    pair(btnVideo, btnVideoDevice);
    pair(btnMic, btnMicDevice);
    // Copies the button's pointer into the capture, so the callback does not need the controller.
    btnShareScreen->setupMouseCallback([b = btnShareScreen](MouseType type, QEvent*) {
        b->setButtonColor(type == MouseType::exit ? QColor(Qt::transparent) : QColor(0x40, 0x42, 0x49));
        b->applyStateColors(false);
    });
}

void P2PController::applyButtonIcons()
{
    setFlatImage(btnVideo, banVideo_ ? QStringLiteral("icon_video_mute") : QStringLiteral("icon_video"), QSize(24, 24));
    setFlatImage(btnMic, banMic_ ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"), QSize(24, 24));
    // The muted state is shown by the icon alone; both buttons are set back to off whichever icon
    // they got.
    btnVideo->setOn(false);
    btnMic->setOn(false);
}

void P2PController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPanes();
    // A magnification of 0 means fit to the window, so the scale has to be worked out again for
    // the new size. A fixed scale is kept.
    if (isScreenShare && curMagnification == 0)
        setMagnification(0);
}

void P2PController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutPanes();
}

// Places every widget from the window's size and the two states isSmallHide_ and the video
// widgets' parents. It may be called at any time after setupUI and gives the same result when
// repeated.
void P2PController::layoutPanes()
{
    const int w = width(), h = height();
    // A window lower than the 60 px bar would give the pane a negative height, so it is held at 0.
    const int paneHeight = std::max(0, h - kPaneBarHeight);
    scrollView->setGeometry(0, 0, w, paneHeight);
    bottomView->setGeometry(0, paneHeight, w, kPaneBarHeight);
    // With a zoomed share the large pane can be larger than the viewport, so its children are
    // placed by its own size. Before it has one, the window's size is used.
    const QSize large = largeScreen->size().isEmpty() ? QSize(w, paneHeight) : largeScreen->size();

    largeContainer->setGeometry(8, large.height() - 32, 220, 24);
    largeIcon->setGeometry(6, 2, 20, 20);
    // Lies exactly over the microphone icon, so that the level is drawn on the icon itself.
    largeView1->setGeometry(largeIcon->geometry());
    largeName->setGeometry(28, 0, 190, 24);
    const QPoint c(large.width() / 2, large.height() / 2);
    largeHeaderNoVideo->setGeometry(c.x() - kPaneHeaderSize / 2, c.y() - 50, kPaneHeaderSize, kPaneHeaderSize);
    largeNameNoVideo->setGeometry(c.x() - 150, c.y() + 6, 300, 22);
    largeMicNoVideo->setGeometry(c.x() - 10, c.y() + 32, 20, 20);
    largeView2->setGeometry(largeMicNoVideo->geometry());

    smallScreen->setGeometry(w - kPaneSmallWidth - 12, 12, kPaneSmallWidth, kPaneSmallHeight);
    // Starts at 1 and is 2 px narrower than the pane, which leaves the pane's border uncovered.
    smallContainer->setGeometry(1, kPaneSmallHeight - 23, kPaneSmallWidth - 2, 22);
    smallIcon->setGeometry(4, 2, 18, 18);
    smallView1->setGeometry(smallIcon->geometry());
    smallName->setGeometry(24, 0, kPaneSmallWidth - 30, 22);
    smallHeaderNoVideo->setGeometry((kPaneSmallWidth - kPaneHeaderSize) / 2, (kPaneSmallHeight - kPaneHeaderSize) / 2 - 8,
                                    kPaneHeaderSize, kPaneHeaderSize);
    // The button sits just below the small pane, at 12 + 114 = 126, and moves up to 12 when the
    // pane is hidden. In a window 950 wide its left edge is at 914.
    btnHide->setGeometry(w - 12 - 24, 12 + (isSmallHide_ ? 0 : kPaneSmallHeight + 2), 24, 24);
    btnHide->raise();

    // Bar: camera and arrow, microphone and arrow, share; quit at the right.
    const int main = 64, arrow = 16, gap = 12;
    // Gives 2 * 80 + 64 + 24 = 248, so in a window 950 wide the bar starts at 351. The offsets of
    // the buttons below must add up to the same sum.
    const int barWidth = 2 * (main + arrow) + main + 2 * gap;
    btnView->setGeometry((w - barWidth) / 2, 0, barWidth, kPaneBarHeight);
    btnVideo->setGeometry(0, 4, main, 52);
    btnVideoDevice->setGeometry(main, 4, arrow, 52);
    btnMic->setGeometry(main + arrow + gap, 4, main, 52);
    btnMicDevice->setGeometry(2 * main + arrow + gap, 4, arrow, 52);
    btnShareScreen->setGeometry(2 * (main + arrow) + 2 * gap, 4, main, 52);
    localVoiceView->setGeometry((main - 24) / 2, 6, 24, 24);
    btnQuit->setGeometry(w - 20 - 72, (kPaneBarHeight - 28) / 2, 72, 28);

    shareProgressView->setGeometry(scrollView->geometry());
    shareTipsView->setGeometry(w / 2 - 160, 5, 320, 32);
    lblShareTips->setGeometry(43, 0, 320 - 86, 32);
    peerTipsView->setGeometry(w / 2 - 180, 41, 360, 32);
    lblPeerTips->setGeometry(10, 0, 340, 32);
    // Each raise puts its widget on top, so the order is the stacking: peer tips, above them the
    // small pane, above that its button.
    peerTipsView->raise();
    smallScreen->raise();
    btnHide->raise();
    // Resizes a video widget only if the given pane is its parent. Each view can thus be tried
    // against both panes, and a view that is missing or not placed yet is left alone.
    const auto fill = [](QWidget* view, QWidget* pane) {
        if (view && view->parentWidget() == pane)
            view->setGeometry(pane->rect());
    };
    fill(remoteView_, largeScreen);
    fill(remoteView_, smallScreen);
    fill(localView_, largeScreen);
    fill(localView_, smallScreen);
}

void P2PController::placeVideo(QWidget* view, QWidget* pane)
{
    // There may be no view yet, for instance before the remote side has delivered one.
    if (!view)
        return;
    // Qt hides a widget when its parent changes, hence the show() below. It shows the view whether
    // or not the camera is on; hiding it for that is the job of the media updates.
    view->setParent(pane);
    view->setGeometry(pane->rect());
    view->show();
    // Above the pane's other subviews, under the name bar of the pane.
    view->lower();
    // stackUnder works among siblings, so the container must be a child of the same pane as the
    // view.
    view->stackUnder(pane == largeScreen ? largeContainer : smallContainer);
}

// Shows the state of the own camera and microphone in whichever pane is the local one, and in the
// bar. It changes no device, it just reads banVideo_ and banMic_.
void P2PController::updateLocalMediaUI()
{
    const QString mic = banMic_ ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic");
    if (!isLocalLarge_) {
        smallHeaderNoVideo->setVisible(banVideo_);
        setImage(smallIcon, mic, QSize(18, 18));
        // A muted microphone has no level to draw, so the level view goes and the mute icon under
        // it is seen.
        smallView1->setHidden(banMic_);
        localVoiceView->setHidden(banMic_);
        if (localView_)
            localView_->setHidden(banVideo_);
    } else {
        // The casts give the list one element type, which the compiler cannot work out from
        // different pointer types. These widgets and the next group are shown in turn, never
        // together.
        for (QWidget* v : {static_cast<QWidget*>(largeHeaderNoVideo), static_cast<QWidget*>(largeNameNoVideo),
                           static_cast<QWidget*>(largeMicNoVideo)})
            v->setVisible(banVideo_);
        for (QWidget* v : {static_cast<QWidget*>(largeName), static_cast<QWidget*>(largeIcon), largeContainer})
            v->setHidden(banVideo_);
        if (banMic_) {
            largeView1->hide();
            largeView2->hide();
            localVoiceView->hide();
        } else {
            localVoiceView->show();
            // Of the two level views the one that belongs to the visible group is shown: in the
            // name bar with video, in the middle without.
            largeView1->setVisible(!banVideo_);
            largeView2->setVisible(banVideo_);
        }
        setImage(largeMicNoVideo, mic, QSize(20, 20));
        setImage(largeIcon, mic, QSize(20, 20));
        if (localView_)
            localView_->setHidden(banVideo_);
    }
    updateLocalInfo();
}

// Writes the own nickname into the local pane, into both large labels if that is the large one, so
// the name is right when the camera goes on or off.
void P2PController::updateLocalInfo()
{
    const UserItemPtr user = AppDataCache::shared().userSubject.value();
    // Without a signed-in user the own name bar stays blank rather than
    // keeping the peer's name from before a swap.
    const QString nick = user ? user->nickName.value_or(QString()) : QString();
    if (!isLocalLarge_) {
        smallName->setText(nick);
        if (user)
            smallHeaderNoVideo->setPixmap(headerImage(nick));
    } else {
        largeName->setText(nick);
        largeNameNoVideo->setText(nick);
        if (user)
            largeHeaderNoVideo->setPixmap(headerImage(nick));
    }
}

// The counterpart of updateLocalMediaUI for the peer, with the panes reversed: the peer has the
// large pane when isLocalLarge_ is false. The bar's own level view is left alone, as it belongs to
// the local microphone.
void P2PController::updateRemoteMediaUI(bool isCloseVideo, bool isCloseMic)
{
    if (remoteView_)
        remoteView_->setHidden(isCloseVideo);
    const QString mic = isCloseMic ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic");
    if (!isLocalLarge_) {
        for (QWidget* v : {static_cast<QWidget*>(largeHeaderNoVideo), static_cast<QWidget*>(largeNameNoVideo),
                           static_cast<QWidget*>(largeMicNoVideo)})
            v->setVisible(isCloseVideo);
        for (QWidget* v : {static_cast<QWidget*>(largeName), static_cast<QWidget*>(largeIcon), largeContainer})
            v->setHidden(isCloseVideo);
        if (isCloseMic) {
            largeView1->hide();
            largeView2->hide();
        } else {
            largeView1->setHidden(isCloseVideo);
            largeView2->setVisible(isCloseVideo);
        }
        setImage(largeMicNoVideo, mic, QSize(20, 20));
        setImage(largeIcon, mic, QSize(20, 20));
    } else {
        smallHeaderNoVideo->setVisible(isCloseVideo);
        setImage(smallIcon, mic, QSize(18, 18));
        smallView1->setHidden(isCloseMic);
    }
    // Without a contact the names are left as they are, while the icons and visibility above are
    // still updated.
    if (contactItem) {
        // During a share the name bar over the picture shows the share name. The centred label and
        // the header letter stay with the person's name.
        const QString barName = isScreenShare ? remoteShareName : remoteName;
        if (!isLocalLarge_) {
            largeName->setText(barName);
            largeNameNoVideo->setText(remoteName);
            largeHeaderNoVideo->setPixmap(headerImage(remoteName));
        } else {
            smallName->setText(barName);
            smallHeaderNoVideo->setPixmap(headerImage(remoteName));
        }
    }
    showSpeaker(QString(), 0);
}

void P2PController::updateLocalLevel(qint32 level)
{
    const auto animate = [level](VoiceView* v) {
        // A level view without a rectangle yet has nothing to draw into and is skipped; reading
        // the value without this test would not be valid.
        if (v->rect)
            v->levelPath(level, *v->rect);
    };
    // Both large views are fed, though one is hidden, so the right level is there when the video
    // goes on or off.
    if (isLocalLarge_) {
        animate(largeView1);
        animate(largeView2);
    } else {
        animate(smallView1);
    }
    // The meter in the bar follows the local microphone in either layout.
    animate(localVoiceView);
}

void P2PController::updateRemoteLevel(qint32 level)
{
    const auto animate = [level](VoiceView* v) {
        if (v->rect)
            v->levelPath(level, *v->rect);
    };
    if (!isLocalLarge_) {
        animate(largeView1);
        animate(largeView2);
    } else {
        animate(smallView1);
    }
}

void P2PController::swapPanes()
{
    // A shared screen has to stay in the large pane, which is sized and scrolled for it.
    if (isScreenShare)
        return;
    // Flipped before anything is placed, because the calls below choose their panes by the new
    // value.
    isLocalLarge_ = !isLocalLarge_;
    placeVideo(remoteView_, isLocalLarge_ ? static_cast<QWidget*>(smallScreen) : largeScreen);
    updateLocalMediaUI();
    placeVideo(localView_, isLocalLarge_ ? largeScreen : static_cast<QWidget*>(smallScreen));
    updateRemoteMediaUI(remoteBanVideo(), remoteBanMic());
}

// Hides or shows the small pane. The button gets the icon for its next action and is itself hidden
// when the pane comes back; the layout then moves it to the place that fits the new state.
void P2PController::toggleSmallPane()
{
    const bool former = isSmallHide_;
    isSmallHide_ = !isSmallHide_;
    btnHide->setHidden(former);
    setFlatImage(btnHide, isSmallHide_ ? QStringLiteral("small_show") : QStringLiteral("small_hide"), QSize(20, 20));
    smallScreen->setHidden(isSmallHide_);
    smallContainer->setHidden(isSmallHide_);
    layoutPanes();
}

void P2PController::takeLocalView(QWidget* view)
{
    // An old view is hidden and taken out of its pane but not deleted here. Getting the same view
    // again leaves it in place.
    if (localView_ && localView_ != view) {
        localView_->hide();
        localView_->setParent(nullptr);
    }
    localView_ = view;
}

// Fetches the local view anew and puts it into the large pane. The media update comes after
// placeVideo, since that shows the view even when the camera is off.
void P2PController::resetLocalVideoView(const std::optional<QVariantMap>& info)
{
    // Without the command service the local view becomes null, which placeVideo and the media
    // update both accept.
    takeLocalView(s_.commands ? s_.commands->localVideoView() : nullptr);
    placeVideo(localView_, largeScreen);
    updateLocalMediaUI();
    if (info)
        applyCallInfo(*info);
}

void P2PController::applyCallInfo(const QVariantMap& info)
{
    // The call manager hands over the view wrapper; its widget is made here,
    // on the GUI thread. A plain widget is taken as it is.
    const QVariant remote = info.value(QStringLiteral("remote"));
    QWidget* view = nullptr;
    if (remote.metaType() == QMetaType::fromType<RtcRemoteVideoView>()) {
        // The wrapper is kept in remoteVideo_ and its widget taken from the kept one, so the
        // wrapper stays with the controller for as long as the widget is in use.
        remoteVideo_ = remote.value<RtcRemoteVideoView>();
        view = remoteVideo_->view();
    } else {
        // Yields null if the entry is missing or holds something else, and the present remote view
        // then stays.
        view = remote.value<QWidget*>();
    }
    if (view) {
        // The pane is read before the old view loses its parent, or it would no longer be known
        // where the new one belongs. No pane means that the video has not been placed yet.
        QWidget* pane = remoteView_ ? remoteView_->parentWidget() : nullptr;
        if (remoteView_ && remoteView_ != view)
            remoteView_->setParent(nullptr);
        remoteView_ = view;
        // Already connected: the new view takes the pane at once.
        if (pane)
            placeVideo(view, pane);
    }
    const QVariant sid = info.value(QStringLiteral("sid"));
    // An entry that is missing or not a string leaves the session ID as it was.
    if (sid.typeId() == QMetaType::QString)
        sessionId = sid.toString();
}

void P2PController::setMagnification(double magnification)
{
    // Keeps the value asked for, not the scale worked out from it, so that 0 still means fit when
    // the window is resized.
    curMagnification = magnification;
    const QSizeF bounds = scrollView->viewport()->size();
    qreal scale = magnification;
    // Fitting needs the size of the remote picture. As long as that is unknown, the 0 goes on to
    // the scroll view as it is.
    if (magnification == 0 && !remoteSize.isEmpty())
        scale = fitScale(bounds, remoteSize);
    const QPointF origin = scrollView->visibleOrigin();
    // The part now visible, in unscaled units: a viewport of 800 by 600 at scale 2 shows 400 by
    // 300. Its centre is passed on so that zooming keeps to the same spot. The floor of 0.01
    // prevents a division by zero.
    const QRectF visible(origin, bounds / std::max<qreal>(scrollView->magnification(), 0.01));
    scrollView->setMagnification(scale, visible.center());
    // Read back, because the scroll view works within its own range and the scale in force may
    // differ from the one asked for.
    scale = scrollView->magnification();
    // A shared screen is drawn at the chosen scale of its own size.
    if (isScreenShare && !remoteSize.isEmpty()) {
        // With automatic resizing left on, the pane would be pulled back to the viewport's size.
        // At scale 0.5 a picture of 1920 by 1080 makes the pane 960 by 540.
        scrollView->setWidgetResizable(false);
        largeScreen->resize((remoteSize * scale).toSize());
        // The pane's children and the video in it are placed by the pane's size, which has just
        // changed.
        layoutPanes();
    }
    // Scrolling is allowed once the picture is larger than the viewport in one direction. A width
    // of 960 in a viewport of 950 turns it on, an exact fit leaves it off.
    scrollView->isScrollingEnabled = isScreenShare && scale != 0 &&
                                     (bounds.width() < scale * remoteSize.width() ||
                                      bounds.height() < scale * remoteSize.height());
}

void P2PController::setupZoom(double min, double max, double magnification)
{
    curMagnification = magnification;
    // The range comes first, so that the scale below is applied under the new limits and not the
    // former ones.
    scrollView->setMagnificationRange(min, max);
    setMagnification(magnification);
}
