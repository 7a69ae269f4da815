/*
 * Runs a floating strip that names the current speaker and draws the voice level, and the
 * frameless window that holds it. Speaker updates draw a changed level at once but pass the name
 * through a hold, so quick changes of speaker do not make the text jump. Presses on the strip and
 * on its fold button share one drag state, which becomes a window move after the drag distance.
 * Folding animates the surrounding window, not the strip itself, so the strip has to sit inside a
 * window first; its resize handler then keeps that window at the fold's target size.
 */
#include "meeting_window/ConferenceToolController.h"

#include "kit/AboveFullScreen.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/ViewGeometry.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "meeting_window/MeetingImages.h"
#include "meeting_window/ScreenInfo.h"
#include "meeting_window/VoiceView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

// Counted from the last showName call: with a name shown at 10.0 s, another at 12.9 s is held back
// and one at 13.0 s passes.
constexpr auto kSpeakerHold = std::chrono::milliseconds(3000);

// The double-click area over the label.
class ToolDoubleClickArea : public QWidget {
public:
    ToolDoubleClickArea(QWidget* parent, std::function<void()> action) : QWidget(parent), action_(std::move(action))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        if (action_)
            action_();
    }
    // Ignoring the press sends it on to the strip, which notes it as a possible drag start.
    // QWidget's default move and release handlers ignore their events too, so the rest of the drag
    // also gets there.
    void mousePressEvent(QMouseEvent* event) override { event->ignore(); }

private:
    std::function<void()> action_;
};

} // namespace

ConferenceToolController::ConferenceToolController(const ScreenInfo& screens, QWidget* parent)
    : QWidget(parent),
      imgIcon(new QLabel(this)),
      line(new QWidget(this)),
      lblSpeaker(new QLabel(this)),
      btnTool(new FlatButton(this)),
      voiceView(new VoiceView(this)),
      screens_(screens)
{
    QPointer<ConferenceToolController> self(this);
    btnDoubleClick = new ToolDoubleClickArea(this, [self] {
        if (self)
            self->showMainWindow();
    });
    resize(240, 36);
    imgIcon->setPixmap(meetingImage(QStringLiteral("icon_mic"), QSize(20, 20)));
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, Qt::white);
    line->setPalette(lp);
    // A name containing markup is shown literally, not rendered as rich text.
    lblSpeaker->setTextFormat(Qt::PlainText);
    lblSpeaker->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 12));
    QPalette sp = lblSpeaker->palette();
    sp.setColor(QPalette::WindowText, Qt::white);
    lblSpeaker->setPalette(sp);
    refreshSpeakerText();
    voiceView->raise();

    btnTool->setImageTitleLayout(ImageTitleLayout::imageOnly);
    btnTool->setImage(meetingImage(QStringLiteral("tool_hide"), QSize(28, 36)));
    btnTool->setProperty("imageName", QStringLiteral("tool_hide"));
    btnTool->setButtonColor(Qt::transparent);
    btnTool->setActiveButtonColor(Qt::transparent);
    btnTool->applyStateColors(false);
    // The pointer's only: no key reaches the strip.
    btnTool->setFocusPolicy(Qt::NoFocus);
    // The button takes its own mouse events, so the strip sees a drag that begins there only
    // through this filter.
    btnTool->installEventFilter(this);
    safeDrive(taps(btnTool), [self] {
        if (self)
            self->toggleFold();
    }).disposed(bag_);

    btnTool->setAccessibleName(l10n::text(QStringLiteral("fold_strip")));
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [self] {
        if (!self)
            return;
        self->refreshSpeakerText();
        self->btnTool->setAccessibleName(l10n::text(QStringLiteral("fold_strip")));
    });
    // Resizing a hidden widget puts off its resize event until it is shown, so the children are
    // placed by hand here.
    layoutStrip();
}

ConferenceToolController::~ConferenceToolController()
{
    // Ends the tap subscription while btnTool still exists; the child widgets are deleted later,
    // in the QWidget destructor.
    bag_.dispose();
}

void ConferenceToolController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 204 of 255 is 80 % opaque; what lies behind shows through because the window has a
    // translucent background.
    p.fillRect(rect(), QColor(0x2D, 0x30, 0x33, 204));
}

void ConferenceToolController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutStrip();
    // A late configure from the window manager can leave the folded or
    // unfolded strip one step of its animation off: its size is set again,
    // once this resize has been handled.
    if (targetFrame_ && !foldAnimation_ && window() != this && window()->size() != targetFrame_->size()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Everything is checked again, since a new fold may have begun or set another
                // target after this call was queued.
                QWidget* top = window();
                if (targetFrame_ && !foldAnimation_ && top != this && top->size() != targetFrame_->size())
                    top->resize(targetFrame_->size());
            },
            Qt::QueuedConnection);
    }
}

