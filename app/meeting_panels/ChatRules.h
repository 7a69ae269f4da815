#pragma once

// The rules of the meeting chat, free of widgets: the message record and its
// time line, links in a message, who may be written to, the send shortcut,
// row heights, the picker height, the reload decision and the unread badge.

#include "media/RoomCodes.h"

#include <QString>
#include <QValidator>

#include <optional>
#include <utility>
#include <vector>

class Participants;

namespace panels {

// One chat message of a meeting.
struct MessageItem {
    QString roomId;
    QString sessionId;
    // As typed (blanks kept), or a reaction code such as "[:okHand]".
    QString content;
    // "text" or "emoji".
    QString type;
    // Seconds since 1970.
    double time = 0;
    // "HH:mm" when the clock minute changed since the message before, else "".
    QString timeStr;
    QString number;
    QString nickName;
    // Empty for a message to everyone.
    QString toNumber;
    QString toNickName;

    bool isPrivate() const { return !toNumber.isEmpty(); }
};

// Local "HH:mm" of `time` when there is no previous message or its "HH:mm" differs; else "".
QString minuteLabel(const std::optional<double>& previousTime, double time);

// A link found in a message: where it is and the address it opens.
struct ChatLink {
    qsizetype start = 0;
    qsizetype length = 0;
    QString url;
};
// http, https and "www." addresses ("www." opens as https); other schemes stay text.
std::vector<ChatLink> findChatLinks(const QString& text);
// Escaped text with an anchor for each link (the only rich text of a message).
QString chatContentHtml(const QString& text);
// Only http and https addresses are opened.
bool isOpenableChatLink(const QString& url);

// A recipient: number and name; ("0", "all_members") is everyone.
using Recipient = std::pair<QString, QString>;
struct RecipientChoice {
    std::vector<Recipient> list;
    QString selected;
};
// Candidates: "normal" members that are not `own` and no room device, in order.
// A host or co-host viewer sees everyone whatever the permission.
// Without a value for `forbidden`: the list and choice stay (the caller keeps its own).
std::optional<RecipientChoice> buildRecipients(const std::vector<std::shared_ptr<Participants>>& members,
                                               const QString& own, bool viewerIsLeader, ChatAuthority authority,
                                               const QString& selected, const QString& everyoneName);

// Height of the recipient picker for `count` recipients.
int pickerHeight(int count);

// What a key does in the message field.
enum class SendKeyResult { send, notConsumed };
SendKeyResult sendKeyAction(bool controlHeld, int quickSendKey);
// The message field holds 600 of `Tools::displayLength` (a CJK character 2,
// an emoji 3). The part of `inserted` that fits after `kept` (the text that
// stays), cut between whole characters: a long paste is shortened, not lost.
inline constexpr int chatInputLimit = 600;
QString chatFittingInsertion(const QString& kept, const QString& inserted);

// The quick bar's field: an edit past the limit keeps what fits of the text
// just inserted (the part before the cursor).
class ChatInputValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Row height: header 24 (48 with a time line) + content + 4; content is the
// wrapped text height (at least 24) for "text", else 40.
int chatRowHeight(const MessageItem& m, double wrappedTextHeight);

// The row to scroll to after a history page; none when negative.
std::optional<int> historyScrollRow(int count, int curCount);

// Unread badge: its title and the width offset of its button.
std::pair<QString, int> unreadBadge(int unread);

} // namespace panels
