/*
 * Shows one meeting source as a tile: its video or avatar, a name tag with role, microphone and
 * level, and a border. setViewModel() binds the source's streams to the on... handlers and then
 * calls refresh(), which sets the same parts directly from the member record. Video widgets are
 * only borrowed: they are parented to a host inside the scroll view while shown and released
 * without being deleted. The newest one is watched so that the avatar covers it until a frame is
 * painted. The zoom methods size that host to the magnified video, and moves of the visible part
 * are reported once per event loop pass.
 */
#include "meeting_window/ConferenceCellView.h"

#include "core/ImageLoader.h"
#include "core/Settings.h"
#include "core/Tools.h"
#include "kit/KitFonts.h"
#include "kit/ScrollView.h"
#include "kit/TrackView.h"
#include "l10n/Localizer.h"
#include "media/RtcCaptureController.h"
#include "media/RtcVideoWidget.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/VoiceView.h"
#include "runtime/NotificationCenter.h"

#include <QDynamicPropertyChangeEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace {

const QColor kTileBackground(0x22, 0x24, 0x26);

// The video views' host: every view inside fills it.
class TileVideoHost : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Because the views follow their host, layoutDocument() only has to resize the host to
        // scale the video.
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

std::optional<QString> tileOwnNumber()
{
    // An empty own number is treated as none. Otherwise a member whose number is also empty would
    // pass for the local user.
    auto own = Settings::ownNumber();
    if (own && own->isEmpty())
        return std::nullopt;
    return own;
}

bool tileIsOwnNumber(const std::optional<QString>& number)
{
    const auto own = tileOwnNumber();
    return own && number && *number == *own;
}

// A camera source is "normal"; a record without a type counts as a camera,
// so a closed camera is never shown by mistake.
bool tileIsShare(const Participants& m)
{
    return m.stType && *m.stType != QLatin1String("normal");
}

QString tileShareName(const Participants& m)
{
    return m.nickName.value_or(QString()) + l10n::text(QStringLiteral("share_name_subfix"));
}

} // namespace

// The tile's border, drawn above the video area. It covers only the band
// its line touches and paints that band whole (on the tile's background), so
// that the video beneath repaints without it: a new frame never repaints the
// border, and the border repaints only when it changes.
class TileBorderView : public QWidget {
public:
    // The view keeps pointers to the tile's width and colour, not copies. A change to either shows
    // only after refresh(), which setBorder() calls.
    TileBorderView(QWidget* parent, const qreal* width, const QColor* color)
        : QWidget(parent), width_(width), color_(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // This attribute promises Qt that paintEvent() covers all of the view's pixels, which is
        // why painting begins with a full fill in the tile's background colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // After a change of the width or colour.
    void refresh()
    {
        // A width of zero is how the border is switched off, so the view hides instead of painting
        // an empty line.
        if (*width_ <= 0 || size().isEmpty()) {
            hide();
            return;
        }
        setMask(band(size(), *width_));
        show();
        update();
    }

    // The pixels a line of `width` round a rectangle of `size` with corners
    // of radius kRadius touches: a band along the edges and the corners.
    static QRegion band(QSize size, qreal width)
    {
        // For a tile of 100 x 60 and a width of 0.5, edge is 1 and corner is 1 + 2 = 3: a frame
        // one pixel thick plus a 3 x 3 square in each corner, where the rounded line curves
        // inward.
        const int edge = int(std::ceil(width));
        const int corner = edge + int(std::ceil(kRadius));
        QRegion region(0, 0, size.width(), size.height());
        region -= QRect(edge, edge, size.width() - 2 * edge, size.height() - 2 * edge);
        region += QRect(0, 0, corner, corner);
        region += QRect(size.width() - corner, 0, corner, corner);
        region += QRect(0, size.height() - corner, corner, corner);
        region += QRect(size.width() - corner, size.height() - corner, corner, corner);
        return region;
    }

protected:
    // The mask is built from the size, so a new size needs a new mask.
    void resizeEvent(QResizeEvent*) override { refresh(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), kTileBackground);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(*color_);
        pen.setWidthF(*width_);
        p.setPen(pen);
        // The pen is centred on its path. Moving the path inward by half the width, 0.25 for a
        // line of 0.5, keeps the whole line inside the view.
        const qreal half = *width_ / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kRadius, kRadius);
    }

