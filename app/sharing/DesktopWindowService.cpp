/*
 * Turns the window server's list into filtered dictionaries and decides from them which window a
 * share should follow. observedState is the main path: currentObservedState looks up the source
 * window, looks for a replacement of the same application and picks the active one of the two,
 * then stabilizedObservedState holds back a change until it has lasted. Committed states, pending
 * states and log keys are kept per source id, and clearObservedState drops all three. The lookups
 * read the server's list anew, so two calls in a row may see different desktops. fullShareDic
 * holds the latest replacement found.
 */
#include "sharing/DesktopWindowService.h"

#include "capture/WindowGeometry.h"
#include "capture/WindowServer.h"
#include "capture/X11WindowServer.h"
#include "core/Log.h"

#include <QDateTime>

#include <unistd.h>

namespace {

const QString kWinFrame = QStringLiteral("winFrame");

// A missing, non-text or unparsable "winFrame" gives a null rectangle, whose zero size then fails
// the height and area tests.
QRectF frameOf(const QVariantMap& info)
{
    const QVariant text = info.value(kWinFrame);
    if (text.typeId() != QMetaType::QString)
        return {};
    return WindowGeometry::rectFromString(text.toString()).value_or(QRectF());
}

// The fallback lets a caller pick a value that cannot match: a missing "layer" read as 0 would
// pass for a normal window, so callers that care pass -1.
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
    // The instance is never deleted, so it outlives static destruction at exit. The process id is
    // passed in so that the application's own windows can be left out of the lists.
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

// Gives nothing for windows that should not be offered or followed: the process's own, those
// without an owner name or with an ignored one, and those under 100 x 60. A 100 x 60 window
// passes, a 99 x 500 one does not. Code that must also find such windows reads the server's list
// directly, as getWinFrame does.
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

// When the server gives no list the result is empty, but shareableWindowInfos keeps the entries of
// the last successful read.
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

// Stricter than windowInfoFromEntry: a window of 300 x 150 is listed but gets no snapshot, since
// 200 is the least height here. It also needs layer 0, some opacity and a title.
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
        // Counted before the image check, so a display keeps its number when an earlier one fails:
        // if the first gives no image, the second is still named "2".
        ++position;
        const QImage image = server_->displayImage(display);
        if (image.isNull())
            continue;
        // The frame is relative to the image, not to the desktop, and lies 3 pixels inside each
        // edge: a 1920 x 1080 image gives (3, 3, 1914, 1074).
        snapshots.append(QVariantMap{
            {QStringLiteral("winName"), QString::number(position)},
            {QStringLiteral("winID"), std::int32_t(display.displayID)},
            {QStringLiteral("winSnapshot"), image},
            {kWinFrame, WindowGeometry::rectString(QRectF(3, 3, image.width() - 6, image.height() - 6))}});
    }
    return snapshots;
}

// Both id lists start anew on each call, and a window that qualifies ends up in one of them,
// depending on whether the server gave an image. Only those with an image are returned and kept in
// shareableWindows.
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

// Searches a freshly collected list, so an empty result means either that the window is gone or
// that windowInfoFromEntry filters it out. Callers that need to tell the two apart look in the
// server's list afterwards.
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

// Logs only when the key differs from the last one logged for this source, which keeps repeated
// observation from filling the log. The keys A, A, B, A give three lines.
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
        // A strip lower than 60 is passed over and the search goes on, in case the id is listed
        // again; a height of 0 is still accepted. With no better entry the caller gets the zero
        // rectangle and false.
        if (e.frame.height() > 0 && e.frame.height() < 60)
            continue;
        return {{QStringLiteral("rect"), e.frame}, {QStringLiteral("isOnScreen"), e.isOnScreen}};
    }
    return result;
}

void DesktopWindowService::clearFullscreenDic() { fullShareDic = QVariantMap(); }

bool DesktopWindowService::isSpecialPresentationOwnerName(const QString& ownerName)
{
    const QString name = ownerName.toLower();
    for (const char* key : {"chrome", "wps", "keynote", "powerpoint"})
        if (name.contains(QLatin1String(key)))
            return true;
    return false;
}

