/*
 * Turns chat values such as times, message text, member lists and counts into what a chat can show
 * or allow; apart from the constant link pattern, nothing is kept between calls. Message text
 * passes through findChatLinks, which filters with isOpenableChatLink, and chatContentHtml builds
 * the rich text around the links found. An edit passes through ChatInputValidator::validate, which
 * leaves the cutting to chatFittingInsertion.
 */
#include "meeting_panels/ChatRules.h"

#include "core/Tools.h"
#include "signalling/models/Participants.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace panels {

namespace {

QString chatMinute(double time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time * 1000)).toLocalTime().toString(QStringLiteral("HH:mm"));
}

bool chatIsLeaderRole(const std::optional<QString>& idType)
{
    const QString role = idType.value_or(QString());
    return role == QLatin1String("host") || role == QLatin1String("cohost");
}

} // namespace

QString minuteLabel(const std::optional<double>& previousTime, double time)
{
    const QString now = chatMinute(time);
    // The labels are compared, not the seconds: 10:15:58 then 10:16:01 gives "10:16", while
    // 10:16:01 then 10:16:59 gives nothing.
    if (previousTime && chatMinute(*previousTime) == now)
        return {};
    return now;
}

std::vector<ChatLink> findChatLinks(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(R"((?:https?://|www\.)[^\s<>"']+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    std::vector<ChatLink> links;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString found = m.captured(0);
        // Closing punctuation belongs to the sentence, not the address.
        while (!found.isEmpty() && QStringLiteral(".,;:!?)]}").contains(found.back()))
            found.chop(1);
        const qsizetype start = m.capturedStart(0);
        // "www." inside a word ("awww.x") is no address.
        if (start > 0 && text.at(start - 1).isLetterOrNumber())
            continue;
        QString url = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("https://") + found : found;
        if (!isOpenableChatLink(url) || QUrl(url).host().isEmpty())
            continue;
        links.push_back({start, found.size(), url});
    }
    return links;
}

QString chatContentHtml(const QString& text)
{
    QString html;
    // First character not yet written. The links come in text order and do not overlap, so each
    // gap is escaped once.
    qsizetype at = 0;
    for (const ChatLink& link : findChatLinks(text)) {
        html += text.mid(at, link.start - at).toHtmlEscaped();
        // One arg call fills both markers in a single pass. With chained calls, a "%2F" in the
        // address would be taken for the second marker.
        html += QStringLiteral("<a href=\"%1\" style=\"color:#017aff\">%2</a>")
                    .arg(QUrl(link.url).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         text.mid(link.start, link.length).toHtmlEscaped());
        at = link.start + link.length;
    }
    html += text.mid(at).toHtmlEscaped();
    // Done after the escaping, which would otherwise turn the tags into visible text. A link holds
    // no line break, so no address is changed.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

bool isOpenableChatLink(const QString& url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

std::optional<RecipientChoice> buildRecipients(const std::vector<std::shared_ptr<Participants>>& members,
                                               const QString& own, bool viewerIsLeader, ChatAuthority authority,
                                               const QString& selected, const QString& everyoneName)
{
    if (!viewerIsLeader && authority == ChatAuthority::forbidden)
        return std::nullopt;
    std::vector<Recipient> candidates, leaders;
    for (const auto& m : members) {
        if (!m || m->stType.value_or(QString()) != QLatin1String("normal"))
            continue;
        const QString number = m->number.value_or(QString());
        if (number == own || Tools::isDeviceNumber(number))
            continue;
        candidates.emplace_back(number, m->nickName.value_or(QString()));
        if (chatIsLeaderRole(m->idType))
            leaders.emplace_back(number, m->nickName.value_or(QString()));
    }
    RecipientChoice choice;
    // Stays "0" when there is no leader to write to; the list is then empty and the choice is not
    // in it.
    QString fallback = QStringLiteral("0");
    const Recipient everyone{QStringLiteral("0"), everyoneName};
    if (viewerIsLeader || authority == ChatAuthority::freedom) {
        choice.list.push_back(everyone);
        choice.list.insert(choice.list.end(), candidates.begin(), candidates.end());
    } else if (authority == ChatAuthority::publicOnly) {
        choice.list.push_back(everyone);
        choice.list.insert(choice.list.end(), leaders.begin(), leaders.end());
    } else {
        // Leaders only, without the entry for everyone. A selection of "0" is therefore not listed
        // and moves to the first leader.
        choice.list = leaders;
        if (!leaders.empty())
            fallback = leaders.front().first;
    }
    const bool listed = std::any_of(choice.list.begin(), choice.list.end(),
                                    [&](const Recipient& r) { return r.first == selected; });
    choice.selected = listed ? selected : fallback;
    return choice;
}

int pickerHeight(int count)
{
    // Seven recipients give 280; eight would give 312 and are held at 300.
    return std::min(32 * count + 56, 300);
}

SendKeyResult sendKeyAction(bool controlHeld, int quickSendKey)
{
    // With 0 the plain key sends, with 1 the key with Control; another value never sends.
    return quickSendKey == (controlHeld ? 1 : 0) ? SendKeyResult::send : SendKeyResult::notConsumed;
}

QString chatFittingInsertion(const QString& kept, const QString& inserted)
{
    if (Tools::displayLength(kept + inserted) <= chatInputLimit)
        return inserted;
    // Tools::displayLength of the whole, counted as characters are added.
    qint64 units = kept.size();
    qint64 bytes = kept.toUtf8().size();
    // Computed from the running totals, because the division rounds down and a sum of separate
    // pieces could differ. A CJK character has 1 unit and 3 bytes: 1 + (6 - 2) / 4 = 2.
    const auto length = [&] { return units + (2 * bytes - 2 * units) / 4; };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, inserted);
    qsizetype end = 0;
    // toNextBoundary gives -1 past the end, which ends the loop. If not even the first character
    // fits, the result is empty.
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const QStringView piece = QStringView(inserted).mid(end, next - end);
        units += piece.size();
        bytes += piece.toUtf8().size();
        if (length() > chatInputLimit)
            break;
        end = next;
    }
    return inserted.left(end);
}

QValidator::State ChatInputValidator::validate(QString& input, int& pos) const
{
    if (Tools::displayLength(input) <= chatInputLimit)
        return Acceptable;
    // The field was within the limit before this edit, so what went over it
    // is the text before the cursor.
    const QString after = input.mid(pos);
    // The text after the cursor is kept whole and the part before it loses its end. With 500 Latin
    // letters after and 150 before, 100 of the 150 stay and the cursor goes to 100.
    const QString head = chatFittingInsertion(after, input.left(pos));
    input = head + after;
    pos = int(head.size());
    // Still too long only when the text after the cursor exceeds the limit by itself.
    return Tools::displayLength(input) <= chatInputLimit ? Acceptable : Invalid;
}

int chatRowHeight(const MessageItem& m, double wrappedTextHeight)
{
    const int header = m.timeStr.isEmpty() ? 24 : 48;
    // Rounded up so that the last line is not cut: a text of 30.2 without a time line gives 24 +
    // 31 + 4 = 59.
    const int content = m.type == QLatin1String("text") ? std::max(24, int(std::ceil(wrappedTextHeight))) : 40;
    return header + content + 4;
}

std::optional<int> historyScrollRow(int count, int curCount)
{
    const int row = count - curCount - 2;
    if (row < 0)
        return std::nullopt;
    return row;
}

std::pair<QString, int> unreadBadge(int unread)
{
    if (unread >= 100)
        return {QStringLiteral("99+"), 20};
    return {QString::number(unread), unread < 10 ? 10 : 15};
}

} // namespace panels