private:
    static constexpr qreal kRadius = 2;
    const qreal* width_;
    const QColor* color_;
};

ConferenceCellView::ConferenceCellView(QWidget* parent)
    : QWidget(parent),
      lblName(new QLabel(QStringLiteral("unknow"))),
      scrollView(new ScrollView(this)),
      clipView(scrollView->clipView()),
      videoView(new TileVideoHost),
      container(new QWidget(this)),
      imgHeader(new QLabel(this)),
      imgHost(new QLabel(container)),
      imgMic(new QLabel(container)),
      voiceView(new VoiceView(container)),
      bindingBag_(std::make_unique<rx::DisposeBag>())
{
    // The border has to exist before setupUI(), which raises it and lays it out.
    border_ = new TileBorderView(this, &borderWidth_, &borderColor_);
    border_->setObjectName(QStringLiteral("tileBorder"));
    setupUI();
    setupTrackHandlers();

    // Position reports (coalesced) whenever the visible part moves.
    connect(scrollView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleOffsetReport(); });
    connect(scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleOffsetReport(); });

    QPointer<ConferenceCellView> weak(this);
    // This subscription is in lifeBag_, so it survives a change of source and looks up viewModel_
    // only when the delay ends. The tile is checked twice because it can go away within the 200
    // ms.
    rt::NotificationCenter::defaultCenter()
        .observe(RtcCaptureController::didCaptureVideoFrameNotify, this,
                 [weak](const rt::Notification&) {
                     if (!weak)
                         return;
                     rt::after(rt::Millis(200), weak, [weak] {
                         if (!weak || !weak->viewModel_)
                             return;
                         if (auto* local = weak->viewModel_->localView())
                             local->update();
                     });
                 })
        .disposed(lifeBag_);
}

ConferenceCellView::~ConferenceCellView()
{
    // The subscriptions end first, so no late value from a source can attach a video again after
    // the views have been released.
    bindingBag_->dispose();
    lifeBag_.dispose();
    // The video views belong to their sources: give them back, never delete them.
    detachVideos();
}

void ConferenceCellView::setupUI()
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);

    container->setAutoFillBackground(true); // opaque: the video beneath repaints without it
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette pal = container->palette();
    pal.setColor(QPalette::Window, kTileBackground);
    container->setPalette(pal);

    imgHeader->setFixedSize(66, 66);
    imgHeader->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAvatar(std::nullopt, std::nullopt, std::nullopt);

    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setWidgetResizable(true);
    scrollView->setWidget(videoView);
    videoView->setAutoFillBackground(false);
    // The pointer goes to the track view beneath (see showEvent).
    scrollView->setAttribute(Qt::WA_TransparentForMouseEvents);

    imgHost->setFixedSize(20, 20);
    imgHost->setPixmap(meetingImage(QStringLiteral("home_book_meeting"), QSize(20, 20)));
    imgMic->setFixedSize(24, 24);
    imgMic->setPixmap(meetingImage(QStringLiteral("icon_mic"), QSize(24, 24)));
    lblName->setParent(container);
    lblName->setTextFormat(Qt::PlainText);
    lblName->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QPalette lp = lblName->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    lblName->setPalette(lp);
    // The level view has the same geometry as the microphone picture and must lie above it to be
    // seen.
    voiceView->raise();

    // Order from the bottom: pointer tracking (made on the first show),
    // video, name tag, avatar, border.
    scrollView->lower();
    container->raise();
    imgHeader->raise();
    border_->raise();
    layoutTile();
}