// Unfolded at 240 × 36, the icon spans x 4 to 24, the line sits at 28 and the label runs from 33
// for 179, ending at 212, just where the 28 wide button begins. Folded, both widths are 0 and the
// button fills the 28 that remain.
void ConferenceToolController::layoutStrip()
{
    const int H = height();
    imgIcon->setGeometry(4, (H - 20) / 2, iconWidth, 20);
    voiceView->setGeometry(imgIcon->x(), imgIcon->y() + 1, imgIcon->width(), imgIcon->height());
    line->setGeometry(4 + iconWidth + 4, 10, iconWidth > 0 ? 1 : 0, H - 20);
    lblSpeaker->setGeometry(line->geometry().right() + 5, 0, lblWidth, H);
    btnDoubleClick->setGeometry(0, 0, std::max(0, width() - 28), H);
    btnTool->setGeometry(width() - 28, 0, 28, H);
    btnDoubleClick->raise();
    btnTool->raise();
}

// The distance is the sum of both axes: with a drag distance of 10, a move of 6 across and 4 down
// is enough.
bool ConferenceToolController::movedFromPress(const QMouseEvent* event) const
{
    return pressAt_ && (event->buttons() & Qt::LeftButton)
           && (event->globalPosition().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance();
}

void ConferenceToolController::pressed(const QMouseEvent* event)
{
    pressAt_ = event->globalPosition().toPoint();
    // If the release that ended the last drag never arrived here, the flag is still set, and the
    // new press would count as a running drag.
    dragging_ = false;
}

bool ConferenceToolController::dragWindow(const QMouseEvent* event)
{
    // The move goes on until the button is released; from where the pointer
    // has gone the drag distance, the window keeps its offset from it.
    if (dragging_)
        return true;
    // startMove comes last because it acts on the window. When it refuses, pressAt_ is kept and
    // the next move event tries again.
    if (!(event->buttons() & Qt::LeftButton) || !movedFromPress(event) || !AboveFullScreen::startMove(window()))
        return false;
    dragging_ = true;
    pressAt_.reset();
    return true;
}

bool ConferenceToolController::eventFilter(QObject* watched, QEvent* event)
{
    // A drag that starts on the fold button moves the strip instead.
    const QEvent::Type type = event->type();
    if (watched == btnTool &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // The press still goes on to the button afterwards, so without a drag it remains an
            // ordinary click that folds.
            pressed(me);
        } else if (type == QEvent::MouseMove && dragWindow(me)) {
            // The pointer moves the strip now: no click ends this press.
            btnTool->cancelPress();
            return true;
        } else if (type == QEvent::MouseButtonRelease && std::exchange(dragging_, false)) {
            // The release that ends a drag is swallowed, as the button's press was cancelled when
            // the drag began.
            pressAt_.reset();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConferenceToolController::mousePressEvent(QMouseEvent* event)
{
    // Movable by its background: a drag moves it, a click (or the double-click
    // area's double-click) stays a click.
    if (event->button() == Qt::LeftButton) {
        pressed(event);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ConferenceToolController::mouseMoveEvent(QMouseEvent* event)
{
    if (dragWindow(event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ConferenceToolController::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a running drag alone. After a plain click pressAt_ stays
    // set, but movedFromPress also wants the left button held, and the next press overwrites it.
    if (event->button() == Qt::LeftButton && std::exchange(dragging_, false))
        pressAt_.reset();
    QWidget::mouseReleaseEvent(event);
}

void ConferenceToolController::refreshSpeakerText()
{
    // Uses the shown name, not `speaker`, so a language change during the hold does not reveal a
    // name that is still held back.
    lblSpeaker->setText(l10n::text(QStringLiteral("cur_speakers")) + shownSpeaker_);
}

// Starts a new hold and brings `speaker` and shownSpeaker_ back in line. An empty name leaves just
// the caption and hides the level.
void ConferenceToolController::showName(const QString& name)
{
    lastUpdateTime = rt::monotonicNow();
    speaker = name;
    shownSpeaker_ = name;
    lblSpeaker->setText(l10n::text(QStringLiteral("cur_speakers")) + name);
    voiceView->setVisible(!name.isEmpty());
}

void ConferenceToolController::updateSpeaker(const ConferenceViewModelPtr& source)
{
    if (!source || !source->member) {
        lastLevel = 0;
        if (voiceView->rect)
            voiceView->levelPath(0, *voiceView->rect);
        lblSpeaker->setText(l10n::text(QStringLiteral("cur_speakers")));
        shownSpeaker_.clear();
        // No name is held now: the next speaker shows at once.
        speaker.clear();
        voiceView->hide();
        return;
    }
    const qint32 level = source->voiceLevel;
    if (level != lastLevel && voiceView->rect)
        voiceView->levelPath(level, *voiceView->rect);
    lastLevel = level;
    // The level is already drawn by now, so during the hold the meter follows the new source while
    // the earlier name stays. Here `speaker` keeps that earlier name too.
    if (lastUpdateTime && rt::monotonicNow() - *lastUpdateTime < kSpeakerHold && !speaker.isEmpty())
        return;
    showName(source->member->nickName.value_or(QString()));
}

// Unlike updateSpeaker, this takes the new name into `speaker` even while the strip holds the old
// one. With A shown at 0 s and B arriving at 1 s, `speaker` is B and shownSpeaker_ is A until a
// call at 3 s or later. An empty name skips the hold and clears the strip at once.
void ConferenceToolController::updateVoiceLevel(const QString& name, qint32 level)
{
    if (level != lastLevel && voiceView->rect)
        voiceView->levelPath(level, *voiceView->rect);
    lastLevel = level;
    speaker = name;
    if (lastUpdateTime && rt::monotonicNow() - *lastUpdateTime < kSpeakerHold && !name.isEmpty())
        return;
    showName(name);
}

void ConferenceToolController::showMainWindow()
{
    if (selfShare || !mainWindow)
        return;
    // In front, also from the task bar, without taking the focus from the
    // shared application; later shows of the window activate it as before.
    if (mainWindow->isMinimized())
        mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
    orderFrontWithoutActivating(mainWindow);
}

void ConferenceToolController::toggleFold()
{
    QWidget* top = window();
    const auto available = screens_.firstScreenAvailableGeometry();
    // Returns before isShow flips, so the state and the button's picture stay in step when nothing
    // can move.
    if (!top || top == this || !available)
        return;
    const QRect frame = top->geometry();
    const bool wasShown = isShow;
    isShow = !isShow;
    QRect target;
    int duration = 0;
    if (wasShown) {
        btnTool->setImage(meetingImage(QStringLiteral("tool_show"), QSize(28, 36)));
        btnTool->setProperty("imageName", QStringLiteral("tool_show"));
        iconWidth = 0;
        lblWidth = 0;
        // Keeps the current y, so the strip stays at the height it was dragged to.
        target = QRect(available->width() - 28, frame.y(), 28, 36);
        duration = 500;
    } else {
        btnTool->setImage(meetingImage(QStringLiteral("tool_hide"), QSize(28, 36)));
        btnTool->setProperty("imageName", QStringLiteral("tool_hide"));
        imgIcon->show();
        line->show();
        lblSpeaker->show();
        iconWidth = 20;
        lblWidth = 179;
        target = QRect(available->width() - 240, frame.y(), 240, 36);
        duration = 300;
    }
    // resizeEvent compares against this once the animation is gone; while foldAnimation_ is set,
    // it leaves the intermediate sizes alone.
    targetFrame_ = target;
    auto* animation = new QPropertyAnimation(top, "geometry", this);
    foldAnimation_ = animation;
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(frame);
    animation->setEndValue(target);
    // The final minimum of 240 would stop the window from shrinking, so the smaller width applies
    // during the animation: 28 both when folding from 240 to 28 and when unfolding.
    top->setMinimumSize(std::min(frame.width(), target.width()), 36);
    QPointer<ConferenceToolController> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [self, top, target, wasShown] {
        if (!self)
            return;
        top->setMinimumSize(target.size());
        top->setGeometry(target);
        // Hidden only at the end of a fold; an unfold shows them before its animation starts.
        if (wasShown) {
            self->imgIcon->hide();
            self->line->hide();
            self->lblSpeaker->hide();
        }
        self->layoutStrip();
    });
    // The icon and label widths have changed without a resize, so they are applied now; the
    // animation's steps lay out through resizeEvent.
    layoutStrip();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

ConferenceToolWindowController::ConferenceToolWindowController(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    // Never focused: a click leaves the keyboard with the shared program.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Also over a focused full-screen window.
    AboveFullScreen::setKept(this);
    resize(240, 36);
}

ConferenceToolWindowController::~ConferenceToolWindowController()
{
}

void ConferenceToolWindowController::setContentViewController(ConferenceToolController* content)
{
    // A widget holds one layout at a time, so the old one has to go before a new one can be
    // installed. Deleting it does not delete the widgets it arranged.
    delete layout();
    content_ = content;
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(content);
}

void ConferenceToolWindowController::placeOnFirstScreen(const ScreenInfo& screens)
{
    const std::optional<QRect> visible = screens.firstScreenAvailableGeometry();
    if (!visible)
        return;
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. A 1920 × 1040 area at
    // the origin gives x 1680 and y 964.
    setGeometry(visible->right() + 1 - 240, visible->bottom() + 1 - 40 - 36, 240, 36);
    setMinimumSize(240, 36);
}
