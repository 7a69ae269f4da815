// The page container's share layout: the large share tile with the
// presenter's foldable small tile, the loading or paused overlay, the zoom
// upkeep and the whiteboard window kept over the displayed share.

#include "meeting_window/ContainerController.h"

#include "core/Log.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/RotateAnimation.h"
#include "kit/ScrollView.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "meeting_window/ConferenceCellView.h"
#include "meeting_window/MeetingImages.h"
#include "whiteboard/WhiteboardView.h"

#include <QLabel>
#include <QLocale>

#include <cmath>

namespace {

// The small tile's size is fixed, in widget pixels; both it and the fold button are anchored to
// the container's bottom right corner.
constexpr int kShareSmallWidth = 320;
constexpr int kShareSmallHeight = 180;
constexpr int kFoldButtonSide = 20;
constexpr int kSpinnerSide = 60;
constexpr int kSpinnerTextGap = 12;
constexpr int kShareTipsTop = 5;
constexpr int kShareTipsHeight = 32;
constexpr qreal kShareMinZoom = 0.5;
constexpr qreal kShareMaxZoom = 3.0;

// Builds a white, centred label owned by `parent`. The text format is plain because
// showShareProgress puts a member's name into such a label, and markup characters in it must
// appear as typed.
QLabel* shareOverlayLabel(QWidget* parent, const QString& family, qreal pixels)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kitFont(family, pixels));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* shareFilledPanel(QWidget* parent, const QColor& colour, qreal radius)
{
    auto* panel = new QWidget(parent);
    // Asks Qt to draw this bare widget's background from the style sheet set below.
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4); border-radius: %5px;")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue())
                             .arg(colour.alpha())
                             .arg(radius));
    return panel;
}

// Compares two members by number; both pointers must be non-null. Two members without a number
// count as equal.
bool sameNumber(const ConferenceViewModelPtr& a, const ConferenceViewModelPtr& b)
{
    return a->member->number.value_or(QString()) == b->member->number.value_or(QString());
}

} // namespace

// Creates both overlays without a parent. The parent doubles as the "in use" mark:
// showShareProgress and updateShareOverlay adopt a panel into the container, and
// layoutShareOverlays skips one that isn't there.
void ContainerController::buildShareOverlays()
{
    // Out of the view until a share needs them; they live as long as the
    // container (its destructor deletes them).
    shareTipsView = shareFilledPanel(nullptr, QColor(0, 0, 0, 128), 6);
    lblShareTips = shareOverlayLabel(shareTipsView, QStringLiteral("PingFangSC-Regular"), 15);
    lblShareTips->hide();
    shareProgressView = shareFilledPanel(nullptr, Qt::black, 0);
    imgProgress = new QLabel(shareProgressView);
    imgProgress->setPixmap(meetingImage(QStringLiteral("icon_progress_white"), QSize(kSpinnerSide, kSpinnerSide)));
    imgProgress->setAlignment(Qt::AlignCenter);
    lblProgress = shareOverlayLabel(shareProgressView, QStringLiteral("PingFangSC-Medium"), 15);
}

// Takes both overlays out of the container but keeps them for the next share. The pending start is
// cancelled before the rotation is stopped, or the timer could start the spinner again on a
// detached panel.
void ContainerController::releaseShareOverlays()
{
    progressStart_.cancel();
    stopRotateAnimation(imgProgress, QString::fromLatin1(kRotateAnimationKey));
    shareTipsView->hide();
    shareTipsView->setParent(nullptr);
    shareProgressView->hide();
    shareProgressView->setParent(nullptr);
}

// --- build and bind ----------------------------------------------------------------

