/*
 * Builds a page with two selectable cards and swaps it for the booking form, or hands over to the
 * opener, when Next is pressed. The constructor creates the widgets, connects them and then fills
 * in their texts. Choosing a card moves the mark, records the choice in isSelMeeting and sets
 * whether Next is enabled; nextStep later reads that flag to pick its path. A double tap on a card
 * runs both stages, the choice first and a click on Next shortly after.
 */
#include "booking/BookTypeController.h"

#include "booking/BookMeetingController.h"

#include "data/AppDataCache.h"
#include "home/HomeWindows.h"
#include "kit/ButtonExtensions.h"
#include "kit/FlatButton.h"
#include "kit/ReturnKeyMonitor.h"
#include "kit/ImageDrawing.h"
#include "kit/KitFonts.h"
#include "kit/ViewGeometry.h"
#include "kit/base/Palette.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QString typeText(const char* key)
{
    return l10n::text(QString::fromLatin1(key));
}

QPixmap selectedMark()
{
    return svgPixmap(QStringLiteral(":/images/booking/icon_book_sel.svg"), QSize(20, 20));
}

// Makes a white rounded panel. The style sheet selects by object name, so the name must be set
// first and the look does not spread to the widgets inside the card.
QWidget* card(QWidget* parent, const char* name)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#%1 { background: #FFFFFF; border-radius: 6px; }").arg(view->objectName()));
    return view;
}

QLabel* label(QWidget* parent, const char* name, const QFont& font, const char* color)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // Plain text keeps Qt from reading markup into a translated string.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(color)));
    return l;
}

// The whole card answers clicks; the mark shows at its top right.
FlatButton* selectButton(QWidget* cardView, const char* name)
{
    auto* button = new FlatButton(cardView);
    button->setObjectName(QString::fromLatin1(name));
    // Transparent in both states, because the button is laid over the card and its labels must
    // show through.
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    button->setHorizontalAlignment(ContentAlignment::trailing);
    button->setVerticalAlignment(ContentAlignment::leading);
    button->setContentInsets(QMarginsF(12, 12, 12, 12));
    return button;
}

} // namespace

BookTypeController::BookTypeController(BookingServicesPtr services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("BookTypeController"));
    // The order matters: bindEvent and reloadTexts use the widgets made by setupUI, and the return
    // key monitor is given btnNext.
    setupUI();
    bindEvent();
    reloadTexts();
    returnKey_ = new ReturnKeyMonitor(this, btnNext, 2.0, ReturnKeyMonitor::isWindowContent);
}

BookTypeController::~BookTypeController() = default;

