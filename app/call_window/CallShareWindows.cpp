/*
 * Shows or hides the ring around a shared window according to a level, and lists the call's
 * streams in a table. The statistics window works in two steps: setMediaInfos only stores the
 * rows, and updateTableHeight then fills the table from them and fits its height to the window.
 */
#include "call_window/CallShareWindows.h"

#include "l10n/Localizer.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

// Derived trackers' destructors call this one, so it needs a definition although the other members
// are pure virtual.
SharedWindowTracker::~SharedWindowTracker() = default;

namespace {

QString shareBarText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

// --- border ----------------------------------------------------------------------

ShareBorderWindow::ShareBorderWindow()
{
    setObjectName(QStringLiteral("ShareBorderWindow"));
    setWindowTitle(QStringLiteral("ZuvanorTouch share border"));
}

ShareBorderWindow::~ShareBorderWindow() = default;

void ShareBorderWindow::setLevel(int level)
{
    // Stored before the early return, so level() also reports a negative value while the ring is
    // hidden. Level 0 still shows a hidden ring; it just doesn't raise it.
    level_ = level;
    if (level < 0) {
        hide();
        return;
    }
    if (!isVisible())
        show();
    if (level > 0)
        raise();
}

// --- statistics ------------------------------------------------------------------

CallStatsWindow::CallStatsWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("MediaInfoWinController"));
    // Closing the window deletes it, so a plain pointer kept elsewhere dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("CallStatsWindow{background:#181B29;} QTableWidget{background:#181B29;color:#FFFFFF;"
                                 "gridline-color:#2C2F3E;border:none;font-size:12px;} QHeaderView::section{"
                                 "background:#22263A;color:#B0B3C0;border:none;padding:4px;}"));
    // A QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    table = new QTableWidget(0, 7, this);
    // The order of these seven labels must match the order of the cells built in
    // updateTableHeight.
    table->setHorizontalHeaderLabels({shareBarText("stats_name"), shareBarText("stats_number"),
                                      shareBarText("stats_type"), shareBarText("stats_bitrate"),
                                      shareBarText("stats_loss"), shareBarText("stats_resolution"),
                                      shareBarText("stats_rtt")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    column->addWidget(table);
    column->addStretch();
}

CallStatsWindow::~CallStatsWindow() = default;

void CallStatsWindow::setMediaInfos(const std::vector<MediaInfo>& rows) { rows_ = rows; }

void CallStatsWindow::updateTableHeight()
{
    table->setRowCount(int(rows_.size()));
    for (int i = 0; i < int(rows_.size()); ++i) {
        const MediaInfo& m = rows_[std::size_t(i)];
        const QString typeKey = MediaInfo::typeLabelKey(m.type);
        // A type without a label key is shown as its raw text.
        const QStringList cells{m.nickName,
                                m.number,
                                typeKey.isEmpty() ? m.type : l10n::text(typeKey),
                                m.bps,
                                m.packetLossRate,
                                m.resolution,
                                QString::number(m.roundTripTime, 'f', 1)};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    // The 28 per row must equal the row height set below. With a 30 high header, 20 rows need 30 +
    // 2 + 560 = 592; in a 400 high window the limit is 400 - 24 = 376 (the layout's two 12
    // margins), so the table scrolls.
    const int rowsHeight = table->horizontalHeader()->height() + 2 + 28 * int(rows_.size());
    for (int i = 0; i < table->rowCount(); ++i)
        table->setRowHeight(i, 28);
    table->setFixedHeight(std::min(rowsHeight, std::max(60, height() - 24)));
}