void ContainerController::setupShareView(const ConferenceViewModelPtr& large, const ConferenceViewModelPtr& small)
{
    // The bag must exist before setupHideButton runs, because a newly made fold button ties its
    // tap subscription to it. The zoom subscription at the end goes into the same bag.
    shareBag_ = std::make_unique<rx::DisposeBag>();
    QPointer<ContainerController> self(this);
    if (!shareView) {
        // The tile is built once and reused by later calls. A size change moves the whiteboard
        // window and reports the new size, while a scroll only moves it.
        shareView = new ConferenceCellView(this);
        shareView->udpateSizeCallback = [self] {
            if (self)
                self->placeWhiteboardWindow(true);
        };
        shareView->updateOffsetCallback = [self](QPointF) {
            if (self)
                self->placeWhiteboardWindow(false);
        };
    }
    // The small tile has to exist before updateShareView, which does nothing when given a small
    // model without a tile. A small model of type scCamera doesn't create one.
    if (small && !shareSmallView && small->member->stType != QStringLiteral("scCamera"))
        makeShareSmallView();
    if (shareView) {
        shareView->setGeometry(rect());
        shareView->show();
    }
    placeShareSmallView();
    // Stacking order from here on: small tile above the share, fold button above the small tile
    // (raised in setupHideButton), then the progress overlay if it is up, so that it covers them
    // all.
    if (shareSmallView)
        shareSmallView->raise();
    setupHideButton();
    updateShareView(large, small);
    if (shareProgressView->parentWidget() == this && !shareProgressView->isHidden())
        shareProgressView->raise();
    if (shareView) {
        // Each zoom the user asks for applies once it has rested for 600 ms.
        shareView->scrollView->curMagnify
            .subscribe([self](const qreal& m) {
                if (!self)
                    return;
                // Each new value replaces the pending timer, so a run such as 1.1, 1.2, 1.3 in
                // quick succession applies only 1.3.
                self->magnifyDebounce_.cancel();
                self->magnifyDebounce_ = rt::after(rt::Millis(600), self, [self, m] {
                    if (self && self->shareView)
                        self->shareView->setupMagnification(m);
                });
            })
            .disposed(*shareBag_);
    }
}

void ContainerController::makeShareSmallView()
{
    QPointer<ContainerController> self(this);
    shareSmallView = new ConferenceCellView(this);
    shareSmallView->setBorder(0.5, QColor(0x70, 0x70, 0x70));
    // The fold button appears while the pointer is over the tile. On leaving, it is hidden only if
    // the tile isn't folded, since a folded tile can be brought back only through that button.
    shareSmallView->enterHandler = [self] {
        if (self && self->btnHide)
            self->btnHide->show();
    };
    shareSmallView->exitHandler = [self] {
        if (self && self->btnHide && !self->isSmallHide)
            self->btnHide->hide();
    };
    shareSmallView->downHandler = nullptr;
    shareSmallView->shouldDoubleClick = true;
}

// Uses absolute coordinates, so it has to run again whenever the container's size changes. In a
// 1280x720 container the tile's top left corner is at (960, 540).
void ContainerController::placeShareSmallView()
{
    if (!shareSmallView)
        return;
    shareSmallView->setGeometry(width() - kShareSmallWidth, height() - kShareSmallHeight, kShareSmallWidth,
                                kShareSmallHeight);
}

