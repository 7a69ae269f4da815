#include "kit/AlertWC.h"

#include "core/Log.h"
#include "kit/AboveFullScreen.h"
#include "kit/Compositing.h"
#include "core/Tools.h"
#include "kit/ProgressAlertVC.h"
#include "kit/TipsAlertVC.h"
#include "kit/ViewGeometry.h"
#include "kit/base/NotificationNames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"
#include "runtime/NotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QtMath>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr rt::Millis kAlertShowDelay{200};
// The corner radius of the tips and progress boxes.
constexpr qreal kAlertBoxRadius = 4;
// The least room between a tips box and the sides of its window.
constexpr qreal kAlertWindowMargin = 16;

// Alert windows still alive when the application object goes: deleted
// before it, since their owners may outlive it (the shared one does).
std::vector<QPointer<QWidget>>& alertWindowsToDelete()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}

void deleteAlertWindows()
{
    for (auto& w : alertWindowsToDelete())
        delete w.data();
    alertWindowsToDelete().clear();
}

// A window that floats over other programs' windows with controls of its
// own (a share bar, a floating strip, an annotation tool bar): one kept
// above full-screen windows, or one that never takes the focus.
bool floats(const QWidget* window)
{
    return AboveFullScreen::isKept(window) || (window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

} // namespace

// The veil: frameless, not activated when shown, transient for the window it
// covers and following its moves. Where no compositor blends its translucent
// fill, it is cut to the alert box alone.
class AlertVeilWindow final : public QWidget {
public:
    AlertVeilWindow() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("AlertWindow"));
        Compositing::observe(this, [this](bool) { updateShape(); });
    }

    QWidget* content = nullptr;
    QPointer<QWidget> parentWindow;
    bool onScreenFrame = false;
    std::function<void()> onClosed;
    // Return, Enter or Space pressed in the covered window while the alert
    // shows; the key never reaches that window.
    std::function<void()> onActivationKey;

    void followParent(QWidget* parent, bool screenFrame)
    {
        if (parentWindow && parentWindow != parent)
            parentWindow->removeEventFilter(this);
        parentWindow = parent;
        onScreenFrame = screenFrame;
        if (parent) {
            parent->installEventFilter(this);
            winId();
            if (QWindow* own = windowHandle())
                own->setTransientParent(parent->windowHandle());
        }
    }

    void centreContent()
    {
        if (content)
            content->move((width() - content->width()) / 2, (height() - content->height()) / 2);
        updateShape();
    }

    void updateShape()
    {
        if (Compositing::active() || !content) {
            clearMask();
            // The native window may keep an earlier box's shape (cut while
            // hidden), which would hide the alert where it now stands.
            if (QWindow* native = windowHandle())
                native->setMask(QRegion());
            return;
        }
        QPainterPath box;
        box.addRoundedRect(QRectF(content->geometry()), kAlertBoxRadius, kAlertBoxRadius);
        setMask(QRegion(box.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 26));
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // The veil is never activated: the covered window keeps the keyboard,
        // so its keys are looked at here, ahead of that window's own filters.
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
    }

    void hideEvent(QHideEvent* event) override
    {
        qApp->removeEventFilter(this);
        QWidget::hideEvent(event);
    }

    bool isActivationKey(QObject* watched, QEvent* event) const
    {
        if (event->type() != QEvent::KeyPress || !parentWindow || !watched->isWindowType())
            return false;
        auto* target = static_cast<QWindow*>(watched);
        if (target != parentWindow->windowHandle() && target != windowHandle())
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isActivationKey(watched, event)) {
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat() && onActivationKey)
                onActivationKey();
            return true;
        }
        if (watched == parentWindow && !onScreenFrame &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
            setGeometry(parentWindow->geometry());
            centreContent();
        }
        return false;
    }

    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

    void closeEvent(QCloseEvent* event) override
    {
        const bool wasActive = isActiveWindow();
        QWidget::closeEvent(event);
        if (parentWindow) {
            parentWindow->removeEventFilter(this);
            // A click on the alert took the focus: give it back (a floating
            // window leaves it to the window manager, which gives it to the
            // window the user was in).
            if (wasActive && parentWindow->isVisible() && !floats(parentWindow))
                parentWindow->activateWindow();
        }
        if (onClosed)
            onClosed();
    }
};