bool DesktopWindowService::isFullscreenLikeRect(const QRectF& rect)
{
    const auto screens = server_->screens();
    return WindowGeometry::frameMatchesAnyScreen(screens, rect) ||
           WindowGeometry::frameNearlyFillsAnyScreen(screens, rect);
}

// Decides whether a window belongs to the same application and document. The process id must match
// in every case. With a matching or unspecified owner, an empty title on either side passes, and
// so does one title containing the other: "Deck" matches "Deck - Slide Show". `loose` additionally
// lets the presentation applications through when the titles differ, or when the owner differs and
// no title was asked for.
bool DesktopWindowService::windowInfoMatchesFamily(const QVariantMap& info, std::int32_t pid,
                                                   const QString& ownerName, const QString& title, bool loose)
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

// Collects the family's other windows and returns the best one. The result also replaces
// fullShareDic, even when it is empty, so a failed search wipes the earlier pick.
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
        if (id < 1 || id == winID || !windowInfoMatchesFamily(info, pid, ownerName, title, allowLooseSpecialMatch))
            continue;
        const QRectF frame = frameOf(info);
        const bool fullscreen = isFullscreenLikeRect(frame);
        if (preferFullscreen && !fullscreen)
            continue;
        candidates.push_back({info, fullscreen, flagOf(info, QStringLiteral("isOnScreen")),
                              frame.width() * frame.height()});
    }
    // Fullscreen counts before visibility, and visibility before area, so an off-screen fullscreen
    // window is put ahead of a visible normal one; callers check isOnScreen themselves. The stable
    // sort leaves equal candidates in the server's order.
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

// Unlike replacementWindow this has no window id to exclude, so the shared window itself counts as
// family while it is listed.
bool DesktopWindowService::hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                                           bool allowLooseSpecialMatch)
{
    if (pid < 1)
        return false;
    for (const QVariant& value : collectWindowInfos())
        if (windowInfoMatchesFamily(value.toMap(), pid, ownerName, title, allowLooseSpecialMatch))
            return true;
    return false;
}

// Decides whether a replacement takes over although the source is still visible, which is
// considered for presentation applications only. The replacement must be on screen and fullscreen.
// If the source is visibly fullscreen too, the replacement must also have more than 1.08 times its
// area: against 1920 x 1080 (2073600) that is more than 2239488, so 2560 x 1440 wins and a second
// window of equal size does not cause a switch.
bool DesktopWindowService::shouldPromoteReplacement(const QVariantMap& sourceInfo, const QVariantMap& replacement,
                                                    bool isSpecialApp)
{
    if (!isSpecialApp || sourceInfo.isEmpty() || replacement.isEmpty())
        return false;
    const QRectF replacementFrame = frameOf(replacement);
    const bool shows = flagOf(replacement, QStringLiteral("isOnScreen")) && isFullscreenLikeRect(replacementFrame);
    const QRectF sourceFrame = frameOf(sourceInfo);
    if (flagOf(sourceInfo, QStringLiteral("isOnScreen")) && isFullscreenLikeRect(sourceFrame))
        return shows && replacementFrame.width() * replacementFrame.height() >
                            1.08 * sourceFrame.width() * sourceFrame.height();
    return shows;
}

