/*
 * Lays out a card for one past meeting and fills it from a detail item. The constructor builds the
 * labels and sets the fixed titles; setData writes the values and keeps its three arguments, so
 * that refreshTexts can replay them when the language changes. The call goes one way: refreshTexts
 * sets the titles and then calls setData, which never calls back. The card's height follows the
 * cloud recordings, since their row is shown only when there is at least one.
 */
#include "home/HistoryDetailController.h"

#include "home/HistoryCellView.h"
#include "home/HomeLooks.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "data/MeetingDateItem.h"
#include "kit/FlatButton.h"
#include "kit/ImageDrawing.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QString historyDetailText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

// The value arrives as a double in milliseconds; it is cut to a whole number before the division,
// so 90500.7 becomes 90 seconds.
QDateTime historyDetailInstant(double millis)
{
    return QDateTime::fromSecsSinceEpoch(qint64(millis) / 1000).toLocalTime();
}

// The parent owns the label. Callers may replace the font afterwards, as is done for lblSubject.
QLabel* historyDetailLabel(QWidget* parent, qreal points, const char* colour)
{
    auto* label = new QLabel(parent);
    label->setFont(home_look::regular(points));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
    return label;
}

} // namespace

HistoryDetailController::HistoryDetailController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryDetailController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0xF8, 0xF8, 0xF8));
    setPalette(p);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    bgView = new QWidget(this);
    bgView->setObjectName(QStringLiteral("bgView"));
    bgView->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the white fill and rounded corners on the card itself; the labels
    // inside it do not take them on.
    bgView->setStyleSheet(QStringLiteral("#bgView { background: white; border-radius: 6px; }"));
    root->addWidget(bgView);
    // Takes up the space under the card, which has a fixed height.
    root->addStretch(1);

    lblSubject = historyDetailLabel(bgView, 16, "#333333");
    lblSubject->setFont(home_look::medium(16));
    lblDate = historyDetailLabel(bgView, 12, "#666666");
    lblNumber = historyDetailLabel(bgView, 12, "#666666");
    lblStatus = historyDetailLabel(bgView, 12, "#017AFF");
    lblHostTitle = historyDetailLabel(bgView, 12, "#999999");
    lblHost = historyDetailLabel(bgView, 12, "#333333");
    imgHost = new QLabel(bgView);
    imgHost->setFixedSize(24, 24);
    imgHost->setScaledContents(true);
    lblMemberTitle = historyDetailLabel(bgView, 12, "#999999");
    lblMemberCount = historyDetailLabel(bgView, 12, "#333333");
    lblLastestJoinTitle = historyDetailLabel(bgView, 12, "#999999");
    lblJoinTime = historyDetailLabel(bgView, 12, "#333333");
    lblJoinDurationTitle = historyDetailLabel(bgView, 12, "#999999");
    lblDuration = historyDetailLabel(bgView, 12, "#333333");
    line = new QWidget(bgView);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
    lblCloud = historyDetailLabel(bgView, 12, "#999999");
    lblCloudCount = historyDetailLabel(bgView, 12, "#333333");
    btnDownload = new FlatButton(bgView);
    btnDownload->setFixedSize(60, 24);
    btnDownload->setFont(home_look::regular(12));
    btnDownload->setTextColor(QColor(0x01, 0x7A, 0xFF));
    btnDownload->setActiveTextColor(QColor(0x01, 0x7A, 0xFF));
    btnDownload->setButtonColor(Qt::white);
    btnDownload->setActiveButtonColor(Qt::white);
    btnDownload->setBorderColor_cus(QColor(0x01, 0x7A, 0xFF));
    btnDownload->setBorderWidth_cus(1);
    btnDownload->setCornerRadius_cus(4);
    btnDownload->applyStateColors(false);

    auto* card = new QGridLayout(bgView);
    card->setContentsMargins(16, 16, 16, 16);
    card->setVerticalSpacing(10);
    card->addWidget(lblSubject, 0, 0, 1, 2);
    card->addWidget(lblStatus, 0, 2, Qt::AlignRight);
    card->addWidget(lblDate, 1, 0, 1, 3);
    card->addWidget(lblNumber, 2, 0, 1, 3);
    card->addWidget(lblHostTitle, 3, 0);
    auto* host = new QHBoxLayout();
    host->setSpacing(6);
    host->addWidget(imgHost);
    host->addWidget(lblHost, 1);
    card->addLayout(host, 3, 1, 1, 2);
    card->addWidget(lblMemberTitle, 4, 0);
    card->addWidget(lblMemberCount, 4, 1, 1, 2);
    card->addWidget(lblLastestJoinTitle, 5, 0);
    card->addWidget(lblJoinTime, 5, 1, 1, 2);
    card->addWidget(lblJoinDurationTitle, 6, 0);
    card->addWidget(lblDuration, 6, 1, 1, 2);
    card->addWidget(line, 7, 0, 1, 3);
    card->addWidget(lblCloud, 8, 0);
    card->addWidget(lblCloudCount, 8, 1);
    card->addWidget(btnDownload, 8, 2, Qt::AlignRight);
    // The empty last row absorbs spare height, so the rows above stay together at the top when the
    // card is taller than its content.
    card->setRowStretch(9, 1);
    bgView->setFixedHeight(shortCardHeight);

    QPointer<HistoryDetailController> weak(this);
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        // The page can be gone by the time the main thread runs this, so the weak pointer is
        // tested inside the inner call.
        Tools::runOnMain([weak] {
            if (weak)
                weak->refreshTexts();
        });
    });
    // Runs last because it writes to labels created above; with no item yet it sets the titles
    // only.
    refreshTexts();
}

