#pragma once

// Two window shells of the member panels: the member card (280 x 80, the
// hovered member's picture and name beside the list, never taking focus)
// and the member panel window (a tool window of the meeting window).

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

class MemberBrefWindow : public QWidget {
    Q_OBJECT
public:
    MemberBrefWindow();

    // Picture at 62 x 62 and the nickname.
    void setMember(const std::optional<QString>& avatarID, const std::optional<QString>& nickName,
                   const std::optional<QString>& number);

    QLabel* imgHeader;
    QLabel* lblName;
};

class MeetingMemberWindow : public QWidget {
    Q_OBJECT
public:
    // A tool window over `meetingWindow` without a zoom button.
    explicit MeetingMemberWindow(QWidget* meetingWindow);
};
