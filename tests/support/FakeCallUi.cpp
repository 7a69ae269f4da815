/*
 * Records what the code under test asks of the call screens and keeps enough state to answer it
 * afterwards. Opening a page stores its argument and switches content, which conferenceContent
 * then reports. makeIncomingAlert builds an alert on the same log, so the lines of the screens and
 * their alerts form one sequence. Both classes own a parentless widget through a QPointer and
 * delete it in their destructors.
 */
#include "support/FakeCallUi.h"

namespace testsupport {

FakeIncomingAlert::FakeIncomingAlert(std::shared_ptr<CallLog> log, bool withWindow) : log_(std::move(log))
{
    // Leaving window_ null lets a test cover an alert that has no widget.
    if (withWindow) {
        window_ = new QWidget;
        window_->resize(280, 160);
    }
}

FakeIncomingAlert::~FakeIncomingAlert() { delete window_.data(); }

void FakeIncomingAlert::showInvitation(std::function<void()> onAccept, std::function<void()> onRefuse)
{
    // Moved into public members so that the test can answer at any later time, even after close,
    // which does not clear them.
    accept = std::move(onAccept);
    refuse = std::move(onRefuse);
    log_->add(QStringLiteral("ui.alert.show"));
}

void FakeIncomingAlert::close()
{
    log_->add(QStringLiteral("ui.alert.close"));
    // The line above is logged in either case; the widget is closed only if it exists and has not
    // been destroyed.
    if (window_)
        window_->close();
}

FakeCallUi::FakeCallUi(std::shared_ptr<CallLog> log) : log(std::move(log)) { window_ = new QWidget; }

FakeCallUi::~FakeCallUi() { delete window_.data(); }

std::unique_ptr<IncomingAlert> FakeCallUi::makeIncomingAlert(const std::shared_ptr<XmppUserItem>& caller,
                                                             const std::shared_ptr<XmppInviteRoomItem>&)
{
    log->add(caller ? QStringLiteral("ui.alert.make call") : QStringLiteral("ui.alert.make invitation"));
    // alertsHaveWindows is taken at this moment, so set it before the code asks for the alert.
    auto alert = std::make_unique<FakeIncomingAlert>(log, alertsHaveWindows);
    // Taken before the unique_ptr is returned, since ownership then leaves this object; the next
    // alert overwrites it.
    lastAlert = alert.get();
    return alert;
}

void FakeCallUi::closeConferenceWindow()
{
    log->add(QStringLiteral("ui.closeConferenceWindow"));
    if (window_)
        window_->hide();
}

void FakeCallUi::openCallPage(const CallPage& page)
{
    lastCallPage = page;
    content = ConferenceContent::call;
    log->add(QStringLiteral("ui.openCallPage"));
}

void FakeCallUi::hideDesktopToolWindow() { log->add(QStringLiteral("ui.hideDesktopToolWindow")); }

void FakeCallUi::openConferencePage(const JoinFields& fields)
{
    // Copied, so the test can check the fields after the caller's object is gone.
    lastJoinFields = fields;
    content = ConferenceContent::meeting;
    log->add(QStringLiteral("ui.openConferencePage"));
}

// The boolean is written as a digit: true gives "ui.clean 1".
void FakeCallUi::clean(bool closeChat) { log->add(QStringLiteral("ui.clean %1").arg(closeChat)); }

void FakeCallUi::roomCall(bool isRejoin, bool isScreenOnly, bool isWirelessScreenJoin)
{
    log->add(QStringLiteral("ui.roomCall %1%2%3").arg(isRejoin).arg(isScreenOnly).arg(isWirelessScreenJoin));
}

void FakeCallUi::moveCallShareToHome() { log->add(QStringLiteral("ui.moveCallShareToHome")); }

void FakeCallUi::convertHighSpeedProjection() { log->add(QStringLiteral("ui.convertHighSpeedProjection")); }

void FakeCallUi::setHomeShareNumber(const QString& number) { log->add(QStringLiteral("ui.setHomeShareNumber ") + number); }

} // namespace testsupport