// Both instants are turned to local time before their days are compared. On the same day the end
// shows only its time; a meeting from 23:30 to 00:20 crosses midnight and names both days, as in
// "12月15日 23:30-12月16日 00:20(zone)". The language is read on each call, so calling again after a
// change gives the new form.
QString HistoryDetailController::dateRangeText(const HistoryMeetingDetailItem& detail)
{
    const QDateTime join = historyDetailInstant(detail.joinTime);
    const QDateTime leave = historyDetailInstant(detail.leaveTime);
    const bool sameDay = join.date() == leave.date();
    const bool zh = l10n::Localizer::shared().language().startsWith(QLatin1String("zh"));
    QString text;
    if (zh) {
        const QString pattern = QStringLiteral("MM月dd日 HH:mm");
        text = join.toString(pattern) + QStringLiteral("-") +
               leave.toString(sameDay ? QStringLiteral("HH:mm") : pattern);
    } else {
        const auto dayText = [](const QDateTime& d) {
            return MeetingDateItem::make(d).month + QLatin1Char(' ') + QString::number(d.date().day()) +
                   QLatin1Char(' ');
        };
        text = dayText(join) + join.toString(QStringLiteral("HH:mm")) + QStringLiteral("-") +
               (sameDay ? QString() : dayText(leave)) + leave.toString(QStringLiteral("HH:mm"));
    }
    return text + QStringLiteral("(") + detail.timeZone + QStringLiteral(")");
}

// Stores the arguments first, for refreshTexts to use again, then writes each label. Localised
// units and states are looked up here, which is why a language change has to run this method
// again.
void HistoryDetailController::setData(const HistoryMeetingDetailItem& detail, const QString& meetingSubject,
                                      const QString& number)
{
    item = detail;
    subject = meetingSubject;
    roomId = number;
    lblSubject->setText(HistoryCellView::subjectText(meetingSubject));
    lblDate->setText(dateRangeText(detail));
    lblNumber->setText(number);
    lblHost->setText(detail.hostNickName);
    if (detail.avatar) {
        // The image can arrive after the label is gone, so the callback holds a weak pointer.
        QPointer<QLabel> image(imgHost);
        ImageTarget target{imgHost, [image](const QImage& loaded) {
                               if (image)
                                   image->setPixmap(QPixmap::fromImage(roundImage(loaded, QSize(24, 24))));
                           }};
        Tools::setAvatar(target, detail.hostNickName, std::nullopt, detail.avatar, QSize(24, 24));
    }
    const bool hasCount = detail.participantCount.has_value();
    lblMemberCount->setVisible(hasCount);
    lblMemberTitle->setVisible(hasCount);
    countBottom_ = hasCount ? 12 : -22;
    if (hasCount)
        lblMemberCount->setText(QString::number(*detail.participantCount) + historyDetailText("unit_ren"));
    lblJoinTime->setText(historyDetailInstant(detail.joinTime).toString(QStringLiteral("MM/dd HH:mm")));
    lblDuration->setText(detail.duration);
    // A missing count and a count of 0 both mean no recordings. Only with 1 or more is the
    // optional read below, the card raised from 260 to 300 and the download button enabled.
    const bool cloud = detail.cloudRecordCount && *detail.cloudRecordCount >= 1;
    bgView->setFixedHeight(cloud ? longCardHeight : shortCardHeight);
    for (QWidget* w : {line, static_cast<QWidget*>(lblCloud), static_cast<QWidget*>(lblCloudCount),
                       static_cast<QWidget*>(btnDownload)})
        w->setVisible(cloud);
    btnDownload->setEnabled(cloud);
    if (cloud)
        lblCloudCount->setText(QString::number(*detail.cloudRecordCount) + historyDetailText("unit_ge"));
    // The state is compared in lower case, so "CLOSE" and "close" both mean ended; any other
    // value, the empty one too, shows the meeting as in progress.
    const bool ended = detail.state.toLower() == QLatin1String("close");
    lblStatus->setText(historyDetailText(ended ? "meeting_end" : "meeting_inProgress"));
    lblStatus->setStyleSheet(ended ? QStringLiteral("color: #707070;") : QStringLiteral("color: #017AFF;"));
}

void HistoryDetailController::refreshTexts()
{
    lblHostTitle->setText(historyDetailText("host_title") + QStringLiteral(": "));
    lblMemberTitle->setText(historyDetailText("his_member_title") + QStringLiteral(": "));
    lblLastestJoinTitle->setText(historyDetailText("his_lastest_join"));
    lblJoinDurationTitle->setText(historyDetailText("his_duration"));
    lblCloud->setText(historyDetailText("cloud_record_title"));
    btnDownload->setTitle(historyDetailText("download_title"));
    // Passes references to the very members that setData assigns, so those assignments must
    // tolerate self-assignment. Before the first setData the three are empty and this is skipped.
    if (item && subject && roomId)
        setData(*item, *subject, *roomId);
}