// Binds the models to the existing tiles and hands loadVideoCallback the sources to load. A large
// model alone gives {large}, and a separate presenter tile gives {large, small}. The list can also
// end up empty, and the callback still gets it. Without a share tile or a large model, nothing
// changes and nothing is reported.
void ContainerController::updateShareView(const ConferenceViewModelPtr& large, const ConferenceViewModelPtr& small)
{
    if (!shareView || !large || (small && !shareSmallView))
        return;
    ConferenceSources wanted{large};
    if (!small) {
        if (shareSmallView)
            shareSmallView->hide();
        if (large->member->stType != QStringLiteral("normal"))
            shareView->setupZoom(kShareMinZoom, kShareMaxZoom, 0);
    } else {
        shareSmallView->show();
        // The presenter's own share and camera belong to the same member here: the small tile
        // hides its local video and no source is requested.
        if (large->member->isPresenter && sameNumber(large, small)) {
            shareSmallView->shouldHideLocalVideo = true;
            wanted.clear();
        } else {
            if (!large->member->isPresenter) {
                // Writes into the large model's shared member, so the share carries the small
                // member's name wherever that member is read.
                large->member->nickName = small->member->nickName.value_or(QString());
            }
            // Overrides the show() above when the camera is off, so the tile disappears although
            // it still gets its model.
            shareSmallView->setVisible(!small->member->isCloseVideo);
            shareSmallView->shouldHideLocalVideo = false;
            wanted.push_back(small);
            shareView->setupZoom(kShareMinZoom, kShareMaxZoom, 0);
        }
        shareSmallView->setViewModel(small);
    }
    // Comes after the small tile's handling on purpose: a closed scCamera share empties the list
    // even if the small source was just added.
    if (large->member->isCloseVideo && large->member->stType == QStringLiteral("scCamera")) {
        shareView->shouldHideLocalVideo = true;
        wanted.clear();
    } else {
        shareView->shouldHideLocalVideo = false;
    }
    shareView->setShouldHideBorder(true);
    shareView->setViewModel(large);
    if (loadVideoCallback)
        loadVideoCallback(wanted);
}

// Changes the small tile alone: the share tile keeps its model and zoom, and loadVideoCallback
// isn't called. A null model hides the tile but leaves it in place for reuse.
void ContainerController::updateShareSmallView(const ConferenceViewModelPtr& small)
{
    if (small && !shareSmallView && small->member->stType != QStringLiteral("scCamera"))
        makeShareSmallView();
    placeShareSmallView();
    if (shareSmallView)
        shareSmallView->raise();
    setupHideButton();
    if (!shareSmallView)
        return;
    if (!small) {
        shareSmallView->hide();
        return;
    }
    shareSmallView->show();
    shareSmallView->setVisible(!small->member->isCloseVideo);
    shareSmallView->shouldHideLocalVideo = false;
    shareSmallView->setViewModel(small);
}

// --- fold button -------------------------------------------------------------------

void ContainerController::setupHideButton()
{
    // One button per share layout: later calls only place it again.
    if (!btnHide) {
        btnHide = new FlatButton(this);
        btnHide->setTitle(QString());
        btnHide->setCornerRadius_cus(4);
        btnHide->setImageTitleLayout(ImageTitleLayout::imageOnly);
        btnHide->setImage(meetingImage(QStringLiteral("small_hide"), QSize(kFoldButtonSide, kFoldButtonSide)));
        btnHide->setButtonColor(Qt::transparent);
        btnHide->setActiveButtonColor(Qt::transparent);
        btnHide->setBorderWidth_cus(0);
        btnHide->applyStateColors(false);
        btnHide->hide();
        QPointer<ContainerController> self(this);
        // updateShareSmallView can get here without a share layout having been set up, in which
        // case the container's own bag holds the subscription.
        auto bag = shareBag_ ? shareBag_.get() : &disposeBag_;
        safeDrive(taps(btnHide), [self] {
            if (self)
                self->toggleSmallTile();
        }).disposed(*bag);
    }
    // Sits in the corner of the small tile: at (1260, 700) in a 1280x720 container.
    btnHide->setGeometry(width() - kFoldButtonSide, height() - kFoldButtonSide, kFoldButtonSide, kFoldButtonSide);
    btnHide->raise();
}

// Folding hides the tile and keeps the button visible with the small_show image. Unfolding shows
// the tile and hides the button, which returns when the pointer next enters the tile.
void ContainerController::toggleSmallTile()
{
    const bool wasHidden = isSmallHide;
    isSmallHide = !isSmallHide;
    if (btnHide) {
        btnHide->setVisible(!wasHidden);
        btnHide->setImage(meetingImage(isSmallHide ? QStringLiteral("small_show") : QStringLiteral("small_hide"),
                                       QSize(kFoldButtonSide, kFoldButtonSide)));
    }
    if (shareSmallView)
        shareSmallView->setVisible(!isSmallHide);
}

