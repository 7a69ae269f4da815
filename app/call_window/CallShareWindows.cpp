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

ShareMenuProtocol::~ShareMenuProtocol() = default;
SharePickerPort::~SharePickerPort() = default;
DesktopWindowOps::~DesktopWindowOps() = default;
SharedWindowTracker::~SharedWindowTracker() = default;

namespace {

const QColor kShareBorderColor(0xFA, 0x9F, 0x00);

QPainterPath borderRing(const QSize& size)
{
    const qreal half = ShareBorderWindow::borderWidth / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(half, half), QSizeF(size) - QSizeF(2 * half, 2 * half)), 10, 10);
    return path;
}

QString shareBarText(const char* key) { return l10n::text(QString::fromLatin1(key)); }

} // namespace

// --- border ----------------------------------------------------------------------

ShareBorderWindow::ShareBorderWindow()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("ShareBorderWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("ZuvanorTouch share border"));
}

ShareBorderWindow::~ShareBorderWindow() = default;

QRect ShareBorderWindow::frameAround(const QRectF& f)
{
    return QRectF(f.x() - borderWidth, f.y() - borderWidth, f.width() + 2 * borderWidth,
                  f.height() + 2 * borderWidth)
        .toAlignedRect();
}

void ShareBorderWindow::setLevel(int level)
{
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

void ShareBorderWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kShareBorderColor, borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(borderRing(size()));
}

void ShareBorderWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void ShareBorderWindow::updateMask()
{
    if (width() <= 0 || height() <= 0)
        return;
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setPen(QPen(Qt::color1, borderWidth + 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(borderRing(size()));
    p.end();
    setMask(mask);
}

// --- bar -------------------------------------------------------------------------

CallShareBar::CallShareBar()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("ShareMenuWindowController"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(barWidth, barHeight);
    setStyleSheet(QStringLiteral(
        "CallShareBar{background:#181B29;} QLabel{color:#FFFFFF;font-size:13px;}"
        "QPushButton{color:#FFFFFF;background:#2C2F3E;border:none;border-radius:4px;padding:4px 10px;font-size:13px;}"
        "QPushButton:hover{background:#404249;} QPushButton#btnStop{background:#E5484D;}"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 8, 6);
    row->setSpacing(8);
    lblTitle = new QLabel(this);
    lblTime = new QLabel(QStringLiteral("00:00"), this);
    btnMic = new QPushButton(this);
    btnPause = new QPushButton(this);
    btnStop = new QPushButton(this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    row->addWidget(lblTitle, 1);
    row->addWidget(lblTime);
    row->addWidget(btnMic);
    row->addWidget(btnPause);
    row->addWidget(btnStop);
    connect(btnMic, &QPushButton::clicked, this, [this] {
        if (delegate)
            delegate->shareMenuMic(viewModel ? viewModel->banMic : false);
    });
    connect(btnPause, &QPushButton::clicked, this, [this] {
        const bool paused = viewModel && viewModel->isPuase;
        if (viewModel)
            viewModel->setIsPuase(!paused);
        if (delegate) {
            if (paused)
                delegate->shareMenuResume();
            else
                delegate->shareMenuPause();
        }
    });
    connect(btnStop, &QPushButton::clicked, this, [this] {
        // Stop requested, then ended, as the bar reports them.
        if (delegate)
            delegate->shareMenuWillEndShare();
        if (delegate)
            delegate->shareMenuDidEndShare();
    });
    applyShareType();
    refresh();
}

CallShareBar::~CallShareBar() = default;

void CallShareBar::applyShareType()
{
    lblTitle->setText(shareBarText(shareType.isDesktop() ? "share_bar_screen" : "share_bar_window"));
}

void CallShareBar::bindViewModel()
{
    bindings_.dispose();
    if (!viewModel)
        return;
    QPointer<CallShareBar> self(this);
    const auto follow = [&](const rx::Relay<bool>& relay) {
        relay
            .subscribe(this,
                       [self](const bool&) {
                           if (self)
                               self->refresh();
                       })
            .disposed(bindings_);
    };
    follow(viewModel->rxIsPuase);
    follow(viewModel->rxIsCloseMic);
}

void CallShareBar::hideMediaInfo() {}

void CallShareBar::refresh()
{
    const bool muted = viewModel && viewModel->banMic;
    const bool paused = viewModel && viewModel->isPuase;
    btnMic->setText(shareBarText(muted ? "open_mic1" : "close_mic"));
    btnPause->setText(shareBarText(paused ? "share_bar_resume" : "share_bar_pause"));
    btnStop->setText(shareBarText("share_bar_stop"));
}

// --- statistics ------------------------------------------------------------------

CallStatsWindow::CallStatsWindow() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("MediaInfoWinController"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("CallStatsWindow{background:#181B29;} QTableWidget{background:#181B29;color:#FFFFFF;"
                                 "gridline-color:#2C2F3E;border:none;font-size:12px;} QHeaderView::section{"
                                 "background:#22263A;color:#B0B3C0;border:none;padding:4px;}"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    table = new QTableWidget(0, 7, this);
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
    const int rowsHeight = table->horizontalHeader()->height() + 2 + 28 * int(rows_.size());
    for (int i = 0; i < table->rowCount(); ++i)
        table->setRowHeight(i, 28);
    table->setFixedHeight(std::min(rowsHeight, std::max(60, height() - 24)));
}