void BookTypeController::setupUI()
{
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("BookTypeController { background: #F8F8F8; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 30, 24, 30);
    column->setSpacing(16);

    meetingView = card(this, "meetingView");
    meetingView->setFixedHeight(90);
    lblMeetingTitle = label(meetingView, "lblMeetingTitle", kitFont(QStringLiteral("PingFangSC-Semibold"), 15), "#333333");
    auto* meetingColumn = new QVBoxLayout(meetingView);
    // The right margin of 44 keeps the title clear of the mark, which is 20 wide and inset by 12,
    // so it takes up the last 32 pixels.
    meetingColumn->setContentsMargins(20, 16, 44, 16);
    meetingColumn->addWidget(lblMeetingTitle);
    btnSelMeeting = selectButton(meetingView, "btnSelMeeting");

    roomView = card(this, "roomView");
    roomView->setFixedHeight(110);
    lblRoomTitle = label(roomView, "lblRoomTitle", kitFont(QStringLiteral("PingFangSC-Semibold"), 15), "#333333");
    lblRoomDesc = label(roomView, "lblRoomDesc", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#999999");
    auto* roomColumn = new QVBoxLayout(roomView);
    roomColumn->setContentsMargins(20, 16, 44, 16);
    roomColumn->addWidget(lblRoomTitle);
    roomColumn->addWidget(lblRoomDesc);
    btnSelRoom = selectButton(roomView, "btnSelRoom");

    lblTips = label(this, "lblTips", kitFont(QStringLiteral("PingFangSC-Regular"), 12), "#CBCBCB");
    lblTips->hide();

    btnNext = new FlatButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setFixedHeight(40);
    booking::stylePrimaryButton(btnNext, kitFont(QStringLiteral("PingFangSC-Regular"), 15), true);

    column->addWidget(meetingView);
    column->addWidget(roomView);
    column->addWidget(lblTips);
    column->addStretch(1);
    column->addWidget(btnNext);

    // The marks start out matching the initial isSelMeeting, which is true.
    btnSelMeeting->setImage(selectedMark());
    btnSelRoom->setImage(QPixmap());
}

// The two select buttons are in no layout, so they are stretched over their cards here and raised
// above the labels to receive the clicks. The cards have a fixed height, so it is the width that
// follows the page.
void BookTypeController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    btnSelMeeting->setGeometry(meetingView->rect());
    btnSelRoom->setGeometry(roomView->rect());
    btnSelMeeting->raise();
    btnSelRoom->raise();
}

// Connects the taps and the language change. The callbacks hold the page through a QPointer and do
// nothing once it is gone; the subscriptions on taps live in bag_ and end with the page.
void BookTypeController::bindEvent()
{
    QPointer<BookTypeController> weak(this);
    const auto bindCard = [&](FlatButton* button, bool meeting) {
        const auto choose = [weak, meeting] {
            if (!weak)
                return;
            if (meeting)
                weak->chooseMeeting();
            else
                weak->chooseRoom();
        };
        safeDrive(taps(button), choose).disposed(bag_);
        // A double tap makes the choice again, which is harmless because choosing the same card
        // twice leaves the same state.
        doubleTap(taps(button))
            .observeOnMain()
            .subscribe([weak, choose](const rx::Unit&) {
                if (!weak)
                    return;
                choose();
                // The page can be destroyed during the 300 ms wait, so the pointer is checked
                // again before Next is clicked.
                rt::after(rt::Millis(300), weak, [weak] {
                    if (weak)
                        weak->btnNext->click();
                });
            })
            .disposed(bag_);
    };
    bindCard(btnSelMeeting, true);
    bindCard(btnSelRoom, false);
    safeDrive(taps(btnNext), [weak] {
        if (weak)
            weak->nextStep();
    }).disposed(bag_);
    rt::NotificationCenter::defaultCenter().observe(l10n::Localizer::languageChangeNotificationName(), this,
                                                    [weak](const rt::Notification&) {
                                                        if (weak)
                                                            weak->reloadTexts();
                                                    });
}

// Sets the texts of the labels, of Next and of the window in one place, so that a change of
// language can run it again. A new label needs its text added here, not in setupUI.
void BookTypeController::reloadTexts()
{
    lblMeetingTitle->setText(typeText("book_cloud_meeting"));
    lblRoomTitle->setText(typeText("book_meeting_room"));
    lblRoomDesc->setText(typeText("book_room_desc"));
    lblTips->setText(typeText("book_room_no_tips"));
    btnNext->setTitle(typeText("next"));
    // Its own title until it is in a window, whose title it is then.
    window()->setWindowTitle(typeText("book_check_type"));
}

void BookTypeController::chooseMeeting()
{
    btnSelMeeting->setImage(selectedMark());
    btnSelRoom->setImage(QPixmap());
    // Undoes what chooseRoom may have left behind: without room devices it disables Next and shows
    // the tip.
    btnNext->setEnabled(true);
    lblTips->hide();
    isSelMeeting = true;
}

// The room card takes the mark even when it leads nowhere. With deviceNum 0, or with no cache, the
// tip appears and Next is disabled until the meeting card is chosen.
void BookTypeController::chooseRoom()
{
    btnSelRoom->setImage(selectedMark());
    btnSelMeeting->setImage(QPixmap());
    isSelMeeting = false;
    const bool hasDevices = services_->cache && services_->cache->deviceNum >= 1;
    lblTips->setVisible(!hasDevices);
    btnNext->setEnabled(hasDevices);
}

void BookTypeController::nextStep()
{
    if (!isSelMeeting) {
        // The opener decides what follows; this page stays as it is, and without a callback
        // nothing happens.
        if (toBookRoomPage)
            toBookRoomPage();
        return;
    }
    // Taken before the swap, since window() may answer differently once this page has been
    // replaced. A page that is its own window has no host to put the form into.
    QWidget* host = window();
    if (host == this)
        return;
    auto* form = new BookMeetingController(services_);
    if (auto* shell = qobject_cast<BookingWindow*>(host)) {
        // Deletes this page later.
        shell->setContent(form);
    } else if (host->layout()) {
        host->layout()->replaceWidget(this, form);
        hide();
        // This runs inside a click on the page's own button, so the page must outlive the call;
        // deletion waits for the event loop.
        deleteLater();
    } else {
        // The host offers no place for the form, which has no parent yet and would otherwise have
        // no owner.
        delete form;
        return;
    }
    // Done after the form has been placed in its host. The members used on the next line are still
    // valid, because this page is deleted later.
    form->reloadTexts();
    presentWindowCentred(host, services_->screenSize);
}