void ConferenceCellView::layoutTile()
{
    scrollView->setGeometry(rect());
    border_->setGeometry(rect());
    imgHeader->move((width() - 66) / 2, (height() - 66) / 2);
    imgHost->setGeometry(2, 2, 20, 20);
    imgMic->setGeometry(micLeft_, 0, 24, 24);
    voiceView->setGeometry(imgMic->geometry());
    // A name longer than the tile leaves room for ends in an ellipsis.
    const int shown = shownNameWidth();
    // setNameText() adds 4 to the measured width, so the same 4 comes off before shortening. In a
    // tile 160 wide with micLeft_ 2 and a nameWidth_ of 184, shown is 160 - 2 - 24 - 8 = 126, the
    // text is shortened to 122 and the tag fills all 160.
    lblName->setText(shown < nameWidth_ ? lblName->fontMetrics().elidedText(fullName_, Qt::ElideRight, shown - 4)
                                        : fullName_);
    lblName->setGeometry(micLeft_ + 24, 2, shown, 20);
    container->setGeometry(0, height() - 24, nameTagWidth(), 24);
    if (trackView)
        trackView->setGeometry(rect());
}

int ConferenceCellView::shownNameWidth() const
{
    // Before the tile has a width there is nothing to limit the name to, so the full width is
    // used.
    if (width() <= 0)
        return nameWidth_;
    return std::max(0, std::min(nameWidth_, width() - micLeft_ - 24 - 8));
}

int ConferenceCellView::nameTagWidth() const
{
    return micLeft_ + 24 + shownNameWidth() + 8;
}

void ConferenceCellView::setupTrackHandlers()
{
    // The constructor and showEvent() both call this. The handlers look up the tile's callbacks
    // when an event arrives, so those callbacks can be set or replaced later without calling this
    // again.
    if (!trackView)
        return;
    QPointer<ConferenceCellView> weak(this);
    trackView->mouseEnterHandler = [weak](QEvent*) {
        if (weak && weak->enterHandler)
            weak->enterHandler();
    };
    trackView->mouseExitHandler = [weak](QEvent*) {
        if (weak && weak->exitHandler)
            weak->exitHandler();
    };
    trackView->mouseDownHandler = [weak](QMouseEvent*) {
        if (weak && weak->downHandler)
            weak->downHandler(weak->viewModel_);
    };
}

void ConferenceCellView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!trackView) {
        trackView = new TrackView(this);
        // The flag is copied here once, when the track view is made, so it has to be set before
        // the tile is first shown.
        trackView->shouldDoubleClick = shouldDoubleClick;
        trackView->setGeometry(rect());
        trackView->show();
        setupTrackHandlers();
    }
    // Beneath the video, which repaints with every frame, so that it is not
    // laid over the video; everything above lets the pointer through to it.
    trackView->lower();
}

void ConferenceCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTile();
    layoutDocument();
}

void ConferenceCellView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2, 2);
    p.fillPath(path, kTileBackground);
}

void ConferenceCellView::setBorder(qreal width, const QColor& color)
{
    // Unchanged values return early, which avoids rebuilding the mask and repainting.
    if (width == borderWidth_ && color == borderColor_)
        return;
    borderWidth_ = width;
    borderColor_ = color;
    border_->refresh();
}

void ConferenceCellView::setShouldHideBorder(bool hide)
{
    // The colour is passed through unchanged, so it survives hiding. Showing the border again
    // always gives a width of 0.5, whatever width was set before.
    setBorder(hide ? 0 : 0.5, borderColor_);
}

// --- binding -----------------------------------------------------------------

