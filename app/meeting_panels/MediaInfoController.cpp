/*
 * Shows media statistics in a table, one row per record, in a window that MediaInfoOwner opens and
 * closes. The owner's update copies the records into the window and calls updateTableHeight, which
 * sizes the table and rebuilds the cells through cellText. Headers, column widths and cell values
 * are tied together only by the position of an id in titles().
 */
#include "meeting_panels/MediaInfoController.h"

#include "core/Settings.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

MediaInfoController::MediaInfoController(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    mediaTableView = new QTableWidget(this);
    // Needed before applyTitles, which sets labels and widths for the columns that exist.
    mediaTableView->setColumnCount(int(titles().size()));
    mediaTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mediaTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mediaTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A value stays on one line: its column widens to it.
    mediaTableView->setWordWrap(false);
    mediaTableView->verticalHeader()->hide();
    // Row height must stay 30 and fixed, since tableHeightFor multiplies the rows by it.
    mediaTableView->verticalHeader()->setDefaultSectionSize(30);
    mediaTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    mediaTableView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    mediaTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    applyTitles();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mediaTableView, 0, Qt::AlignTop);
    // The height of a table without rows; it stays until the first record arrives.
    tableHeight_ = 48 + 2;
    mediaTableView->setFixedHeight(tableHeight_);
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [this] { applyTitles(); });
}

const QStringList& MediaInfoController::titles()
{
    // Each id is also its header's localization key, and its position is the case number in
    // cellText. Moving or adding one means changing the cases there too.
    static const QStringList list{
        "nickName",         "number",          "type",           "bps",
        "packetLossRate",   "resolution",      "framesEncoded",  "framesSent",
        "framesRecv",       "framesDecode",    "jitterDelay",    "codeName",
        "rtt",              "linkType",        "maxSendDelayMs", "maxEncodeTimeMs",
        "maxDecodeTimeMs",  "maxRenderTimeMs", "targetTotalBitrateBps", "targetMediaBitrateBps",
        "rrOrXrRoundTripTimeMs"};
    return list;
}

int MediaInfoController::columnWidth(int column)
{
    // A column out of range gives an empty id and so the default width.
    const QString& id = titles().value(column);
    if (id == QLatin1String("nickName") || id == QLatin1String("number"))
        return 120;
    if (id == QLatin1String("resolution"))
        return 80;
    return 60;
}

