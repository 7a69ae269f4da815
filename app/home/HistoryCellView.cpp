/*
 * Builds a reusable table cell for one past meeting. The constructor creates the widgets and
 * connects each button once; configure then swaps in a meeting and its callbacks, and a click
 * hands the callback whatever item is stored at that moment. Hover and manage mode are decided
 * outside: the owner sets isSelected and calls refreshButtons, and it sets the padding and the
 * check box itself. The buttons' mouse callbacks only change their colours.
 */
#include "home/HistoryCellView.h"

#include "home/HomeLooks.h"

#include "kit/FlatButton.h"
#include "kit/base/NotificationNames.h"
#include "l10n/Localizer.h"
#include "runtime/NotificationCenter.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QString historyCellText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

const QColor kHistoryBlue{0x01, 0x7A, 0xFF};
const QColor kHistoryBlueActive{0x03, 0x64, 0xCF};
const QColor kHistoryBlueHover{0x23, 0x8B, 0xFD};
const QColor kHistoryRed{0xFF, 0x3E, 0x03};
const QColor kHistoryRedHover{0xFF, 0x4C, 0x14};

} // namespace

// Each step strips at most one suffix, and the inner break leaves only that step, so the next one
// tests the text as already changed. With "Team's meeting" the first two steps find nothing; the
// third drops the 10 characters of "'s meeting" and yields "Team" plus the localised word. A
// subject without a listed suffix, or an empty one, comes back as it was.
QString HistoryCellView::subjectText(const QString& subject)
{
    const QString meeting = historyCellText("the_meeting");
    QString text = subject;
    const QList<QStringList> steps = {
        {QStringLiteral("的云会议"), QStringLiteral("的雲會議")},
        {QStringLiteral("的个人会议室"), QStringLiteral("的個人會議室")},
        {QStringLiteral("的快速会议"), QStringLiteral("的快速會議"), QStringLiteral("'s meeting")},
    };
    for (const QStringList& suffixes : steps)
        for (const QString& suffix : suffixes)
            if (text.endsWith(suffix)) {
                text = text.chopped(suffix.size()) + meeting;
                break;
            }
    return text;
}

