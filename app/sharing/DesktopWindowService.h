#pragma once

// The desktop window service over the window server's list: window-info
// dictionaries of the windows a user may share, thumbnails of screens and
// windows for the picker, where one window is, and the bookkeeping of the
// last replacement found for a shared window. Main thread; every query reads
// the window server afresh.

#include "sharing/DesktopService.h"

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

    // --- DesktopService ---
    // {"rect", "isOnScreen"} of the first listed window of that id that is not
    // between 0 and 60 high; the zero rectangle and false otherwise.
    QVariantMap getWinFrame(std::int32_t winID) override;
    void clearFullscreenDic() override;
    // The shared window's own state, or its replacement's when the source is
    // gone or hidden and a replacement shows: "rect", "isOnScreen",
    // "isFullscreen", "activeWindowID", "replacement", "sourceInfo",
    // "sourceWindowID", "sourceIsOnScreen", "sourceIsFullscreen",
    // "replacementWindowID", "replacementIsOnScreen", "replacementIsFullscreen",
    // "isSpecialApp" and "mode". Not settled over several polls.
    QVariantMap observedWindowState(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                    const QString& title) override;
    // The best other window of the family (full screen, then on screen, then
    // larger first); also kept in fullShareDic.
    QVariantMap replacementWindow(std::int32_t winID, std::int32_t pid, const QString& ownerName,
                                  const QString& title, bool allowLooseSpecialMatch, bool preferFullscreen) override;
    bool hasWindowFamily(std::int32_t pid, const QString& ownerName, const QString& title,
                         bool allowLooseSpecialMatch) override;

private:
    bool isFullscreenLike(const QRectF& frame);

    const std::shared_ptr<WindowServer> server_;
    const std::int32_t ownPid_;
};
