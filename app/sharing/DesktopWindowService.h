#pragma once

// The desktop window service over the window server's list: window-info
// dictionaries of the windows a user may share, thumbnails of screens and
// windows for the picker, where one window is, and the bookkeeping of the
// last replacement found for a shared window. Main thread; every query reads
// the window server afresh.

#include "sharing/DesktopService.h"
#include "sharing/ObservedWindowState.h"

#include "runtime/Clock.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class WindowServer;
struct WindowServerWindow;

// One offered window; toVariantMap() gives its window-info dictionary:
// "title", "winName", "winID", "pid", "winFrame" ("{{x, y}, {w, h}}"),
// "layer", "alpha", "sharing", "isOnScreen".
struct WindowInfo {
    QString title;
    QString winName;
    std::int32_t winID = 0;
    std::int32_t pid = 0;
    QRectF winFrame;
    std::int32_t layer = 0;
    double alpha = 1.0;
    std::int32_t sharing = 1;
    bool isOnScreen = false;

    QVariantMap toVariantMap() const;
};

class DesktopWindowService final : public DesktopService {
public:
    // `ownPid`: this process, whose windows are never offered.
    DesktopWindowService(std::shared_ptr<WindowServer> server, std::int32_t ownPid);
    ~DesktopWindowService() override;
    DesktopWindowService(const DesktopWindowService&) = delete;
    DesktopWindowService& operator=(const DesktopWindowService&) = delete;

    // --- What the last queries found ---
    // Windows whose thumbnail the last windowSnapshots() took, or could not take.
    QList<std::int32_t> imgWinIDList;
    QList<std::int32_t> noimgWinIDList;
    // The last windowSnapshots() and the last readable collectWindowInfos().
    QVariantList shareableWindows;
    QVariantList shareableWindowInfos;
    // The last replacement found for a shared window; empty when none.
    QVariantMap fullShareDic;
    // Source window -> the key of its last observation line.
    std::map<std::int64_t, QString> observedLogKeys;
    // Source window -> the state last handed out as settled, and a changed
    // state waiting to settle (first seen when, seen on how many polls in a row).
    struct PendingObservation {
        ObservedWindowState state;
        rt::SteadyTime since;
        int count = 0;
    };
    std::map<std::int64_t, ObservedWindowState> observedCommittedStates;
    std::map<std::int64_t, PendingObservation> observedPendingStates;

    // "window server", "zuvanor" or "zuvanortouch", in any letter case.
    static bool isIgnoredOwnerName(const QString& ownerName);
    // The window as offered: none for an id below 1, no owner, this process,
    // an ignored owner, or a frame under 100 × 60.
    std::optional<WindowInfo> windowInfoFromEntry(const WindowServerWindow& window) const;
    // Every offered window, front to back; empty when the list cannot be read
    // (shareableWindowInfos then keeps its value).
    QVariantList collectWindowInfos();
    // Worth a thumbnail: layer 0, alpha above 0.01, sharing 1, at least 200
    // high and a title.
    static bool shouldSnapshotWindowInfo(const QVariantMap& info);
    // One dictionary per display whose picture could be taken: "winName" its
    // 1-based position in the display list, "winID", "winSnapshot" and
    // "winFrame" (the picture inset by 3 on every side).
    QVariantList screenSnapshots();
    // The window-info dictionaries of the windows worth a thumbnail, each
    // with its "winSnapshot"; a window without a picture is left out and
    // noted in noimgWinIDList.
    QVariantList windowSnapshots();
    // The offered window of that id; empty when there is none (an id below 1
    // reads nothing).
    QVariantMap windowInfoWithWinID(std::int64_t winID);
    // The window alone at one pixel per point; null when it has no picture.
    QImage windowImage(std::int32_t winID);
    // Logs the message unless the key is the last one logged for the source.
    void logObservedStateMessage(const QString& message, const QString& key, std::int64_t sourceID);

    // --- The shared window's observed state ---
    // Owners whose windows present: "chrome", "wps", "keynote" or
    // "powerpoint" in the lower-cased name.
    static bool isSpecialPresentationOwnerName(const QString& ownerName);
    // Within 4 on the origin and 8 on the size of some screen, or nearly all
    // of some screen.
    bool isFullscreenLikeRect(const QRectF& rect);
    // The window belongs with a shared window of that process, owner and
    // title; `loose` also admits presentation applications' windows.
    static bool windowInfoMatchesFamily(const QVariantMap& info, std::int32_t pid, const QString& ownerName,
                                        const QString& title, bool loose);
    // A presentation application's full-screen window on screen shows the
    // content in place of the source; over a full-screen source on screen
    // only when more than 8 % larger.
    bool shouldPromoteReplacement(const QVariantMap& sourceInfo, const QVariantMap& replacement, bool isSpecialApp);
    // The state of this poll, not settled.
    ObservedWindowState currentObservedState(std::int64_t winID, std::int32_t pid, const QString& ownerName,
                                             const QString& title);
    // The settled state: a changed situation counts once seen on 3 polls in
    // a row and 0.45 s after the first; until then the settled one stays.
    ObservedWindowState stabilizedObservedState(const ObservedWindowState& state, std::int64_t sourceID);
    ObservedWindowState observedState(std::int64_t winID, std::int32_t pid, const QString& ownerName,
                                      const QString& title);
    void clearObservedPendingState(std::int64_t sourceID);
    // 0 shown (or shown through a replacement), 1 hidden, 3 unknown; -1 gives 0.
    unsigned getWinStatusWithWinID(std::int64_t winID);

    // --- DesktopService ---
    // Forgets the settled and pending states and the last log line of a
    // source (window ids come back for new windows).
    void clearObservedState(std::int64_t sourceID) override;
    // {"rect", "isOnScreen"} of the first listed window of that id that is not
    // between 0 and 60 high; the zero rectangle and false otherwise.
    QVariantMap getWinFrame(std::int32_t winID) override;
    void clearFullscreenDic() override;
    // The shared window's own state, or its replacement's when the source is
    // gone or hidden and a replacement shows: "rect", "isOnScreen",
    // "isFullscreen", "activeWindowID", "replacement", "sourceInfo",
    // "sourceWindowID", "sourceIsOnScreen", "sourceIsFullscreen",
    // "replacementWindowID", "replacementIsOnScreen", "replacementIsFullscreen",
    // "isSpecialApp", "mode", "debugKey" and "debugSummary", settled over
    // polls as observedState() gives it.
    QVariantMap observedWindowState(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                    const QString& title) override;
    // The best other window of the family (full screen, then on screen, then
    // larger first); also kept in fullShareDic.
    QVariantMap replacementWindow(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                  const QString& title, bool allowLooseSpecialMatch, bool preferFullscreen) override;
    bool hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                         bool allowLooseSpecialMatch) override;

private:
    void logObservation(const QString& step, const ObservedWindowState& state, const QString& key,
                        const QString& extra = QString());

    const std::shared_ptr<WindowServer> server_;
    const std::int32_t ownPid_;
};