// --- overlays ----------------------------------------------------------------------

void ContainerController::showShareProgress(const QString& name, bool paused)
{
    if (shareProgressView->parentWidget() != this) {
        shareProgressView->setParent(this);
        shareProgressView->setGeometry(rect());
        shareProgressView->show();
        lblProgress->show();
    } else {
        // Shown already: the new state still applies (a pause while loading).
        shareProgressView->show();
        lblProgress->show();
    }
    shareProgressView->raise();
    // Must be set before layoutShareOverlays, which reads it to place the label.
    progressPaused_ = paused;
    if (!paused) {
        startProgressRotation(true);
        imgProgress->show();
        lblProgress->setText(name + l10n::text(QStringLiteral("open_share")));
    } else {
        // Cancels a start that is still waiting out its 100 ms delay; otherwise the spinner would
        // begin turning after the pause.
        progressStart_.cancel();
        stopRotateAnimation(imgProgress, QString::fromLatin1(kRotateAnimationKey));
        imgProgress->hide();
        lblProgress->setText(name + l10n::text(QStringLiteral("share_puased_tips")));
    }
    // Comes last because the label is sized from the text just set.
    layoutShareOverlays();
}

// Starts the rotation after 100 ms through a single timer, so repeated calls restart the wait and
// the handle lets others cancel it.
void ContainerController::startProgressRotation(bool clockwise)
{
    QPointer<ContainerController> self(this);
    progressStart_.cancel();
    progressStart_ = rt::after(rt::Millis(100), this, [self, clockwise] {
        if (self)
            startRotateAnimation(self->imgProgress, QString::fromLatin1(kRotateAnimationKey), 0.6, clockwise, 2.0);
    });
}

// With both flags false, the progress panel and the tips strip are hidden. Started and not frozen
// also stops the spinner. Frozen leaves the strip up and holds the zoom.
void ContainerController::updateShareOverlay(bool started, bool frozen)
{
    const qreal m = shareView ? shareView->scrollView->magnification() : 0;
    if (frozen && shareView)
        shareView->setupZoom(m, m, m);
    if (!started && !frozen) {
        shareProgressView->hide();
        lblProgress->hide();
        shareTipsView->hide();
        lblShareTips->hide();
        return;
    }
    if (shareTipsView->parentWidget() != this)
        shareTipsView->setParent(this);
    shareTipsView->show();
    layoutShareOverlays();
    if (started && !frozen) {
        shareProgressView->hide();
        imgProgress->hide();
        lblProgress->hide();
        progressStart_.cancel();
        stopRotateAnimation(imgProgress, QString::fromLatin1(kRotateAnimationKey));
        shareTipsView->hide();
    }
}

void ContainerController::layoutShareOverlays()
{
    if (shareProgressView->parentWidget() == this) {
        shareProgressView->setGeometry(rect());
        const QRect area = shareProgressView->rect();
        // In an 800x600 area the spinner is at (370, 270).
        const QRect spinner((area.width() - kSpinnerSide) / 2, (area.height() - kSpinnerSide) / 2, kSpinnerSide,
                            kSpinnerSide);
        imgProgress->setGeometry(spinner);
        const QSize text = lblProgress->sizeHint();
        if (progressPaused_)
            lblProgress->setGeometry((area.width() - text.width()) / 2, (area.height() - text.height()) / 2,
                                     text.width(), text.height());
        else
            lblProgress->setGeometry(spinner.center().x() + 1 - text.width() / 2,
                                     spinner.bottom() + 1 + kSpinnerTextGap, text.width(), text.height());
    }
    if (shareTipsView->parentWidget() == this) {
        // Leaves 20 pixels on either side of the centred text.
        const int w = lblShareTips->sizeHint().width() + 40;
        shareTipsView->setGeometry((width() - w) / 2, kShareTipsTop, w, kShareTipsHeight);
        lblShareTips->setGeometry(shareTipsView->rect());
        shareTipsView->raise();
    }
}

