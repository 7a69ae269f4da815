/*
 * Turns a JSON touch message into mouse events or slide commands. The text is decoded strictly,
 * its Action picks the branch, and pointer actions are mapped into the target rectangle before the
 * mouse adapter queues them. Slide actions try the slide controller first and fall back to an
 * arrow key. A press needs the trust callback's consent and a point off our own windows; moves and
 * ups skip both checks, because the adapter drops them unless a touch is down.
 */
#include "sharing/TouchControlManager.h"

#include "sharing/KeyboardSender.h"
#include "sharing/PptSlideController.h"
#include "sharing/RemoteControlDesktop.h"
#include "sharing/ScreenPointConverter.h"
#include "sharing/TouchMouseClickAdapter.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Takes a JSON integer or a float without a fraction, so 3 and 3.0 both give 3. For 3.5, a value
// outside int or another type it returns false and leaves `out` as it was.
bool readInteger(const nlohmann::json& v, int* out)
{
    if (v.is_number_integer()) {
        // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed 64-bit
        // number would be -1 and pass the range check.
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
                                   : (v.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                                      v.get<std::int64_t>() > std::numeric_limits<int>::max()))
            return false;
        *out = int(v.get<std::int64_t>());
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The range is tested before the cast, since converting a double that does not fit into
        // int is undefined.
        if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return false;
        *out = int(d);
        return true;
    }
    return false;
}

} // namespace

// Members are initialised in their declared order: `services_` first, because the rest read from
// it, and `keys_` before the slide controller that shares it. The key gate captures `this`.
TouchControlManager::TouchControlManager(const QRectF& targetRect, Services services)
    : services_(std::move(services)),
      mouseAdapter_(std::make_shared<TouchMouseClickAdapter>(services_.injector,
                                                             rt::Millis(services_.doubleClickIntervalMs))),
      keys_(std::make_shared<KeyboardSender>(services_.injector, [this] { return mayPressKeys(); })),
      pptController_(std::make_unique<PptSlideController>(services_.slideScripts, keys_)),
      targetRect_(targetRect)
{
    applyMainScreenRule();
}

// Defined here, where PptSlideController is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TouchControlManager::~TouchControlManager() = default;

std::optional<TouchControlContent> TouchControlManager::decode(const QByteArray& text, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<TouchControlContent> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (doc.is_discarded())
        return fail(QStringLiteral("not JSON"));
    if (!doc.is_object())
        return fail(QStringLiteral("not an object"));
    auto event = doc.find("Event");
    if (event == doc.end() || !event->is_string())
        return fail(QStringLiteral("\"Event\" missing or not a string"));
    auto content = doc.find("Content");
    if (content == doc.end() || !content->is_object())
        return fail(QStringLiteral("\"Content\" missing or not an object"));

    TouchControlContent out;
    const std::pair<const char*, int*> integers[] = {{"Action", &out.Action}, {"Seq", &out.Seq}};
    // Each key writes straight into its field, and `out` is returned only after all six were read.
    for (const auto& [key, target] : integers) {
        auto it = content->find(key);
        if (it == content->end())
            return fail(QStringLiteral("\"%1\" missing").arg(QLatin1String(key)));
        if (!readInteger(*it, target))
            return fail(QStringLiteral("\"%1\" not an integer").arg(QLatin1String(key)));
    }
    const std::pair<const char*, double*> numbers[] = {
        {"X", &out.X}, {"Y", &out.Y}, {"Width", &out.Width}, {"Height", &out.Height}};
    for (const auto& [key, target] : numbers) {
        auto it = content->find(key);
        if (it == content->end())
            return fail(QStringLiteral("\"%1\" missing").arg(QLatin1String(key)));
        if (!it->is_number())
            return fail(QStringLiteral("\"%1\" not a number").arg(QLatin1String(key)));
        *target = it->get<double>();
    }
    return out;
}

void TouchControlManager::updateTargetRect(const QRectF& rect)
{
    // The main-screen rule may have changed the stored size, so a rectangle passed twice can
    // differ from it here. It is then simply adjusted again.
    if (rect == targetRect_)
        return;
    targetRect_ = rect;
    applyMainScreenRule();
}

void TouchControlManager::updateSharedWindow(std::uint32_t window) { sharedWindow_ = window; }

// A target that is exactly the main display's frame keeps its origin and takes the size of the
// display's mode. Any other rectangle, such as a window's, stays as given.
void TouchControlManager::applyMainScreenRule()
{
    if (!services_.desktop)
        return;
    const auto main = services_.desktop->mainDisplay();
    if (main && !main->modeSize.isEmpty() && targetRect_ == main->frame)
        targetRect_ = QRectF(main->frame.topLeft(), main->modeSize);
}

void TouchControlManager::decodeTouchControl(const QString& text)
{
    QString error;
    const auto content = decode(text.toUtf8(), &error);
    if (!content) {
        Log::console(QStringLiteral("TouchControl decode error: ") + error);
        return;
    }
    handleTouchContent(*content);
}

std::optional<QPointF> TouchControlManager::mapPoint(const TouchControlContent& c) const
{
    return ScreenPointConverter::convert(c.X, c.Y, c.Width, c.Height, targetRect_);
}

void TouchControlManager::handleTouchContent(const TouchControlContent& content)
{
    switch (content.Action) {
    case 0: {
        // An unset callback counts as a refusal.
        if (!services_.isTrusted || !services_.isTrusted())
            return;
        const auto p = mapPoint(content);
        // A touch on our own windows (the share bar, an alert) could answer
        // them for the user.
        if (!p || (services_.desktop && services_.desktop->isOwnWindowAt(*p)))
            return;
        mouseAdapter_->touchDown(p->x(), p->y());
        return;
    }
    case 1:
        // An up goes through even if consent was withdrawn after the press; held back, it would
        // leave the button down until something else releases it.
        if (const auto p = mapPoint(content))
            mouseAdapter_->touchUp(p->x(), p->y());
        return;
    case 2:
        if (const auto p = mapPoint(content))
            mouseAdapter_->touchMove(p->x(), p->y());
        return;
    case 3:
        // The key is only the second choice, for when the controller reports that it did not
        // change the slide.
        if (!pptController_->previousSlide())
            keys_->send(KeyboardSender::Key::leftArrow);
        return;
    case 4:
        if (!pptController_->nextSlide())
            keys_->send(KeyboardSender::Key::rightArrow);
        return;
    default:
        return;
    }
}

// The gate handed to the key sender. With a shared window, only that window being active allows
// keys; without one, it is enough that the active window is not ours. A missing callback or
// desktop refuses.
bool TouchControlManager::mayPressKeys()
{
    if (!services_.isTrusted || !services_.isTrusted())
        return false;
    if (!services_.desktop)
        return false;
    const RemoteControlDesktop::ActiveWindow active = services_.desktop->activeWindow();
    if (sharedWindow_ != 0)
        return active.window == sharedWindow_;
    return !active.ownedByUs;
}