struct AlertWC::Impl {
    QPointer<AlertVeilWindow> window;
    QPointer<ProgressAlertVC> progressVC;
    QPointer<TipsAlertVC> tipsVC;

    ~Impl()
    {
        if (QCoreApplication::instance())
            delete window.data();
    }

    // Made on the main thread at the first alert.
    AlertVeilWindow* load()
    {
        if (window)
            return window;
        window = new AlertVeilWindow;
        alertWindowsToDelete().push_back(window.data());
        static const bool postRoutineAdded = [] {
            qAddPostRoutine(deleteAlertWindows);
            return true;
        }();
        (void)postRoutineAdded;

        progressVC = new ProgressAlertVC(window);
        tipsVC = new TipsAlertVC(window);
        progressVC->hide();
        tipsVC->hide();
        window->onClosed = [tips = tipsVC] {
            // A closed alert counts down no further and answers nothing.
            if (tips)
                tips->stopCloseTimer();
        };
        // The key confirms a notice; a question or a wait needs a click.
        window->onActivationKey = [w = window, tips = tipsVC] {
            if (w && tips && w->content == tips.data() && tips->buttonLayout().buttons == TipsButtons::one)
                tips->closeAlert(AlertClickType::confirm);
        };

        rt::NotificationCenter::defaultCenter().observe(
            k_Logout_Notify_Name, window, [w = QPointer<AlertVeilWindow>(window)](const rt::Notification&) {
                if (w)
                    w->close();
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    if (auto* dialog = qobject_cast<QDialog*>(modal))
                        dialog->reject();
                    else
                        modal->close();
                }
            });
        return window;
    }

    void setContent(QWidget* content)
    {
        QWidget* other = content == tipsVC.data() ? static_cast<QWidget*>(progressVC.data()) : tipsVC.data();
        window->content = content;
        other->hide();
        content->show();
        content->raise();
    }

    bool showingProgress() const
    {
        return window && window->isVisible() && window->content == progressVC.data();
    }

    static QWidget* activeParent(AlertVeilWindow* veil)
    {
        QWidget* active = QApplication::activeWindow();
        if (active == veil)
            active = veil->parentWindow;
        // A window just hidden stays active until the window system takes its focus.
        return active && active->isVisible() ? active : nullptr;
    }

    // Our visible top-levels other than the alert, the last made first.
    static std::vector<QWidget*> shownWindows(const AlertVeilWindow* veil)
    {
        std::vector<QWidget*> out;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            QWindow* w = *it;
            if (!w->isVisible() || w->type() == Qt::ToolTip || w->type() == Qt::Popup)
                continue;
            QWidget* widget = QWidget::find(w->winId());
            if (widget && widget != veil && widget->isWindow())
                out.push_back(widget);
        }
        return out;
    }

    // The active window, else the last visible top-level that is not the
    // alert: one kept above every window (the user is in another program,
    // which may bury the others, full screen too), then one that takes the
    // focus, then one that floats.
    static QWidget* tipsParent(AlertVeilWindow* veil)
    {
        if (QWidget* active = activeParent(veil))
            return active;
        const auto shown = shownWindows(veil);
        auto it = std::find_if(shown.begin(), shown.end(), [](const QWidget* w) {
            return AboveFullScreen::isKept(w) && !(w->windowFlags() & Qt::WindowTransparentForInput);
        });
        if (it == shown.end())
            it = std::find_if(shown.begin(), shown.end(), [](const QWidget* w) { return !floats(w); });
        return it != shown.end() ? *it : shown.empty() ? nullptr : shown.front();
    }

    // What the alert covers: its window, or the screen of a floating one.
    static QRect coveredFrame(const QWidget* parent)
    {
        return floats(parent) ? availableScreenArea(parent) : parent->geometry();
    }

    // The box moved as little as it takes to cover none of our floating
    // windows (one that lets the pointer through, a share's ring, has nothing
    // to cover), a margin from them and inside `area`; it stays where no
    // place is clear.
    static QRect clearOfFloating(const QRect& box, const QRect& area, const AlertVeilWindow* veil)
    {
        std::vector<QRect> floating;
        for (const QWidget* w : shownWindows(veil))
            if (floats(w) && !(w->windowFlags() & Qt::WindowTransparentForInput))
                floating.push_back(w->frameGeometry());
        const auto clear = [&](const QRect& r) {
            return std::none_of(floating.begin(), floating.end(), [&](const QRect& f) { return f.intersects(r); });
        };
        if (clear(box))
            return box;
        // Beside each floating window, and beside another from there.
        const int m = int(kAlertWindowMargin);
        std::vector<QRect> spots{box};
        for (int round = 0; round < 2; ++round) {
            for (const QRect& from : std::vector<QRect>(spots))
                for (const QRect& f : floating) {
                    spots.push_back(from.translated(0, f.bottom() + 1 + m - from.top()));
                    spots.push_back(from.translated(0, f.top() - m - 1 - from.bottom()));
                    spots.push_back(from.translated(f.right() + 1 + m - from.left(), 0));
                    spots.push_back(from.translated(f.left() - m - 1 - from.right(), 0));
                }
        }
        std::optional<QRect> best;
        const auto distance = [&](const QRect& r) { return (r.topLeft() - box.topLeft()).manhattanLength(); };
        for (const QRect& s : spots)
            if ((area.isEmpty() || area.contains(s)) && clear(s) && (!best || distance(s) < distance(*best)))
                best = s;
        return best.value_or(box);
    }

    void present(QWidget* parent, const QRect& frame, const QSize& contentSize)
    {
        // Over a floating window the alert floats as it does: above every
        // window, a full-screen one too.
        AboveFullScreen::setKept(window, floats(parent));
        window->content->resize(contentSize);
        window->followParent(parent, frame != parent->geometry());
        window->setGeometry(frame);
        window->centreContent();
        window->show();
        window->raise();
    }

    void showProgress(const std::optional<QString>& tips, const std::optional<QString>& cancelTitle,
                      AlertClickHandler cancelHandler)
    {
        load();
        // The window that opened the wait may have closed just now (a picker
        // does as its choice starts the wait): the wait goes over the front
        // window of ours instead of nowhere.
        QWidget* parent = tipsParent(window);
        if (!parent)
            return;
        setContent(progressVC);
        progressVC->setupTips(tips, cancelTitle, std::move(cancelHandler));
        const QSize size(ProgressAlertVC::kWidth, ProgressAlertVC::kHeight);
        present(parent, placedFrame(parent, coveredFrame(parent), size), size);
    }

    void hideProgress()
    {
        // A notice that shows keeps its count-down and its answer.
        if (!showingProgress())
            return;
        progressVC->stopRotation();
        tipsVC->stopCloseTimer();
        tipsVC->setConfirmBG(std::nullopt);
        window->close();
    }

    struct TipsRequest {
        std::optional<QString> title, info, confirm, cancel, third;
        std::optional<QColor> thirdHoverColor, confirmBG;
        bool countdown;
        int remain;
        qreal width;
        AlertClickHandler clickHandler;
    };

    void showTips(TipsRequest r)
    {
        load();
        QWidget* parent = QGuiApplication::primaryScreen() ? tipsParent(window) : nullptr;
        if (!parent) {
            // Nobody saw the question: a notice counts as read, a question as declined.
            const bool question = tipsButtons(Tools::isBlank(r.confirm), Tools::isBlank(r.cancel),
                                              Tools::isBlank(r.third)) != TipsButtons::one;
            logWarning(QStringLiteral("Alert not shown, no window to show it over; answered %1")
                           .arg(question ? QStringLiteral("cancel") : QStringLiteral("confirm")));
            if (r.clickHandler)
                r.clickHandler(question ? AlertClickType::cancel : AlertClickType::confirm);
            return;
        }

        setContent(tipsVC);
        tipsVC->setConfirmBG(r.confirmBG);
        tipsVC->setupAlert(r.title, r.info, r.confirm, r.cancel, r.third, r.thirdHoverColor, r.countdown, r.remain,
                           std::move(r.clickHandler));

        const auto sizeFor = [this, &r](qreal w) {
            std::optional<qreal> titleHeight;
            std::optional<qreal> infoHeight;
            if (!Tools::isBlank(r.title))
                titleHeight = heightOfString(*r.title, w - kTipsTextInset, tipsVC->lblTitle()->font());
            if (!Tools::isBlank(r.info))
                infoHeight = heightOfString(*r.info, w - kTipsTextInset, tipsVC->lblInfo()->font());
            return QSize(qCeil(w), qCeil(tipsContentHeight(titleHeight, infoHeight)));
        };
        // The box fits the window it covers, a margin inside it: a window
        // narrower than the asked width gets a narrower box with its text
        // wrapped, never narrower than its buttons. A box that still does
        // not fit keeps the asked width.
        const qreal asked = std::max(tipsVC->fullWidth(), r.width);
        QRect frame = coveredFrame(parent);
        const qreal room = frame.width() - 2 * kAlertWindowMargin;
        QSize size = sizeFor(asked > room ? std::max(room, tipsVC->buttonLayout().rowWidth) : asked);
        if (size.width() > frame.width() || size.height() > frame.height())
            size = sizeFor(asked);
        present(parent, placedFrame(parent, frame, size), size);
    }

    // The box goes in the middle of the frame: over the window; moved where
    // it would cover a floating window (the frame then shrinks round it so
    // that it stays in its middle); grown round the window where the box is
    // larger, and moved where the box would leave the window's screen. Over a
    // floating window's screen the alert is the box alone: it is kept above
    // that window, whose controls it must leave free.
    QRect placedFrame(const QWidget* parent, QRect frame, const QSize& size) const
    {
        QRect box(QPoint(), size);
        box.moveCenter(frame.center());
        const QRect area = availableScreenArea(parent);
        const QRect clear = clearOfFloating(box, area, window);
        if (floats(parent))
            return keptInside(clear, area);
        if (clear != box) {
            const int x = std::max(0, std::min(clear.left() - frame.left(), frame.right() - clear.right()));
            const int y = std::max(0, std::min(clear.top() - frame.top(), frame.bottom() - clear.bottom()));
            frame = clear.adjusted(-x, -y, x, y);
            box = clear;
        }
        if (!frame.contains(box) || !area.contains(box))
            frame = popupFrame(frame.united(box), parent);
        return frame;
    }
};

