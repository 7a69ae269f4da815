/*
 * Builds the member card once with fixed geometry and refills it through setMember. The picture
 * comes through a callback handed to Tools::setAvatar, while the name is set directly. The card
 * closes itself on kCloseMemberPanelNotify; the panel window only receives its flags and a white
 * background.
 */
#include "meeting_panels/MemberBrefWindow.h"

#include "core/ImageLoader.h"
#include "core/Tools.h"
#include "kit/base/NotificationNames.h"
#include "meeting_window/MeetingImages.h"
#include "runtime/NotificationCenter.h"

#include <QLabel>
#include <QPointer>

MemberBrefWindow::MemberBrefWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(280, 80);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    imgHeader = new QLabel(this);
    imgHeader->setGeometry(12, 9, 62, 62);
    lblName = new QLabel(this);
    // A nickname that looks like HTML is shown as typed; the label would otherwise detect it as
    // rich text.
    lblName->setTextFormat(Qt::PlainText);
    QFont f(QStringLiteral("PingFangSC-Regular"));
    f.setPixelSize(16);
    lblName->setFont(f);
    lblName->setGeometry(86, 20, 184, 40);
    // Turns null when the card is destroyed, so a handler run after that does nothing.
    QPointer<MemberBrefWindow> self(this);
    rt::NotificationCenter::defaultCenter().observe(kCloseMemberPanelNotify, this, [self](const auto&) {
        if (self)
            self->close();
    });
}

void MemberBrefWindow::setMember(const std::optional<QString>& avatarID, const std::optional<QString>& nickName,
                                 const std::optional<QString>& number)
{
    // The callback may outlive the card, so it holds a guarded pointer to the label and drops the
    // picture once the label is gone.
    QPointer<QLabel> header(imgHeader);
    Tools::setAvatar(ImageTarget{imgHeader, [header](const QImage& image) {
                         if (header)
                             header->setPixmap(circularMeetingPixmap(image, QSize(62, 62)));
                     }},
                     nickName, number, avatarID, QSize(62, 62));
    lblName->setText(nickName.value_or(QString()));
}

MeetingMemberWindow::MeetingMemberWindow(QWidget* meetingWindow)
    : QWidget(meetingWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}