QString MediaInfoController::doubleText(double value)
{
    // Kept out of the search below: NaN never equals itself, and ".0" would be added to "nan" or
    // "inf".
    if (!std::isfinite(value))
        return QString::number(value);
    // Seventeen significant digits are enough to read a double back exactly. The loop tries fewer
    // first: 12.5 matches at three digits.
    QString text = QString::number(value, 'g', 17);
    // Shortest form that reads back exactly.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    // Marks a whole number as a double: 3 becomes "3.0". Text with a point or an exponent is left
    // alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString MediaInfoController::cellText(const MediaInfo& m, int column, const QString& ownNumber)
{
    const auto n = [](std::int64_t v) { return QString::number(v); };
    switch (column) {
    case 0: return m.nickName;
    // A number starting with "local", in upper or lower case, stands for the user and is shown as
    // the own number.
    case 1: return m.number.toLower().startsWith(QLatin1String("local")) ? ownNumber : m.number;
    case 2: {
        const QString key = MediaInfo::typeLabelKey(m.type);
        // A type without a label key leaves the cell empty.
        return key.isEmpty() ? QString() : l10n::text(key);
    }
    case 3: return m.bps;
    case 4: return m.packetLossRate;
    case 5: return m.resolution;
    case 6: return n(m.framesEncoded);
    case 7: return n(m.framesSent);
    case 8: return n(m.framesRecv);
    case 9: return n(m.framesDecode);
    case 10: return n(m.jitterBufferCurrentDelayMs);
    case 11: return m.codeName;
    case 12: return doubleText(m.roundTripTime);
    case 13: return m.linkType;
    case 14: return doubleText(m.maxSendDelayMs);
    case 15: return doubleText(m.maxEncodeTimeMs);
    case 16: return n(m.maxDecodeTimeMs);
    case 17: return n(m.maxRenderTimeMs);
    case 18: return n(m.targetTotalBitrateBps);
    case 19: return n(m.targetMediaBitrateBps);
    case 20: return n(m.rrOrXrRoundTripTimeMs);
    default: return QString();
    }
}

int MediaInfoController::tableHeightFor(int rows, std::optional<int> availableHeight, int currentHeight)
{
    // An emptied list keeps the last height, so the table does not collapse.
    if (rows <= 0)
        return currentHeight;
    // Five rows give 5 * 30 + 48 + 2 = 200. With 900 available, twenty rows would need 648 but are
    // held at 900 - 450, giving 452; the rest is reached by scrolling.
    int wanted = rows * 30 + 48;
    if (availableHeight)
        wanted = std::min(wanted, *availableHeight - 450);
    return wanted + 2;
}

void MediaInfoController::applyTitles()
{
    QStringList headers;
    for (const QString& id : titles())
        headers << l10n::text(id);
    mediaTableView->setHorizontalHeaderLabels(headers);
    // A column is as wide as its title needs where that is more than its width.
    const QFontMetrics metrics(mediaTableView->horizontalHeader()->font());
    // Widths are set anew here, so a language change drops any widening until the next
    // updateTableHeight fits the values again.
    for (int c = 0; c < mediaTableView->columnCount(); ++c)
        mediaTableView->setColumnWidth(c, std::max(columnWidth(c), metrics.horizontalAdvance(headers.value(c)) + 16));
}

void MediaInfoController::updateTableHeight()
{
    // The availableHeight callback goes before the primary screen; with neither, the height has no
    // upper limit.
    std::optional<int> avail;
    if (availableHeight)
        avail = availableHeight();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        avail = screen->availableGeometry().height();
    tableHeight_ = tableHeightFor(int(mediaInfos.size()), avail, tableHeight_);
    mediaTableView->setFixedHeight(tableHeight_);
    // Reloaded every time: an empty list shows no rows (no cell outlives its record).
    const QString own = Settings::ownNumber().value_or(QString());
    mediaTableView->setRowCount(int(mediaInfos.size()));
    const QFontMetrics metrics(mediaTableView->font());
    for (int c = 0; c < mediaTableView->columnCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < int(mediaInfos.size()); ++r) {
            auto* item = new QTableWidgetItem(cellText(mediaInfos[std::size_t(r)], c, own));
            item->setTextAlignment(Qt::AlignCenter);
            widest = std::max(widest, metrics.horizontalAdvance(item->text()));
            // The table takes ownership of the item and deletes the one it replaces.
            mediaTableView->setItem(r, c, item);
        }
        // Wider only: a column the user or an earlier value widened stays.
        if (widest + 16 > mediaTableView->columnWidth(c))
            mediaTableView->setColumnWidth(c, widest + 16);
    }
}

MediaInfoOwner::MediaInfoOwner() = default;

MediaInfoOwner::~MediaInfoOwner()
{
    // The window has no parent that would delete it, so the owner has to close it.
    close();
}

void MediaInfoOwner::toggle(const std::optional<QRect>& available)
{
    // A window closed by its own close box counts as hidden.
    if (isShow_ && mediaVC_) {
        close();
        return;
    }
    // Also reached after the close box was used, when isShow_ is still true but the window is
    // gone; a new one is then built.
    isShow_ = true;
    if (!mediaVC_) {
        auto* window = new MediaInfoController;
        // Closing is what frees the window, as it has no parent.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
        if (available) {
            const int height = available->height() - 400;
            // Centred across, with 200 left above and below: an area of 1920 by 1080 at the origin
            // gives x 480, y 200 and a height of 680.
            window->setGeometry(available->x() + (available->width() - 960) / 2, available->y() + 200, 960, height);
            window->setMinimumSize(960, height);
        }
        mediaVC_ = window;
    }
    mediaVC_->show();
}

void MediaInfoOwner::close()
{
    isShow_ = false;
    if (mediaVC_) {
        // The member is cleared before the close because the deletion may come later; a toggle in
        // between then builds a new window instead of showing the closing one.
        MediaInfoController* window = mediaVC_;
        mediaVC_.clear();
        window->close();
    }
}

void MediaInfoOwner::update(const std::vector<MediaInfo>& infos)
{
    // Records that arrive without a window are dropped, so a newly opened one has no rows until
    // the next update.
    if (!mediaVC_)
        return;
    mediaVC_->mediaInfos = infos;
    mediaVC_->updateTableHeight();
}
