#include "sharing/DesktopWindowService.h"

#include "capture/WindowGeometry.h"
#include "capture/WindowServer.h"
#include "capture/X11WindowServer.h"
#include "core/Log.h"

#include <unistd.h>

namespace {

const QString kWinFrame = QStringLiteral("winFrame");

QRectF frameOf(const QVariantMap& info)
{
    const QVariant text = info.value(kWinFrame);
    if (text.typeId() != QMetaType::QString)
        return {};
    return WindowGeometry::rectFromString(text.toString()).value_or(QRectF());
}

std::int64_t integerOf(const QVariantMap& info, const QString& key, std::int64_t fallback = 0)
{
    const QVariant v = info.value(key);
    return v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ? v.toLongLong() : fallback;
}

bool flagOf(const QVariantMap& info, const QString& key)
{
    const QVariant v = info.value(key);
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString textOf(const QVariantMap& info, const QString& key)
{
    const QVariant v = info.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool isSpecialPresentationOwnerName(const QString& ownerName)
{
    const QString name = ownerName.toLower();
    for (const char* key : {"chrome", "wps", "keynote", "powerpoint"})
        if (name.contains(QLatin1String(key)))
            return true;
    return false;
}

// The window belongs with a shared window of that process, owner and title.
bool matchesFamily(const QVariantMap& info, std::int32_t pid, const QString& ownerName, const QString& title,
                   bool loose)
{
    if (info.isEmpty() || integerOf(info, QStringLiteral("pid"), -1) != pid)
        return false;
    const QString owner = textOf(info, QStringLiteral("winName"));
    const QString windowTitle = textOf(info, QStringLiteral("title"));
    const auto titleCheck = [&] {
        if (windowTitle.isEmpty() || windowTitle.contains(title) || title.contains(windowTitle))
            return true;
        return loose && isSpecialPresentationOwnerName(owner);
    };
    if (ownerName.isEmpty() || owner.compare(ownerName, Qt::CaseInsensitive) == 0)
        return title.isEmpty() || titleCheck();
    if (title.isEmpty())
        return loose && isSpecialPresentationOwnerName(owner);
    return false;
}

} // namespace

QVariantMap WindowInfo::toVariantMap() const
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("winName"), winName},
            {QStringLiteral("winID"), winID},
            {QStringLiteral("pid"), pid},
            {kWinFrame, WindowGeometry::rectString(winFrame)},
            {QStringLiteral("layer"), layer},
            {QStringLiteral("alpha"), alpha},
            {QStringLiteral("sharing"), sharing},
            {QStringLiteral("isOnScreen"), isOnScreen}};
}

DesktopWindowService& DesktopService::shareInstance()
{
    static DesktopWindowService* instance =
        new DesktopWindowService(std::make_shared<X11WindowServer>(), std::int32_t(::getpid()));
    return *instance;
}

DesktopWindowService::DesktopWindowService(std::shared_ptr<WindowServer> server, std::int32_t ownPid)
    : server_(std::move(server)), ownPid_(ownPid)
{
}

DesktopWindowService::~DesktopWindowService() = default;

bool DesktopWindowService::isIgnoredOwnerName(const QString& ownerName)
{
    const QString name = ownerName.toLower();
    return name == QLatin1String("window server") || name == QLatin1String("zuvanor") ||
           name == QLatin1String("zuvanortouch");
}

std::optional<WindowInfo> DesktopWindowService::windowInfoFromEntry(const WindowServerWindow& window) const
{
    const WindowListEntry& e = window.entry;
    if (e.windowID < 1 || window.ownerName.isEmpty() || isIgnoredOwnerName(window.ownerName) ||
        window.ownerPID == ownPid_)
        return std::nullopt;
    if (e.frame.width() < 100 || e.frame.height() < 60)
        return std::nullopt;
    WindowInfo info;
    info.title = e.title;
    info.winName = window.ownerName;
    info.winID = e.windowID;
    info.pid = window.ownerPID;
    info.winFrame = e.frame;
    info.layer = e.windowLayer;
    info.alpha = window.alpha;
    info.sharing = window.ownerPID == ownPid_ ? 0 : 1;
    info.isOnScreen = e.isOnScreen;
    return info;
}

