#pragma once

// The statistics window: one row per media stream with 21 columns. Its
// owner (the meeting page, the direct-call window, the share bar) hands it
// the latest rows each statistics tick and calls updateTableHeight().

#include "media/MediaInfo.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTableWidget;

class MediaInfoController : public QWidget {
    Q_OBJECT
public:
    explicit MediaInfoController(QWidget* parent = nullptr);

    // Column identifiers in column order; each is its header's localisation key.
    static const QStringList& titles();
    static int columnWidth(int column);
    // The text of one cell; `ownNumber` replaces a "local…" number.
    static QString cellText(const MediaInfo& info, int column, const QString& ownNumber);
    // A double in its shortest exact form, always with a fraction ("12.0", "0.5").
    static QString doubleText(double value);
    // min(n × 30 + 48, availableHeight − 450) + 2; the current height for no rows.
    static int tableHeightFor(int rows, std::optional<int> availableHeight, int currentHeight);

    std::vector<MediaInfo> mediaInfos;
    // Resizes the table for the rows and reloads it (an empty list shows no rows).
    void updateTableHeight();

    QTableWidget* mediaTableView = nullptr;
    int tableHeight() const { return tableHeight_; }
    // Where the available height comes from (tests); the primary screen when unset.
    std::function<std::optional<int>()> availableHeight;

private:
    void applyTitles();
    int tableHeight_ = 0;
};

// One owner's statistics window: toggled open (new) and closed (dropped).
class MediaInfoOwner {
public:
    MediaInfoOwner();
    ~MediaInfoOwner();

    bool isShowMediaInfo() const { return isShow_; }
    // Shown: hides and drops the window; else makes a new one on the screen
    // `available` (the available geometry) and shows it.
    void toggle(const std::optional<QRect>& available);
    void close();
    // Rows for an open window.
    void update(const std::vector<MediaInfo>& infos);
    MediaInfoController* controller() const { return mediaVC_; }

private:
    bool isShow_ = false;
    QPointer<MediaInfoController> mediaVC_;
};