// Takes one reading without any memory of earlier ones; stabilizedObservedState adds that. An
// empty owner or title is filled in from the source window if it is listed.
ObservedWindowState DesktopWindowService::currentObservedState(std::int64_t winID, std::int32_t pid,
                                                               const QString& ownerName, const QString& title)
{
    ObservedWindowState state;
    state.sourceWindowID = winID;
    state.sourceInfo = windowInfoWithWinID(winID);
    const QVariantMap& source = state.sourceInfo;
    const QString owner = ownerName.isEmpty() ? textOf(source, QStringLiteral("winName")) : ownerName;
    const QString shownTitle = title.isEmpty() ? textOf(source, QStringLiteral("title")) : title;
    state.isSpecialApp = isSpecialPresentationOwnerName(owner);
    // Presentation applications accept only a fullscreen replacement, others any window of the
    // family. Without a valid pid there is no search, and the replacement stays empty.
    if (pid >= 1)
        state.replacement = replacementWindow(std::int32_t(winID), pid, owner, shownTitle, true, state.isSpecialApp);
    const QVariantMap& replacement = state.replacement;
    state.sourceIsOnScreen = flagOf(source, QStringLiteral("isOnScreen"));
    state.sourceIsFullscreen = !source.isEmpty() && isFullscreenLikeRect(frameOf(source));
    state.replacementIsOnScreen = flagOf(replacement, QStringLiteral("isOnScreen"));

    // The source stays active unless a visible replacement steps in for a missing or hidden
    // source, or shouldPromoteReplacement prefers it over a visible one.
    QVariantMap active = source;
    if (!replacement.isEmpty() && state.replacementIsOnScreen && (source.isEmpty() || !state.sourceIsOnScreen))
        active = replacement;
    else if (shouldPromoteReplacement(source, replacement, state.isSpecialApp))
        active = replacement;
    // Reached when the source is not in the filtered list and no replacement is visible.
    // getWinFrame reads the unfiltered list, so a window that is merely too narrow still yields
    // its real frame here, even though the mode becomes "missing".
    if (active.isEmpty()) {
        const QVariantMap frame = getWinFrame(std::int32_t(winID));
        state.rect = frame.value(QStringLiteral("rect")).toRectF();
        state.isOnScreen = frame.value(QStringLiteral("isOnScreen")).toBool();
        state.activeWindowID = winID;
    } else {
        state.rect = frameOf(active);
        state.isOnScreen = flagOf(active, QStringLiteral("isOnScreen"));
        state.activeWindowID = integerOf(active, QStringLiteral("winID"));
    }
    state.isFullscreen = isFullscreenLikeRect(state.rect);
    if (!replacement.isEmpty()) {
        state.replacementWindowID = integerOf(replacement, QStringLiteral("winID"));
        state.replacementIsFullscreen = isFullscreenLikeRect(frameOf(replacement));
    }
    // The order of the tests matters. A source that is listed but off screen is "source_hidden"
    // only without a usable replacement; with one, the active window has already changed, and the
    // mode becomes one of the two replacement modes.
    const bool usable = !replacement.isEmpty() && state.replacementWindowID != winID && state.replacementIsOnScreen;
    if (active.isEmpty())
        state.mode = QStringLiteral("missing");
    else if (!state.sourceIsOnScreen && !usable)
        state.mode = QStringLiteral("source_hidden");
    else if (state.activeWindowID != winID && usable)
        state.mode = state.isFullscreen ? QStringLiteral("replacement_fullscreen")
                                        : QStringLiteral("replacement_normal");
    else
        state.mode = state.isFullscreen ? QStringLiteral("source_fullscreen") : QStringLiteral("source_normal");
    return state;
}

void DesktopWindowService::logObservation(const QString& step, const ObservedWindowState& state, const QString& key,
                                          const QString& extra)
{
    const QString message = QStringLiteral("低版本窗口观察%1 sourceWinID:%2 mode:%3 activeWindowID:%4 sourceOnScreen:%5 rect:%6")
                                .arg(step)
                                .arg(state.sourceWindowID)
                                .arg(state.mode.isEmpty() ? QStringLiteral("unknown") : state.mode)
                                .arg(state.activeWindowID)
                                .arg(state.sourceIsOnScreen ? 1 : 0)
                                .arg(WindowGeometry::rectString(state.rect));
    logObservedStateMessage(message + extra, key, state.sourceWindowID);
}