void ConferenceCellView::setViewModel(const ConferenceViewModelPtr& model)
{
    if (!model)
        return; // B1: keep what is shown
    const auto old = viewModel_;
    viewModel_ = model;
    // The bindings are remade only when the member's number changes. The steps below run in both
    // cases.
    const bool sameMember = old && old->number() == model->number();
    if (!sameMember)
        bindViewModel(model);
    // Both views are published together with the number. onLocalVideo() acts only on the own
    // number and onVideo() only on others, so just one of them responds.
    model->rxLocalVideo().accept(localVideoData{model->number(), model->localView()});
    model->rxVideo().accept(videoData{model->number(), model->videoView()});
    model->update(model->member);
    refresh(model);
}

void ConferenceCellView::bindViewModel(const ConferenceViewModelPtr& model)
{
    // One bag per binding: the earlier source no longer drives this tile.
    bindingBag_ = std::make_unique<rx::DisposeBag>();
    auto& bag = *bindingBag_;
    QPointer<ConferenceCellView> self(this);
    // The handlers are held by the model's own streams. A strong pointer in them would make the
    // model keep itself alive.
    std::weak_ptr<ConferenceViewModel> bound = model;

    model->rxLocalVideo().asObservable().distinctUntilChanged().subscribe(this, [self, bound](const auto& v) {
        self->onLocalVideo(bound, v);
    }).disposed(bag);
    // Unlike the other streams this one lets repeated values through, so publishing the same view
    // again attaches it again after it was detached.
    model->rxVideo().subscribe(this, [self, bound](const auto& v) { self->onVideo(bound, v); }).disposed(bag);
    model->rxName().asObservable().distinctUntilChanged().subscribe(this, [self, bound](const auto& v) {
        self->onName(bound, v);
    }).disposed(bag);
    model->rxIsCloseMic().asObservable().distinctUntilChanged().subscribe(this, [self](const bool& v) {
        self->onMic(v);
    }).disposed(bag);
    model->rxVoiceLevel()
        .asObservable()
        .distinctUntilChanged()
        .throttleLatest(rt::Millis(100))
        .subscribe(this, [self](const auto& v) { self->onLevel(v); })
        .disposed(bag);
    model->rxIsCloseVideo().asObservable().distinctUntilChanged().subscribe(this, [self](const bool& v) {
        self->onCamera(v);
    }).disposed(bag);
    model->rxHeader().asObservable().distinctUntilChanged().subscribe(this, [self](const auto& v) {
        self->onAvatar(v);
    }).disposed(bag);
    // zip waits for one value from each stream, so onRole() gets host and co-host as a pair.
    rx::zip(model->rxIsHost().asObservable(), model->rxIsCoHost().asObservable())
        .subscribe(this, [self](const std::pair<bool, bool>& p) { self->onRole(p.first, p.second); })
        .disposed(bag);
}

void ConferenceCellView::onLocalVideo(const std::weak_ptr<ConferenceViewModel>& bound,
                                      const std::optional<localVideoData>& value)
{
    if (!value || !value->number || !tileIsOwnNumber(value->number))
        return;
    const auto m = bound.lock();
    // If the model has already gone, m is null and the video is hidden.
    if (value->localVideo && !shouldHideLocalVideo && !shouldHideVideo_ && m && !m->member->isCloseVideo)
        showVideo(value->localVideo);
    else
        hideVideo();
}

void ConferenceCellView::onVideo(const std::weak_ptr<ConferenceViewModel>& bound, const std::optional<videoData>& value)
{
    if (!value || !value->number || tileIsOwnNumber(value->number))
        return;
    if (!value->video) {
        detachVideos();
        videoView->hide();
        return;
    }
    const auto m = bound.lock();
    // A closed camera hides the video, but a share is shown even when its record says the video is
    // closed.
    if (shouldHideVideo_ || (m && m->member->isCloseVideo && !tileIsShare(*m->member)))
        hideVideo();
    else
        attachVideo(value->video);
}

void ConferenceCellView::onName(const std::weak_ptr<ConferenceViewModel>& bound, const std::optional<QString>& name)
{
    const auto m = bound.lock();
    QString text;
    // A share without a source number is labelled with the nickname plus the share suffix.
    // Otherwise the name from the stream is used.
    if (m && tileIsShare(*m->member) && m->member->scSourceNumber.value_or(QString()).isEmpty())
        text = tileShareName(*m->member);
    else
        text = name.value_or(QStringLiteral("unknow"));
    setNameText(text);
}

