/*
 * Turns the Return key into a click on a bind page's Next button, and gives the pages one set of
 * looks, field errors and tips alerts. The monitor in BindReturnKey passes key presses to
 * handle(), which asks isTopPage() whether its page is in front before it clicks. styleNext() sets
 * Next up as disabled, and setNextEnabled() later switches it and its colours together.
 * showFieldError() only looks a key up and leaves the painting to showFieldMessage().
 */
#include "settings/BindPage.h"

#include "settings/BindWindowController.h"
#include "settings/ModalSession.h"

#include "settings/SettingsLooks.h"

#include "core/CountFormat.h"
#include "core/Tools.h"
#include "kit/AlertPresenter.h"
#include "kit/EventMonitor.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/PresentationAnimators.h"
#include "kit/TextField.h"
#include "runtime/Clock.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QWindow>

BindReturnKey::BindReturnKey(QWidget* page, FlatButton* next) : page_(page), next_(next)
{
    monitor_ = std::make_unique<EventMonitor>(EventMonitor::MonitorType::local, QSet<QEvent::Type>{QEvent::KeyPress},
                                              nullptr, [this](QWindow* window, QEvent* event) {
                                                  // The monitor is given the opposite of handle():
                                                  // false for a press that became a click, true for
                                                  // everything else.
                                                  return !handle(window, event);
                                              });
    monitor_->start();
}

BindReturnKey::~BindReturnKey() = default;

void BindReturnKey::stop()
{
    monitor_->stop();
}

bool BindReturnKey::isRunning() const
{
    return monitor_->isRunning();
}

bool BindReturnKey::handle(QWindow* target, QEvent* event)
{
    // Both are QPointers, so a page or button deleted while the monitor still runs reads as null
    // here.
    if (!page_ || !next_)
        return false;
    // Qt reports the keypad's Enter as Key_Enter, so only the main Return key gets past this test.
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Return)
        return false;
    // windowHandle() is null until the page's window has a native window. Without the first test a
    // null target would count as a match.
    if (!page_->window()->windowHandle() || target != page_->window()->windowHandle())
        return false;
    const qint64 now = rt::now().toMSecsSinceEpoch();
    // After a submit at 10000 ms, a Return at 14000 is refused (4000 <= 4000) and one at 14001
    // goes through. As interval starts at 0, the first Return is not held back.
    if (!next_->isEnabled() || now - interval <= intervalMs)
        return false;
    if (!bind_page::isTopPage(page_))
        return false;
    next_->click();
    interval = now;
    // click() runs the button's handlers before it returns, and they may delete the button, hence
    // the second test of next_.
    if (next_ && next_->isOn())
        next_->setOn(false);
    return true;
}

namespace bind_page {

bool isTopPage(const QWidget* page)
{
    BindWindowController* window = BindWindowController::of(const_cast<QWidget*>(page));
    if (!window || !window->contentViewController())
        return false;
    const QList<QWidget*> presented = Presentation::presentedPages(window->contentViewController());
    // With A as the content page and B presented over it, only B is on top. Once B is gone the
    // list is empty and A counts again.
    return presented.isEmpty() ? window->contentViewController() == page : presented.last() == page;
}

void closeWindow(QWidget* page)
{
    if (!page)
        return;
    ModalSession::stop();
    // window() returns the page itself when it has no parent window, and such a page is not
    // closed.
    if (QWidget* w = page->window(); w && w != page)
        w->close();
}

void styleBack(FlatButton* back)
{
    back->setFixedSize(30, 30);
    back->setImageTitleLayout(ImageTitleLayout::imageOnly);
    back->setButtonColor(Qt::transparent);
    back->setActiveButtonColor(Qt::transparent);
    back->setImage(paletteSymbol(QStringLiteral("chevron.backward"), settings_look::title, SymbolScale::Large));
}

void styleTitle(QLabel* title)
{
    title->setFont(settings_look::semibold(20));
    settings_look::setTextColor(title, settings_look::title);
}

void stylePassword(SecureTextField* field, int maxCount)
{
    field->setFrame(false);
    field->setFont(settings_look::medium(12));
    QPalette fieldPalette = field->palette();
    fieldPalette.setColor(QPalette::Text, Qt::black);
    field->setPalette(fieldPalette);
    field->setValidator(new CountFormat(maxCount, false, field, true));
}

void styleTips(QLabel* tips)
{
    tips->setFont(settings_look::regular(12));
    settings_look::setTextColor(tips, settings_look::error);
    tips->hide();
}

void styleNext(FlatButton* next)
{
    next->setTextColor(settings_look::title);
    next->setActiveTextColor(Qt::white);
    next->applyStateColors(false);
    next->setButtonColor(settings_look::line);
    next->setActiveButtonColor(settings_look::bluePressed);
    next->applyStateColors(true);
    next->setFont(settings_look::medium(12));
    next->setFixedHeight(30);
    next->setCornerRadius_cus(15);
    next->setEnabled(false);
    QPointer<FlatButton> weak(next);
    next->setupMouseCallback([weak](MouseType type, QEvent*) {
        // A disabled Next ignores the mouse, otherwise passing over it would paint blue over its
        // grey.
        if (!weak || !weak->isEnabled())
            return;
        switch (type) {
        case MouseType::enter:
        case MouseType::up:
            weak->setButtonColor(settings_look::blueHover);
            break;
        case MouseType::down:
            weak->setButtonColor(settings_look::bluePressed);
            break;
        case MouseType::exit:
            weak->setButtonColor(settings_look::blue);
            break;
        }
        weak->applyStateColors(true);
    });
}

void setNextEnabled(FlatButton* next, bool enabled)
{
    next->setEnabled(enabled);
    next->setTextColor(enabled ? QColor(Qt::white) : settings_look::title);
    next->applyStateColors(false);
    next->setButtonColor(enabled ? settings_look::blue : settings_look::line);
    next->applyStateColors(true);
}

void showFieldError(QWidget* line, QLabel* tips, const char* key)
{
    // The null test comes first, so a null key is never dereferenced. Null and "" both end as the
    // empty message that hides the tips.
    showFieldMessage(line, tips, key && *key ? settings_look::text(key) : QString());
}

void showFieldMessage(QWidget* line, QLabel* tips, const QString& message)
{
    const bool shown = !message.isEmpty();
    settings_look::setFill(line, shown ? settings_look::error : settings_look::line);
    // When the label is hidden it keeps its old text, which the next message replaces.
    if (shown)
        tips->setText(message);
    tips->setVisible(shown);
}

void showTips(AlertPresenter* alerts, const char* key)
{
    const QString message = settings_look::text(key);
    if (!alerts || Tools::isBlank(message))
        return;
    alerts->showTipsAlert(std::nullopt, message, settings_look::text("know_title"), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, true, 3, 400);
}

} // namespace bind_page