QVariantList DesktopWindowService::collectWindowInfos()
{
    const auto list = server_->windowList();
    if (!list)
        return {};
    QVariantList infos;
    for (const auto& window : *list)
        if (const auto info = windowInfoFromEntry(window))
            infos.append(info->toVariantMap());
    shareableWindowInfos = infos;
    return infos;
}

bool DesktopWindowService::shouldSnapshotWindowInfo(const QVariantMap& info)
{
    if (info.isEmpty())
        return false;
    return integerOf(info, QStringLiteral("layer"), -1) == 0 && info.value(QStringLiteral("alpha")).toDouble() > 0.01 &&
           integerOf(info, QStringLiteral("sharing")) == 1 && frameOf(info).height() >= 200 &&
           !textOf(info, QStringLiteral("title")).isEmpty();
}

QVariantList DesktopWindowService::screenSnapshots()
{
    QVariantList snapshots;
    const auto content = server_->shareableContent(nullptr);
    if (!content)
        return snapshots;
    int position = 0;
    for (const ShareableDisplay& display : content->displays) {
        ++position;
        const QImage image = server_->displayImage(display);
        if (image.isNull())
            continue;
        snapshots.append(QVariantMap{
            {QStringLiteral("winName"), QString::number(position)},
            {QStringLiteral("winID"), std::int32_t(display.displayID)},
            {QStringLiteral("winSnapshot"), image},
            {kWinFrame, WindowGeometry::rectString(QRectF(3, 3, image.width() - 6, image.height() - 6))}});
    }
    return snapshots;
}

QVariantList DesktopWindowService::windowSnapshots()
{
    const QVariantList infos = collectWindowInfos();
    imgWinIDList.clear();
    noimgWinIDList.clear();
    QVariantList snapshots;
    for (const QVariant& value : infos) {
        QVariantMap info = value.toMap();
        if (!shouldSnapshotWindowInfo(info))
            continue;
        const auto id = std::int32_t(integerOf(info, QStringLiteral("winID")));
        const QImage image = server_->windowImage(std::uint32_t(id));
        if (image.isNull()) {
            noimgWinIDList.append(id);
            continue;
        }
        info.insert(QStringLiteral("winSnapshot"), image);
        imgWinIDList.append(id);
        snapshots.append(info);
    }
    shareableWindows = snapshots;
    return snapshots;
}

QVariantMap DesktopWindowService::windowInfoWithWinID(std::int64_t winID)
{
    if (winID < 1)
        return {};
    for (const QVariant& value : collectWindowInfos()) {
        const QVariantMap info = value.toMap();
        if (integerOf(info, QStringLiteral("winID")) == winID)
            return info;
    }
    return {};
}

QImage DesktopWindowService::windowImage(std::int32_t winID)
{
    if (winID < 1)
        return {};
    return server_->windowImage(std::uint32_t(winID));
}

void DesktopWindowService::logObservedStateMessage(const QString& message, const QString& key, std::int64_t sourceID)
{
    auto [it, added] = observedLogKeys.try_emplace(sourceID, key);
    if (!added) {
        if (it->second == key)
            return;
        it->second = key;
    }
    logInfo(QStringLiteral("😁😁😁-----DesktopService ") + message);
}

QVariantMap DesktopWindowService::getWinFrame(std::int32_t winID)
{
    QVariantMap result{{QStringLiteral("rect"), QRectF()}, {QStringLiteral("isOnScreen"), false}};
    const auto list = server_->windowList();
    if (!list)
        return result;
    for (const auto& window : *list) {
        const WindowListEntry& e = window.entry;
        if (e.windowID != winID)
            continue;
        if (e.frame.height() > 0 && e.frame.height() < 60)
            continue;
        return {{QStringLiteral("rect"), e.frame}, {QStringLiteral("isOnScreen"), e.isOnScreen}};
    }
    return result;
}

void DesktopWindowService::clearFullscreenDic() { fullShareDic = QVariantMap(); }

bool DesktopWindowService::isFullscreenLike(const QRectF& frame)
{
    return WindowGeometry::frameMatchesAnyScreen(server_->screens(), frame);
}