HistoryCellView::HistoryCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HistoryCellViewID"));
    setMouseTracking(true);
    cbkCheck = new QCheckBox(this);
    cbkCheck->setObjectName(QStringLiteral("cbkCheck"));
    cbkCheck->hide();
    lblSubject = new QLabel(this);
    lblSubject->setFont(home_look::medium(14));
    lblSubject->setStyleSheet(QStringLiteral("color: #333333;"));
    lblNumber = new QLabel(this);
    lblTime = new QLabel(this);
    lblHost = new QLabel(this);
    for (QLabel* l : {lblNumber, lblTime, lblHost}) {
        l->setFont(home_look::regular(12));
        l->setStyleSheet(QStringLiteral("color: #999999;"));
    }
    // Mouse events over the texts go to the widgets beneath, so the labels do not get in the way
    // of hovering the row.
    for (QLabel* l : {lblSubject, lblNumber, lblTime, lblHost})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);

    btnDetail = new FlatButton(this);
    btnDetail->setObjectName(QStringLiteral("btnDetail"));
    btnDetail->setFont(home_look::medium(12));
    btnDetail->setTextColor(Qt::white);
    btnDetail->setActiveTextColor(Qt::white);
    btnDetail->setButtonColor(kHistoryBlue);
    btnDetail->setActiveButtonColor(kHistoryBlueActive);
    btnDetail->setBorderWidth_cus(0);
    btnDetail->setCornerRadius_cus(2);
    btnDelete = new FlatButton(this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setFont(home_look::medium(12));
    btnDelete->setTextColor(kHistoryRed);
    btnDelete->setActiveTextColor(kHistoryRedHover);
    btnDelete->setButtonColor(Qt::white);
    btnDelete->setActiveButtonColor(Qt::white);
    btnDelete->setBorderColor_cus(kHistoryRed);
    btnDelete->setActiveBorderColor(kHistoryRed.darker(125));
    btnDelete->setBorderWidth_cus(1);
    btnDelete->setCornerRadius_cus(2);
    // Both buttons start hidden; refreshButtons shows them once the owner has set isSelected.
    for (FlatButton* b : {btnDetail, btnDelete}) {
        b->setFixedSize(52, 24);
        b->applyStateColors(false);
        b->hide();
    }
    QPointer<FlatButton> detail(btnDetail);
    btnDetail->setupMouseCallback([detail](MouseType type, QEvent*) {
        if (!detail)
            return;
        // Every mouse type but exit gives the hover fill, and exit restores the normal one.
        detail->setButtonColor(type == MouseType::exit ? kHistoryBlue : kHistoryBlueHover);
        detail->applyStateColors(true);
    });
    QPointer<FlatButton> del(btnDelete);
    btnDelete->setupMouseCallback([del](MouseType type, QEvent*) {
        if (!del)
            return;
        del->setTextColor(type == MouseType::exit ? kHistoryRed : kHistoryRedHover);
        del->setButtonColor(Qt::white);
        del->applyStateColors(true);
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(normalPadding, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(cbkCheck, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* top = new QHBoxLayout();
    top->addWidget(lblSubject, 1);
    top->addWidget(lblNumber);
    texts->addLayout(top);
    texts->addWidget(lblTime);
    texts->addWidget(lblHost);
    row->addLayout(texts, 1);
    row->addWidget(btnDetail, 0, Qt::AlignVCenter);
    row->addWidget(btnDelete, 0, Qt::AlignVCenter);

    // One press subscription per button for the cell's life: a reuse only
    // replaces the item and the callbacks.
    QPointer<HistoryCellView> weak(this);
    connect(btnDetail, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->item && weak->detailCallback)
            weak->detailCallback(*weak->item);
    });
    connect(btnDelete, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->item && weak->deleteCallback)
            weak->deleteCallback(*weak->item);
    });
    connect(cbkCheck, &QAbstractButton::clicked, this, [weak] {
        if (weak && weak->item && weak->checkCallback)
            weak->checkCallback(*weak->item);
    });
    rt::NotificationCenter::defaultCenter().observe(k_Language_Change_Notify_Name, this, [weak](const auto&) {
        if (weak)
            weak->setTexts();
    });
    setTexts();
}

// Covers the button titles only. The time and host prefixes are localised in configure, so after a
// language change the owner has to configure the cell again.
void HistoryCellView::setTexts()
{
    btnDetail->setTitle(historyCellText("detail_title"));
    btnDelete->setTitle(historyCellText("ct_menu_delete"));
}

void HistoryCellView::setLeftPadding(int padding)
{
    // The inset is where the texts begin; a shown check box sits inside it.
    leftPadding_ = padding;
    QMargins m = layout()->contentsMargins();
    // managePadding 50 gives a margin of 50 - 34 = 16, the same as normalPadding, so the check box
    // takes the place where the texts began and pushes them right. leftPadding_ keeps the
    // requested 50.
    m.setLeft(padding > normalPadding ? padding - 34 : padding);
    layout()->setContentsMargins(m);
}

// Replaces everything tied to the meeting, but not isSelected, the padding or the check mark; a
// caller reusing the cell must set those afterwards, as HistoryListController::fillRow does.
void HistoryCellView::configure(const HistoryMeetingItem& shown, ItemCallback detail, ItemCallback remove,
                                ItemCallback check)
{
    item = shown;
    detailCallback = std::move(detail);
    deleteCallback = std::move(remove);
    checkCallback = std::move(check);
    lblNumber->setText(shown.roomId);
    lblSubject->setText(subjectText(shown.subject));
    // joinTime is in milliseconds: 90500 / 1000 gives 90 seconds and the rest is dropped. Only the
    // hour and minute are shown because the day stands in the header row above.
    const QDateTime joined = QDateTime::fromSecsSinceEpoch(shown.joinTime / 1000).toLocalTime();
    lblTime->setText(historyCellText("time_title") + QStringLiteral(": ") + joined.toString(QStringLiteral("HH:mm")));
    lblHost->setText(historyCellText("host_title1") + QStringLiteral(": ") + shown.initiator);
}

void HistoryCellView::refreshButtons()
{
    btnDetail->setVisible(isSelected);
    btnDelete->setVisible(isSelected);
}