void ConferenceCellView::onMic(bool closed)
{
    voiceView->setVisible(!closed);
    imgMic->setVisible(true);
    imgMic->setPixmap(meetingImage(closed ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"), QSize(24, 24)));
    imgMic->setProperty("imageName", closed ? QStringLiteral("icon_mic_mute") : QStringLiteral("icon_mic"));
}

void ConferenceCellView::onLevel(const std::optional<voiceLevelData>& value)
{
    if (!value || !value->level || !voiceView->rect)
        return;
    voiceView->levelPath(*value->level, *voiceView->rect);
}

void ConferenceCellView::onCamera(bool closed)
{
    if (closed || shouldHideLocalVideo) {
        videoView->hide();
        imgHeader->show();
        return;
    }
    videoView->setVisible(!shouldHideVideo_);
    // With the camera open, the avatar still stays until the newest view has painted a frame, so
    // the tile does not show an empty area.
    imgHeader->setVisible(shouldHideVideo_ || videoWaiting());
}

void ConferenceCellView::onAvatar(const std::optional<QString>& avatarId)
{
    if (viewModel_)
        setAvatar(viewModel_->member->nickName, viewModel_->member->number, avatarId);
    else
        setAvatar(std::nullopt, std::nullopt, avatarId);
}

void ConferenceCellView::onRole(bool host, bool cohost)
{
    if (host || cohost) {
        const QString name = host ? QStringLiteral("icon_host") : QStringLiteral("icon_cohost");
        imgHost->setPixmap(meetingImage(name, QSize(20, 20)));
        imgHost->setProperty("imageName", name);
        imgHost->show();
        // The badge covers x 2 to 22, so the microphone moves to 22 and the tag becomes 20 wider.
        // Without a badge the microphone takes the place at 2.
        micLeft_ = 22;
    } else {
        imgHost->hide();
        micLeft_ = 2;
    }
    layoutTile();
}

// Sets the parts straight from the member record without waiting for the streams. The order
// matters: onCamera() runs after the video step and so has the last word, hiding the video area
// again if the camera is closed.
void ConferenceCellView::refresh(const ConferenceViewModelPtr& m)
{
    const Participants& p = *m->member;
    // R1: video, camera state not consulted.
    if (tileIsOwnNumber(p.number)) {
        if (m->localView() && !shouldHideLocalVideo && !shouldHideVideo_)
            showVideo(m->localView());
        else
            hideVideo();
    } else {
        if (m->videoView() && !shouldHideVideo_)
            showVideo(m->videoView());
        else
            hideVideo();
    }
    // R2: name.
    QString text = p.nickName.value_or(QString());
    if (text.isEmpty())
        text = QStringLiteral("unknow");
    // For a share this also replaces the fallback, so a share without a nickname shows the suffix
    // alone.
    if (tileIsShare(p))
        text = tileShareName(p);
    setNameText(text);
    onMic(p.isCloseMic);                  // R3
    if (voiceView->rect)                  // R4
        voiceView->levelPath(0, *voiceView->rect);
    onCamera(p.isCloseVideo);             // R5
    setAvatar(text, p.number, p.avatarID); // R6
    const QString idType = p.idType.value_or(QString());
    onRole(idType == QLatin1String("host"), idType == QLatin1String("cohost")); // R7
}

void ConferenceCellView::setShouldHideVideo(bool hide)
{
    // The flag is stored even without a source, so that it applies to the one set later.
    shouldHideVideo_ = hide;
    if (!viewModel_)
        return;
    const auto& m = *viewModel_;
    const bool closed = m.member->isCloseVideo;
    if (hide) {
        if (m.localView() || shouldHideLocalVideo || closed || m.videoView())
            hideVideo();
        return;
    }
    // The local view is tried first. The remote view is used only if that branch does not apply.
    if (m.localView() && !shouldHideLocalVideo && !closed)
        showVideo(m.localView());
    else if (m.videoView() && !closed)
        showVideo(m.videoView());
}

// --- video area ----------------------------------------------------------------

QList<QWidget*> ConferenceCellView::attachedVideos() const
{
    // Only direct children count as videos. Widgets nested inside a video view must stay where
    // they are.
    return videoView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void ConferenceCellView::detachVideos(QWidget* keep)
{
    for (auto* child : attachedVideos()) {
        if (child == keep)
            continue;
        child->hide();
        // Clearing the parent hands the view back: a child would be deleted with the tile. It is
        // hidden first because a widget without a parent is a window of its own.
        child->setParent(nullptr);
    }
}

void ConferenceCellView::showVideo(QWidget* view)
{
    videoView->show();
    // Earlier views go at once here, whereas attachVideo() leaves them beneath the new one for a
    // while.
    detachVideos();
    view->setParent(videoView);
    view->setGeometry(videoView->rect());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    view->show();
    watchNewestVideo(view);
}

// A video view that says it has painted no frame yet ("framePainted" false)
// leaves the avatar over it, as does an empty video area.
bool ConferenceCellView::videoWaiting() const
{
    // A view that was detached or moved to another tile has a different parent and counts as no
    // video.
    if (!newestVideo_ || newestVideo_->parentWidget() != videoView)
        return true;
    const QVariant painted = newestVideo_->property(RtcVideoWidget::framePaintedProperty);
    // A view without the property counts as painted, so the avatar does not cover it forever.
    return painted.isValid() && !painted.toBool();
}

void ConferenceCellView::watchNewestVideo(QWidget* view)
{
    // The filter moves along with the newest view, so that an older one still attached can no
    // longer switch the avatar.
    if (newestVideo_ && newestVideo_ != view)
        newestVideo_->removeEventFilter(this);
    newestVideo_ = view;
    view->installEventFilter(this);
    imgHeader->setVisible(videoWaiting());
}

bool ConferenceCellView::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends this event when a dynamic property is set. While the video area is hidden, for
    // example with a closed camera, the avatar is left as it is. The event is passed on, not
    // consumed.
    if (watched == newestVideo_ && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == RtcVideoWidget::framePaintedProperty &&
        videoView->isVisible())
        imgHeader->setVisible(videoWaiting());
    return QWidget::eventFilter(watched, event);
}

void ConferenceCellView::hideVideo()
{
    detachVideos();
    videoView->hide();
    imgHeader->show();
}

void ConferenceCellView::attachVideo(QWidget* view)
{
    videoView->show();
    if (view->parentWidget() != videoView)
        view->setParent(videoView);
    // The new view covers the earlier ones, which stay attached until the delayed step below
    // removes them.
    view->raise();
    watchNewestVideo(view);
    if (isZoomMode() && viewModel_) {
        const QSizeF vs = viewModel_->videoSize;
        if (vs.width() > 0 && vs.height() > 0) {
            const QSizeF area = scrollView->size();
            const qreal f = std::min(area.width() / vs.width(), area.height() / vs.height());
            // A large video may need less than the half size to fit: 1920 x 1080 in an area of 640
            // x 360 gives f = 1/3. The minimum is lowered to f so that the range includes the
            // whole picture.
            if (f < 0.5)
                scrollView->setMagnificationRange(f, scrollView->maxMagnification());
        }
    }
    // This may resize the host, so it comes before the view takes the host's rectangle.
    layoutDocument();
    view->setGeometry(videoView->rect());
    view->show();

    QPointer<ConferenceCellView> weak(this);
    rt::after(rt::Millis(500), this, [weak] {
        if (!weak)
            return;
        // curMagnification is read when the delay ends, so a zoom chosen in the meantime is kept.
        // Likewise, after two attachments in quick succession the later view is the one that
        // stays.
        if (weak->scrollView->maxMagnification() > 1.0)
            weak->setupMagnification(weak->curMagnification);
        // Only the newest video stays.
        weak->detachVideos(weak->newestVideo_.data());
    });
}

void ConferenceCellView::setNameText(const QString& text)
{
    lblName->show();
    fullName_ = text;
    lblName->setText(text);
    const QFontMetricsF fm(lblName->font());
    // Rounded up with 4 to spare: a measured width of 57.3 gives 58 + 4 = 62. layoutTile() then
    // decides how much of it fits.
    nameWidth_ = int(std::ceil(fm.horizontalAdvance(text))) + 4;
    layoutTile();
}

void ConferenceCellView::setAvatar(const std::optional<QString>& name, const std::optional<QString>& number,
                                   const std::optional<QString>& avatarId)
{
    // The same source again: the picture shown, or the load still going on
    // (with its retries), stays. A finished load runs again: it may have failed.
    AvatarSource source{name, number, Tools::avatarUrl(number, avatarId), ImageLoader::devicePixelRatio()};
    // With the same source, nothing is done if there is no address to load or if a load is still
    // running. The pixel ratio is part of the comparison, so a change of screen density loads the
    // picture again.
    if (avatarSource_ == source && (!source.url || ImageLoader::shared().isLoading(imgHeader)))
        return;
    avatarSource_ = source;
    QPointer<QLabel> label(imgHeader);
    ImageTarget target{imgHeader, [label](const QImage& image) {
                           if (label)
                               label->setPixmap(circularMeetingPixmap(image, QSize(66, 66)));
                       }};
    Tools::showAvatar(target, name, number, source.url, QSize(66, 66));
}

// --- zoom ------------------------------------------------------------------------

bool ConferenceCellView::isZoomMode() const
{
    // A range of exactly 1 to 1 means that zoom is off.
    return scrollView->minMagnification() != 1.0 || scrollView->maxMagnification() != 1.0;
}

std::optional<qreal> ConferenceCellView::fitMagnification() const
{
    if (!viewModel_)
        return std::nullopt;
    const QSizeF vs = viewModel_->videoSize;
    if (vs.width() <= 0 && vs.height() <= 0)
        return std::nullopt;
    const QSizeF area = scrollView->size();
    // A missing width gives infinity, so the height alone decides. For 1280 x 720 in an area of
    // 640 x 480 the result is min(0.5, 0.667) = 0.5, which shows the whole picture.
    const qreal wq = vs.width() > 0 ? area.width() / vs.width() : std::numeric_limits<qreal>::infinity();
    if (vs.height() <= 0)
        return wq;
    return std::min(wq, area.height() / vs.height());
}

QSizeF ConferenceCellView::visibleDocumentSize() const
{
    const qreal m = scrollView->magnification() > 0 ? scrollView->magnification() : 1.0;
    if (!isZoomMode())
        return QSizeF(scrollView->viewport()->size());
    // Converts the viewport to unmagnified document units: 800 pixels at magnification 2 show 400
    // units.
    return QSizeF(scrollView->viewport()->size()) / m;
}

QPointF ConferenceCellView::visibleCentre() const
{
    const qreal m = scrollView->magnification() > 0 ? scrollView->magnification() : 1.0;
    const QSizeF vp(scrollView->viewport()->size());
    const QPointF pos = videoView->pos(); // negative when scrolled, offset when centred
    // With a viewport of 400 x 300, magnification 2 and the host at (-100, -50), the centre is
    // ((200 + 100) / 2, (150 + 50) / 2) = (150, 100) in unmagnified units.
    return QPointF((vp.width() / 2 - pos.x()) / m, (vp.height() / 2 - pos.y()) / m);
}

bool ConferenceCellView::scrollingRule(qreal m, const QSizeF& visible) const
{
    if (!viewModel_ || m == 0)
        return false;
    const QSizeF vs = viewModel_->videoSize;
    return visible.width() < m * vs.width() || visible.height() < m * vs.height();
}

void ConferenceCellView::layoutDocument()
{
    if (!isZoomMode() || !viewModel_) {
        // Outside zoom mode the scroll view sizes the host to its viewport. The checks avoid
        // setting the mode again when it already holds.
        if (!scrollView->widgetResizable())
            scrollView->setWidgetResizable(true);
        return;
    }
    if (scrollView->widgetResizable())
        scrollView->setWidgetResizable(false);
    // A 1280 x 720 video at 1.5 makes the host 1920 x 1080. Negative sizes are cut to 0.
    const QSizeF doc = viewModel_->videoSize * scrollView->magnification();
    videoView->resize(std::max(0, int(std::round(doc.width()))), std::max(0, int(std::round(doc.height()))));
}

void ConferenceCellView::applyMagnification(qreal m, const QPointF& centre)
{
    scrollView->setMagnification(m, centre);
    // The host must have its new size before the scroll bars are set, because they cut a value to
    // their current range.
    layoutDocument();
    const qreal applied = scrollView->magnification();
    const QSizeF vp(scrollView->viewport()->size());
    // The reverse of visibleCentre(): centre (150, 100) at 2 in a viewport of 400 x 300 gives 300
    // - 200 = 100 and 200 - 150 = 50. The magnification is read back because the scroll view may
    // hold another value than the one asked for.
    scrollView->horizontalScrollBar()->setValue(int(std::round(centre.x() * applied - vp.width() / 2)));
    scrollView->verticalScrollBar()->setValue(int(std::round(centre.y() * applied - vp.height() / 2)));
    scheduleOffsetReport();
}

void ConferenceCellView::setupZoom(qreal minimum, qreal maximum, qreal magnification)
{
    // The requested value is kept as given. A 0, meaning fit, stays 0, so the delayed step in
    // attachVideo() can work out the fit again for the video then shown.
    curMagnification = magnification;
    scrollView->setMagnificationRange(minimum, maximum);
    const QSizeF visible = visibleDocumentSize();
    // The centre is taken before applyMagnification() changes the scale, so the same point of the
    // video stays in the middle.
    const QPointF c = visibleCentre();
    qreal m = magnification;
    if (!viewModel_) {
        scrollView->isScrollingEnabled = false;
        applyMagnification(m, c);
        return;
    }
    // If no video size is known yet, m stays 0 and scrollingRule() turns scrolling off.
    if (m == 0)
        if (auto fit = fitMagnification())
            m = *fit;
    scrollView->isScrollingEnabled = scrollingRule(m, visible);
    applyMagnification(m, c);
}

// Changes the magnification within the range setupZoom() has set, and calls udpateSizeCallback
// once the new size is in place.
void ConferenceCellView::setupMagnification(qreal magnification)
{
    curMagnification = magnification;
    qreal m = magnification;
    if (m == 0)
        if (auto fit = fitMagnification())
            m = *fit;
    const QSizeF visible = visibleDocumentSize();
    const QPointF c = visibleCentre();
    applyMagnification(m, c);
    if (udpateSizeCallback)
        udpateSizeCallback();
    scrollView->isScrollingEnabled = scrollingRule(m, visible);
}

void ConferenceCellView::scheduleOffsetReport()
{
    // Both scroll bars can move in one step, so further calls are dropped while a report is
    // waiting. The report reads the position when it runs and so gives the latest one.
    if (offsetReportPending_)
        return;
    offsetReportPending_ = true;
    QPointer<ConferenceCellView> weak(this);
    rt::after(rt::Millis(0), this, [weak] {
        if (!weak)
            return;
        // Cleared before the callback runs, so that a move made by the callback schedules a report
        // of its own.
        weak->offsetReportPending_ = false;
        if (weak->updateOffsetCallback)
            weak->updateOffsetCallback(weak->scrollView->visibleOrigin());
    });
}