// Returns the state to act on, which may be an older one. A state that needs no stabilization, or
// the first for this source, is committed at once. Any other change must be seen in at least three
// readings in a row and for at least 450 ms. With readings at 0, 200, 400 and 600 ms, the third is
// still held because 400 is below 450, and the fourth commits.
ObservedWindowState DesktopWindowService::stabilizedObservedState(const ObservedWindowState& state,
                                                                  std::int64_t sourceID)
{
    const QString signature = state.signature();
    const auto committed = observedCommittedStates.find(sourceID);
    if (!state.needsStabilization() || committed == observedCommittedStates.end()) {
        clearObservedPendingState(sourceID);
        observedCommittedStates[sourceID] = state;
        logObservation(QStringLiteral("直接提交"), state, QStringLiteral("commit-direct|") + signature);
        return state;
    }
    // Back at the committed signature: the pending change is dropped, so a brief flicker has to
    // start its wait again, and the stored state takes over the details of the new reading.
    if (committed->second.signature() == signature) {
        clearObservedPendingState(sourceID);
        committed->second = state;
        return state;
    }
    const rt::SteadyTime now = rt::monotonicNow();
    auto pending = observedPendingStates.find(sourceID);
    // A signature other than the one waiting restarts both the clock and the count, so readings
    // that alternate between two new states do not add up.
    if (pending == observedPendingStates.end() || pending->second.state.signature() != signature) {
        pending = observedPendingStates.insert_or_assign(sourceID, PendingObservation{state, now, 1}).first;
        logObservation(QStringLiteral("进入稳定等待"), state, QStringLiteral("pending-start|") + signature);
    } else {
        pending->second.state = state;
        ++pending->second.count;
    }
    // Count and waiting time are copied out here because clearing the pending entry below
    // invalidates the iterator, while the log line after it still needs them.
    const int count = pending->second.count;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - pending->second.since);
    const QString wait = QString::number(double(waited.count()) / 1000.0, 'f', 2);
    // Both conditions must be met: fast polling alone cannot commit early, and neither can two
    // readings far apart.
    if (count < 3 || waited < rt::Millis(450)) {
        logObservation(QStringLiteral("等待稳定中"), state,
                       QStringLiteral("pending-hold|%1|%2").arg(signature).arg(count),
                       QStringLiteral(" wait:%1 count:%2 committedActive:%3")
                           .arg(wait)
                           .arg(count)
                           .arg(committed->second.activeWindowID));
        return committed->second;
    }
    clearObservedPendingState(sourceID);
    observedCommittedStates[sourceID] = state;
    logObservation(QStringLiteral("稳定后提交"), state, QStringLiteral("pending-commit|") + signature,
                   QStringLiteral(" wait:%1 count:%2").arg(wait).arg(count));
    return state;
}

ObservedWindowState DesktopWindowService::observedState(std::int64_t winID, std::int32_t pid,
                                                        const QString& ownerName, const QString& title)
{
    return stabilizedObservedState(currentObservedState(winID, pid, ownerName, title), winID);
}

QVariantMap DesktopWindowService::observedWindowState(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                                      const QString& title)
{
    return observedState(winID, pid, ownerName, title).toVariantMap();
}

void DesktopWindowService::clearObservedPendingState(std::int64_t sourceID) { observedPendingStates.erase(sourceID); }

// Without a committed state the next observation is committed directly, and without a log key it
// is logged again even if its message is the same as before.
void DesktopWindowService::clearObservedState(std::int64_t sourceID)
{
    clearObservedPendingState(sourceID);
    observedCommittedStates.erase(sourceID);
    observedLogKeys.erase(sourceID);
}

// Returns 0 when the window is on screen or has a replacement, 1 when it exists but is off screen
// without one, and 3 when it is not found or the list cannot be read. The id -1 gives 0 without a
// lookup.
unsigned DesktopWindowService::getWinStatusWithWinID(std::int64_t winID)
{
    if (winID == -1)
        return 0;
    const QVariantMap info = windowInfoWithWinID(winID);
    if (!info.isEmpty()) {
        // The search runs before the visibility test, so fullShareDic is refreshed even when the
        // source is on screen and the result is not needed.
        const QVariantMap found =
            replacementWindow(std::int32_t(winID), std::int32_t(integerOf(info, QStringLiteral("pid"))),
                              textOf(info, QStringLiteral("winName")), textOf(info, QStringLiteral("title")), true, false);
        if (flagOf(info, QStringLiteral("isOnScreen")))
            return 0;
        return found.isEmpty() ? 1 : 0;
    }
    // No replacement is searched for here, so the earlier pick is cleared. The unfiltered list
    // then tells a window that was only filtered out, such as a very small one, from one that no
    // longer exists.
    fullShareDic = QVariantMap();
    const auto list = server_->windowList();
    if (!list)
        return 3;
    for (const auto& window : *list)
        if (window.entry.windowID == winID)
            return window.entry.isOnScreen ? 0 : 1;
    return 3;
}