// --- zoom upkeep -------------------------------------------------------------------

void ContainerController::windowDidEndLiveResize()
{
    if (!shareView)
        return;
    if (shareView->curMagnification == 0) {
        logProcess(QStringLiteral("窗口大小变化结束 setupMagnification 0"), LogProcessType::share);
        shareView->setupMagnification(0);
        return;
    }
    // Alternates the direction so that repeated resizes don't drift: from 1.0 the zoom goes to
    // 0.999, then back to 1.0. At a limit the sign is turned inwards, so a zoom at the minimum of
    // 0.5 becomes 0.501 and one at the maximum of 3.0 becomes 2.999.
    tempMagnify = -tempMagnify;
    ScrollView* scroll = shareView->scrollView;
    const qreal m = scroll->magnification();
    if (qFuzzyCompare(m, scroll->minMagnification()) && tempMagnify == -1)
        tempMagnify = 1;
    else if (qFuzzyCompare(m, scroll->maxMagnification()) && tempMagnify == 1)
        tempMagnify = -1;
    const qreal value = m + tempMagnify / 1000;
    logProcess(QStringLiteral("窗口大小变化结束 setupMagnification ") +
                   QString::number(value, 'g', QLocale::FloatingPointShortest),
               LogProcessType::share);
    shareView->setupMagnification(value);
}

// --- whiteboard window over the share ------------------------------------------------

void ContainerController::placeWhiteboardWindow(bool reportSize)
{
    if (!shareView || !flutterViewController || !shareView->viewModel())
        return;
    QWidget* wbWindow = flutterViewController->window();
    // Goes on only if the whiteboard view sits inside a separate window. Otherwise the code below
    // would resize the meeting window itself, or treat the view as its own frame.
    if (!wbWindow || wbWindow == window() || wbWindow == flutterViewController.data())
        return;
    ScrollView* scroll = shareView->scrollView;
    const qreal m = scroll->magnification();
    const QSizeF content = shareView->viewModel()->videoSize * m;
    const QRect share(shareView->mapToGlobal(QPoint(0, 0)), shareView->size());
    // Works out one axis of the window: content smaller than the share is centred, larger content
    // is clipped to it. For a share 1000 wide at x = 100, content 800 wide gives (200, 800) and
    // content 1600 wide gives (100, 1000).
    const auto axis = [](qreal base, qreal shareLength, qreal contentLength) {
        if (contentLength < shareLength)
            return std::pair{base + (shareLength - contentLength) / 2, contentLength};
        return std::pair{base, shareLength};
    };
    const auto [x, w] = axis(share.x(), share.width(), content.width());
    const auto [y, h] = axis(share.y(), share.height(), content.height());
    const QRect frame(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)), int(std::lround(h)));
    // The size limits move first, because setGeometry is bound by them and the previous frame's
    // limits would hold back the new size.
    wbWindow->setMinimumSize(frame.size());
    wbWindow->setMaximumSize(frame.size());
    wbWindow->setGeometry(frame);
    // The engine's view keeps the whole content and scrolls with the video
    // (the scroll values are already in magnified pixels).
    const QPointF visible = scroll->visibleOrigin();
    // Scrolled 200 pixels to the right, the view starts at -200 and keeps its full width, so the
    // window shows the same part as the video beneath.
    flutterViewController->setGeometry(-int(std::lround(visible.x())), -int(std::lround(visible.y())),
                                       int(std::lround(content.width())), int(std::lround(content.height())));
    if (!reportSize)
        return;
    QPointer<ContainerController> self(this);
    // Reports the whole magnified video size captured now, not the clipped window: a 1600x900
    // video at 0.5 gives 800x450.
    rt::after(rt::Millis(500), this, [self, content] {
        if (self && self->shareWBCallback)
            self->shareWBCallback(content);
    });
}