AlertWC& AlertWC::shared()
{
    // Holds no widget: those are made on the main thread at the first alert.
    static AlertWC instance;
    return instance;
}

AlertWC::AlertWC() : d_(std::make_shared<Impl>()) {}

AlertWC::~AlertWC() = default;

QWidget* AlertWC::window()
{
    return d_->load();
}

TipsAlertVC* AlertWC::tipsVC()
{
    d_->load();
    return d_->tipsVC;
}

ProgressAlertVC* AlertWC::progressVC()
{
    d_->load();
    return d_->progressVC;
}

void AlertWC::showProgressAlert(const std::optional<QString>& tips, const std::optional<QString>& cancelTitle,
                                AlertClickHandler cancelHandler)
{
    std::weak_ptr<Impl> weak = d_;
    rt::onMain([weak, tips, cancelTitle, cancelHandler = std::move(cancelHandler)]() mutable {
        if (auto d = weak.lock())
            d->showProgress(tips, cancelTitle, std::move(cancelHandler));
    });
}

void AlertWC::hideProgressAlert()
{
    std::weak_ptr<Impl> weak = d_;
    rt::onMain([weak] {
        if (auto d = weak.lock())
            d->hideProgress();
    });
}

void AlertWC::showTipsAlert(const std::optional<QString>& title, const std::optional<QString>& info,
                            const std::optional<QString>& confirm, const std::optional<QString>& cancel,
                            const std::optional<QString>& third, const std::optional<QColor>& thirdHoverColor,
                            const std::optional<QColor>& confirmBG, bool countdown, int remain, qreal width,
                            AlertClickHandler clickHandler)
{
    if (Tools::isBlank(title) && Tools::isBlank(info))
        return;
    std::weak_ptr<Impl> weak = d_;
    Impl::TipsRequest request{title,     info,           confirm,   cancel, third, thirdHoverColor,
                              confirmBG, countdown,      remain,    width,  std::move(clickHandler)};
    rt::onMain([weak, request = std::move(request)]() mutable {
        rt::after(kAlertShowDelay, nullptr, [weak, request = std::move(request)]() mutable {
            if (auto d = weak.lock())
                d->showTips(std::move(request));
        });
    });
}