QVariantMap DesktopWindowService::replacementWindow(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                                    const QString& title, bool allowLooseSpecialMatch,
                                                    bool preferFullscreen)
{
    struct Candidate {
        QVariantMap info;
        bool fullscreen;
        bool onScreen;
        double area;
    };
    std::vector<Candidate> candidates;
    for (const QVariant& value : collectWindowInfos()) {
        const QVariantMap info = value.toMap();
        const std::int64_t id = integerOf(info, QStringLiteral("winID"));
        if (id < 1 || id == winID || !matchesFamily(info, pid, ownerName, title, allowLooseSpecialMatch))
            continue;
        const QRectF frame = frameOf(info);
        const bool fullscreen = isFullscreenLike(frame);
        if (preferFullscreen && !fullscreen)
            continue;
        candidates.push_back({info, fullscreen, flagOf(info, QStringLiteral("isOnScreen")),
                              frame.width() * frame.height()});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.fullscreen != b.fullscreen)
            return a.fullscreen;
        if (a.onScreen != b.onScreen)
            return a.onScreen;
        return a.area > b.area;
    });
    fullShareDic = candidates.empty() ? QVariantMap() : candidates.front().info;
    return fullShareDic;
}

bool DesktopWindowService::hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                                           bool allowLooseSpecialMatch)
{
    if (pid < 1)
        return false;
    for (const QVariant& value : collectWindowInfos())
        if (matchesFamily(value.toMap(), pid, ownerName, title, allowLooseSpecialMatch))
            return true;
    return false;
}

QVariantMap DesktopWindowService::observedWindowState(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                                      const QString& title)
{
    const QVariantMap source = windowInfoWithWinID(winID);
    const QString owner = ownerName.isEmpty() ? textOf(source, QStringLiteral("winName")) : ownerName;
    const QString shownTitle = title.isEmpty() ? textOf(source, QStringLiteral("title")) : title;
    const bool special = isSpecialPresentationOwnerName(owner);
    const QVariantMap replacement =
        pid < 1 ? QVariantMap() : replacementWindow(winID, pid, owner, shownTitle, true, special);
    const bool sourceOn = flagOf(source, QStringLiteral("isOnScreen"));
    const bool replacementOn = flagOf(replacement, QStringLiteral("isOnScreen"));

    const bool replacementShows = !replacement.isEmpty() && replacementOn && (source.isEmpty() || !sourceOn);
    const QVariantMap active = replacementShows ? replacement : source;
    QRectF rect;
    bool isOnScreen = false;
    std::int64_t activeID = winID;
    if (active.isEmpty()) {
        const QVariantMap frame = getWinFrame(winID);
        rect = frame.value(QStringLiteral("rect")).toRectF();
        isOnScreen = frame.value(QStringLiteral("isOnScreen")).toBool();
    } else {
        rect = frameOf(active);
        isOnScreen = flagOf(active, QStringLiteral("isOnScreen"));
        activeID = integerOf(active, QStringLiteral("winID"));
    }
    const bool isFullscreen = isFullscreenLike(rect);
    const std::int64_t replacementID = replacement.isEmpty() ? -1 : integerOf(replacement, QStringLiteral("winID"));
    const bool usable = !replacement.isEmpty() && replacementID != winID && replacementOn;
    QString mode;
    if (active.isEmpty())
        mode = QStringLiteral("missing");
    else if (!sourceOn && !usable)
        mode = QStringLiteral("source_hidden");
    else if (activeID != winID && usable)
        mode = isFullscreen ? QStringLiteral("replacement_fullscreen") : QStringLiteral("replacement_normal");
    else
        mode = isFullscreen ? QStringLiteral("source_fullscreen") : QStringLiteral("source_normal");
    return {{QStringLiteral("rect"), rect},
            {QStringLiteral("isOnScreen"), isOnScreen},
            {QStringLiteral("isFullscreen"), isFullscreen},
            {QStringLiteral("activeWindowID"), qint64(activeID)},
            {QStringLiteral("replacement"), replacement},
            {QStringLiteral("sourceInfo"), source},
            {QStringLiteral("sourceWindowID"), qint64(winID)},
            {QStringLiteral("sourceIsOnScreen"), sourceOn},
            {QStringLiteral("sourceIsFullscreen"), !source.isEmpty() && isFullscreenLike(frameOf(source))},
            {QStringLiteral("replacementWindowID"), qint64(replacementID)},
            {QStringLiteral("replacementIsOnScreen"), replacementOn},
            {QStringLiteral("replacementIsFullscreen"), !replacement.isEmpty() && isFullscreenLike(frameOf(replacement))},
            {QStringLiteral("isSpecialApp"), special},
            {QStringLiteral("mode"), mode}};
}
