// Accounts: verification codes, registration and password reset (on the XMPP
// server too), profile changes, binding a phone or e-mail, avatar pictures.

#include "rest-standin/RestStandin.h"

#include "rest-standin/RestSupport.h"

#include "core/AccountName.h"
#include "core/Des.h"
#include "core/JsonReader.h"
#include "service-sim/ServiceSimulator.h"

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

using nlohmann::json;
using namespace restsupport;

namespace {

// The verification-code purposes this service sends codes for.
enum AccountCodeType : qint64 { codeRegister = 0, codeSignIn = 1, codeRecover = 2, codeBindPhone = 4, codeBindEmail = 11 };

// The outcome is in the body's "result", as text; the HTTP status is 200 for refusals too. Without
// info the field is left out.
Reply accountResult(const char* result, const char* info = nullptr)
{
    json body = {{"result", result}};
    if (info)
        body["info"] = info;
    return {200, body, {}, {}};
}

// A message of the service in the request's language ("zh..." or English).
const char* inLanguage(const QString& language, const char* english, const char* chinese)
{
    return language.startsWith(QLatin1String("zh")) ? chinese : english;
}

// The password of a request, deciphered; nothing when it cannot be one (it
// goes to the XMPP server's tool as one line).
std::optional<QString> accountPassword(const QString& cipher)
{
    // A control character is refused because a line feed inside the password would end the line
    // early, and the tool would read the rest as its next answer.
    const std::optional<QString> plain = Des::decryptUseDES(cipher);
    if (!plain || plain->isEmpty())
        return std::nullopt;
    for (const QChar c : *plain)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    return plain;
}

// The answer of the profile and binding requests, which report "status" as a boolean instead of
// the "result" text of accountResult.
Reply accountDone(json data = json::object())
{
    return {200, {{"status", true}, {"msg", "success"}, {"data", std::move(data)}}, {}, {}};
}

} // namespace

// Nothing is dispatched to the phone or mailbox: the request is checked for its purpose and then
// noted in codesSent_, where checkCode and bindValue look it up. The code itself is the one
// verificationCode() returns.
RestStandin::Reply RestStandin::sendCode(const Request& r)
{
    Reply fail;
    QString phone, areaCode, language;
    qint64 type = 0;
    if (!queryText(r, "phone", &phone, &fail) || !queryText(r, "areaCode", &areaCode, &fail) ||
        !queryInteger(r, "type", &type, &fail) || !queryText(r, "language", &language, &fail))
        return fail;
    const QString value = account_name::canonical(phone, areaCode);
    if (value.isEmpty())
        return accountResult("1", "no account given");
    const bool email = value.contains(QLatin1Char('@'));
    switch (type) {
    case codeRegister:
        // A registration code is refused early for a name registerAccount would refuse later:
        // first one that cannot be a node, then one that is in use.
        if (!account_name::isUsableNode(account_name::node(value)))
            return accountResult("1", "this name cannot be an account's");
        if (valueTaken(value))
            return accountResult("16");
        break;
    case codeSignIn: {
        // The code signs in as "#" and a phone number bound to an account
        // (an e-mail address gets no sign-in code).
        const std::optional<QString> holder = email ? std::nullopt : service_.userWith("mobile", value);
        // An e-mail address has no holder here by the line above, so it ends with "15" just like a
        // phone number nobody has bound.
        if (!holder || !account_name::isUsableNode(value))
            return accountResult("15");
        // The entry carries a code, so this name signs in with the code and not with the account's
        // password. The "#" keeps it apart from the plain entry of the same number, which has no
        // code. It is published at once, as the sign-in happens at the XMPP server.
        signInNames_.insert(QLatin1Char('#') + value, {holder->toLower(), verificationCode()});
        publishSignInNames();
        break;
    }
    case codeRecover:
        // A reset needs an account behind the value; signInHolder is also what resetPassword uses
        // to find it, so the two agree on who that is.
        if (signInHolder(value).isEmpty())
            return accountResult("15");
        break;
    case codeBindPhone:
    case codeBindEmail:
        // The kind of value must match the purpose. Type 11 with a phone number gives true !=
        // false and is refused; type 4 with a phone number gives false != false and goes on.
        if ((type == codeBindEmail) != email)
            return accountResult("1", "not an address of this kind");
        switch (bindCheck(value, r.caller)) {
        case BindCheck::unusable: return accountResult("1", "this value cannot be bound");
        case BindCheck::taken: return accountResult("16");
        case BindCheck::ok: break;
        }
        break;
    default:
        return accountResult("1", "this service sends no such code");
    }
    // The purpose is part of the key, so a code asked for to recover an account ("2:" and the
    // value) does not count for registering one ("0:" and the value).
    codesSent_.insert(QString::number(type) + QLatin1Char(':') + value);
    return accountResult("0", "sent");
}

// Exchanges a code for a token that registerAccount or resetPassword accepts in its place. The
// code has to have been asked for with the same type and value; a wrong code and one never asked
// for get the same answer.
RestStandin::Reply RestStandin::checkCode(const Request& r)
{
    Reply fail;
    QString phone, code;
    qint64 type = 0;
    if (!queryText(r, "phone", &phone, &fail) || !queryInteger(r, "type", &type, &fail) ||
        !queryText(r, "authCode", &code, &fail))
        return fail;
    const QString key = QString::number(type) + QLatin1Char(':') + account_name::canonical(phone);
    // Spaces are dropped before comparing, so a code typed in groups, such as "12 34", counts as
    // "1234".
    if (!codesSent_.contains(key) || code.remove(QLatin1Char(' ')) != verificationCode())
        return {200, {{"result", false}}, {}, {}};
    // A random 64-bit number in hexadecimal. Checking again replaces the earlier token, which then
    // no longer matches.
    const QString token = QString::number(QRandomGenerator::global()->generate64(), 16);
    tokens_.insert(key, token);
    return {200, {{"result", true}, {"token", token.toStdString()}}, {}, {}};
}

// Checks come first, then the account is created on the XMPP server, and the user record is
// written last. A failure at the server therefore leaves no user behind here. The "result" tells
// the client which check failed: "2" the token, "3" or "16" the name, "4" the password, "5" the
// nickname, "6" the picture.
RestStandin::Reply RestStandin::registerAccount(const Request& r)
{
    BodyFields in(r);
    const auto fields = in.texts({"phone", "areaCode", "psw", "token", "language"});
    std::optional<QString> nickName, avatar;
    in.reader().optional("nickName", nickName);
    in.reader().optional("avatar", avatar);
    if (!in.ok())
        return in.failure();
    const QString &phone = fields[0], &areaCode = fields[1], &psw = fields[2], &token = fields[3];

    const QString account = account_name::canonical(phone, areaCode);
    // The same key checkCode stores the token under: type 0, a colon and the canonical value.
    const QString codeKey = QStringLiteral("0:") + account;
    // An empty token: a private deployment, where no code is used.
    if (!token.isEmpty() && tokens_.value(codeKey) != token)
        return accountResult("2");
    const QString node = account_name::node(account);
    if (!account_name::isUsableNode(node))
        return accountResult("16");
    // The name must be free in each way someone could already sign in with it: as an account, as a
    // bound phone number or e-mail address, or as a listed sign-in name. An entry without an
    // account blocks it too.
    if (isUser(node) || service_.userWith("mobile", account) || service_.userWith("email", account) ||
        signInNames_.contains(node))
        return accountResult("3");
    // A meeting's or a room's number is no account's.
    if (numberTaken(node))
        return accountResult("16");
    const std::optional<QString> password = accountPassword(psw);
    if (!password)
        return accountResult("4");
    if (!nickName || nickName->trimmed().isEmpty())
        return accountResult("5");
    std::optional<QString> avatarId;
    // A missing or empty avatar is fine and leaves avatarId unset; a picture that was sent but
    // cannot be kept ends the registration.
    if (avatar && !avatar->isEmpty() && !(avatarId = keepAvatar(*avatar)))
        return accountResult("6");
    if (!accounts_.isConfigured())
        return httpError(503, QStringLiteral("no XMPP server to create the account on"));
    if (const QString error = accounts_.create(node, *password); !error.isEmpty()) {
        options_.log(QStringLiteral("registration of %1 failed: %2").arg(account, error));
        return accountResult("1");
    }
    // Spent once the account exists. After a failure above the token stays, so the client can try
    // again without a new code.
    tokens_.remove(codeKey);
    json record = {{"nickName", nickName->trimmed().toStdString()}};
    // The canonical value decides which fields the record gets: "email" for an address, otherwise
    // "phone" and "mobile" with the area code, where "86" becomes "+86" and an empty one stays
    // empty.
    if (account.contains(QLatin1Char('@'))) {
        record["email"] = account.toStdString();
    } else {
        record["phone"] = account.toStdString();
        record["mobile"] = account.toStdString();
        record["areaCode"] = (areaCode.isEmpty() ? QString() : QLatin1Char('+') + areaCode).toStdString();
    }
    if (avatarId)
        record["avatarID"] = avatarId->toStdString();
    service_.setUser(node, record);
    options_.log(QStringLiteral("registered %1 as %2").arg(account, node));
    // "username" is the value the user registered with, "qpnum" the node the account has on the
    // XMPP server.
    return {200, {{"result", "0"}, {"username", account.toStdString()}, {"qpnum", node.toStdString()}}, {}, {}};
}

// Sets a new password for whichever account the value signs in to, so a bound phone number or
// e-mail address works as well as the account's own name. Refusals carry a message in the
// request's language.
RestStandin::Reply RestStandin::resetPassword(const Request& r)
{
    BodyFields in(r);
    const auto fields = in.texts({"phone", "psw", "token", "language"});
    if (!in.ok())
        return in.failure();
    const QString &phone = fields[0], &psw = fields[1], &token = fields[2], &language = fields[3];

    const QString value = account_name::canonical(phone);
    // Type 2 is the recovery purpose; a token gained for registration is stored under "0:" and is
    // not found here.
    const QString codeKey = QStringLiteral("2:") + value;
    if (!token.isEmpty() && tokens_.value(codeKey) != token)
        return accountResult("1", inLanguage(language, "The verification has expired; ask for a new code.",
                                             "验证已过期，请重新获取验证码。"));
    // The account the value signs in to: its own name, or a phone number or
    // e-mail address bound to it.
    const QString account = signInHolder(value);
    if (account.isEmpty())
        return accountResult("1", inLanguage(language, "There is no such account.", "没有这个账号。"));
    const std::optional<QString> password = accountPassword(psw);
    if (!password)
        return accountResult("1", inLanguage(language, "This password cannot be used.", "这个密码不能使用。"));
    if (!accounts_.isConfigured())
        return httpError(503, QStringLiteral("no XMPP server to change the password on"));
    // The server's own message goes to the log; the client gets a general one.
    if (const QString error = accounts_.setPassword(account, *password); !error.isEmpty()) {
        options_.log(QStringLiteral("password reset of %1 failed: %2").arg(value, error));
        return accountResult("1", inLanguage(language, "The password could not be changed.", "密码未能修改。"));
    }
    // A token resets one password. It is dropped after the server has accepted the change, so a
    // failed attempt can be repeated with it.
    tokens_.remove(codeKey);
    options_.log(QStringLiteral("new password for %1").arg(account));
    // The account's signed-in copies hold the old password: they are told
    // and sign out.
    service_.push(QStringLiteral("call"), QStringLiteral("synergy"), account, QString(),
                  {{"action", "passwordChanged"}});
    return accountResult("0");
}

// Takes one change per request, to the caller's profile ("info") or to the caller's own room
// ("room"). Profile changes go to the user record, room changes to roomSettings_, where
// roomSchedules reads the join password.
RestStandin::Reply RestStandin::changeProfile(const Request& r)
{
    BodyFields in(r);
    in.texts({"reqId"});
    const json* info = in.reader().optionalObject("info");
    const json* room = in.reader().optionalObject("room");
    if (!in.ok())
        return in.failure();
    // The first test is true when both objects are given or neither is. The size test then refuses
    // a second field: {"nickName", "avatar"} has size 2 and is turned down rather than half
    // applied.
    if (!info == !room || (info ? info->size() : room->size()) != 1)
        return invalid(QStringLiteral("body: exactly one change, under \"info\" or \"room\""));

    if (info) {
        JsonReader change(*info, QStringLiteral("body.info"));
        std::optional<QString> nickName, avatar;
        change.optional("nickName", nickName);
        change.optional("avatar", avatar);
        // An object with a single unknown field passes the size test above and is caught here,
        // where neither value is set.
        if (!change.ok() || (!nickName && !avatar))
            return invalid(change.ok() ? QStringLiteral("body.info: \"nickName\" or \"avatar\"") : change.error());
        if (nickName) {
            const QString name = nickName->trimmed();
            if (name.isEmpty())
                return {200, {{"status", false}, {"msg", "The nickname cannot be empty."}}, {}, {}};
            service_.updateUser(r.caller, {{"nickName", name.toStdString()}});
            return accountDone();
        }
        // The avatar is set at this point: the check above demands one of the two, and the
        // nickname's branch has returned.
        const std::optional<QString> id = keepAvatar(*avatar);
        if (!id)
            return {200, {{"status", false}, {"msg", "The picture cannot be read."}}, {}, {}};
        service_.updateUser(r.caller, {{"avatarID", id->toStdString()}});
        return accountDone({{"avatarID", id->toStdString()}});
    }
    JsonReader change(*room, QStringLiteral("body.room"));
    std::optional<QString> joinPsw, hostPsw;
    std::optional<bool> sync;
    change.optional("joinPsw", joinPsw);
    change.optional("hostPsw", hostPsw);
    change.optional("syncHistoryConference", sync);
    if (!change.ok() || (!joinPsw && !hostPsw && !sync))
        return invalid(change.ok() ? QStringLiteral("body.room: \"joinPsw\", \"hostPsw\" or \"syncHistoryConference\"")
                                   : change.error());
    // The lookup creates a null entry for a caller without settings; it becomes an object before
    // fields are written. Settings not named in the request keep their values.
    json& kept = roomSettings_[r.caller];
    if (!kept.is_object())
        kept = json::object();
    if (joinPsw) {
        kept["joinPsw"] = joinPsw->toStdString();
        // The room asks it from the next join on.
        service_.setPersonalRoomPassword(r.caller, *joinPsw);
    }
    if (hostPsw)
        kept["hostPsw"] = hostPsw->toStdString();
    if (sync)
        kept["syncHistoryConference"] = *sync;
    return accountDone();
}

// Binds a phone number or e-mail address to the signed-in account, so that it can sign in with it.
// The user record and signInNames_ have to change together: the record names the holder, the list
// is what the XMPP server reads.
RestStandin::Reply RestStandin::bindValue(const Request& r)
{
    BodyFields in(r);
    const auto fields = in.texts({"phone", "code", "qpNumber"});
    if (!in.ok())
        return in.failure();
    if (fields[2].toLower() != r.caller)
        return {200, refused(403, "not the signed-in account"), {}, {}};
    const QString value = account_name::canonical(fields[0]);
    const QString& code = fields[1];
    const bool email = value.contains(QLatin1Char('@'));
    const QString sentKey = QString::number(email ? codeBindEmail : codeBindPhone) + QLatin1Char(':') + value;
    const QString privateCode = qtext(seed_, "privateBindCode");
    // Two codes are accepted: the usual one, if it was asked for with this kind of value, or the
    // seed's "privateBindCode". The test for an empty private code keeps an empty code in the
    // request from matching a seed that has none.
    const bool codeSent = codesSent_.contains(sentKey) && code == verificationCode();
    if (value.isEmpty() || (!codeSent && (privateCode.isEmpty() || code != privateCode)))
        return {200, refused(4104, "wrong verification code"), {}, {}};
    // Checked again although sendCode did so, because the value may have been taken since, and the
    // private code needs no sendCode at all.
    switch (bindCheck(value, r.caller)) {
    case BindCheck::unusable: return {200, refused(16, "this value cannot be bound"), {}, {}};
    case BindCheck::taken: return {200, refused(16, "bound to another account"), {}, {}};
    case BindCheck::ok: break;
    }
    const char* key = email ? "email" : "mobile";
    const QString name = account_name::node(value);
    const QString& self = r.caller;
    // Read before updateUser overwrites it; the old value's sign-in names could not be found
    // afterwards.
    const QString before = qtext(service_.user(self).value_or(json::object()), key);
    if (!before.isEmpty()) {
        dropSignInNamesOf(before);
        // Changed away, the account's own number or address signs in no
        // more, as after unbinding it.
        if (account_name::node(before) == self && name != self)
            signInNames_.insert(self, {});
    }
    service_.updateUser(self, {{key, value.toStdString()}});
    // Its own number or address, bound again, signs in again.
    if (name != self)
        signInNames_.insert(name, {self, QString()});
    else
        signInNames_.remove(name);
    publishSignInNames();
    // The request for a code is used up by a successful binding; a refusal above leaves it in
    // place for another attempt.
    codesSent_.remove(sentKey);
    return accountDone();
}

// Looks for the value among the caller's bound phone number and e-mail address and clears the
// field that holds it. A value bound to someone else is answered like an unknown one, with 404.
RestStandin::Reply RestStandin::unbindValue(const Request& r)
{
    BodyFields in(r);
    const auto fields = in.texts({"phone", "qpNumber"});
    if (!in.ok())
        return in.failure();
    if (fields[1].toLower() != r.caller)
        return {200, refused(403, "not the signed-in account"), {}, {}};
    const QString value = account_name::canonical(fields[0]);
    const json user = service_.user(r.caller).value_or(json::object());
    for (const char* key : {"mobile", "email"})
        if (!value.isEmpty() && qtext(user, key) == value) {
            // The field is set to an empty text rather than removed, which the other methods here
            // read as nothing bound.
            service_.updateUser(r.caller, {{key, ""}});
            // Has to come before the insert below: it removes the entry under this same name and
            // would take the new blocking entry with it.
            dropSignInNamesOf(value);
            // Unbound, the account's own number or address signs in no more.
            if (const QString name = account_name::node(value); name == r.caller)
                signInNames_.insert(name, {});
            publishSignInNames();
            return accountDone();
        }
    return {200, refused(404, "not bound to this account"), {}, {}};
}

// Whether the caller may bind the value. One that is the caller's already passes, so binding it
// again is no error. Used by sendCode before a code is given and by bindValue before the change.
RestStandin::BindCheck RestStandin::bindCheck(const QString& value, const QString& caller) const
{
    const QString name = account_name::node(value);
    if (!account_name::isUsableNode(name))
        return BindCheck::unusable;
    // The value signs in as the account: it is no other account's value,
    // name, meeting's or room's number.
    const auto holder = service_.userWith(value.contains(QLatin1Char('@')) ? "email" : "mobile", value);
    // An entry without an account belongs to nobody and does not count as another's; the
    // numberTaken test still covers a name that is an account.
    const bool listedForAnother = signInNames_.contains(name) && signInNames_.value(name).account != caller &&
                                  !signInNames_.value(name).account.isEmpty();
    // The caller's own name skips the second half, as numberTaken would report it as taken by the
    // caller itself.
    if ((holder && *holder != caller) || (name != caller && (numberTaken(name) || listedForAnother)))
        return BindCheck::taken;
    return BindCheck::ok;
}

// Stricter than bindCheck, since a registration has no caller whose own values could be allowed:
// whatever uses the name counts, including a sign-in entry without an account.
bool RestStandin::valueTaken(const QString& value) const
{
    const QString name = account_name::node(value);
    return isUser(name) || service_.userWith("mobile", value) || service_.userWith("email", value) ||
           signInNames_.contains(name) || numberTaken(name);
}

// Finds the account a value signs in to, or an empty text. The bound values in the user records
// come first, then the listed names, then the accounts' own names.
QString RestStandin::signInHolder(const QString& value) const
{
    if (value.isEmpty())
        return {};
    if (const auto holder = service_.userWith(value.contains(QLatin1Char('@')) ? "email" : "mobile", value))
        return *holder;
    const QString name = account_name::node(value);
    const auto listed = signInNames_.constFind(name);
    // The list has to be asked before isUser. An account whose own number was unbound still exists
    // under that name, but its entry has an empty account, and that empty text is the answer.
    if (listed != signInNames_.constEnd())
        return listed->account;
    return isUser(name) ? name : QString();
}

// Removes the account from the XMPP server first and stops if that fails, so everything kept here
// stays as it was. Without a configured server that step is skipped and the local data is cleared
// all the same.
RestStandin::Reply RestStandin::closeAccountOf(const QString& number)
{
    const QString node = number.toLower();
    if (accounts_.isConfigured()) {
        if (const QString error = accounts_.remove(number); !error.isEmpty()) {
            options_.log(QStringLiteral("closing %1 failed: %2").arg(number, error));
            return {200, refused(1, "The account could not be closed."), {}, {}};
        }
    }
    service_.removeUser(number);
    // Drops the names that lead to the account, the "#" ones included, and an entry under its own
    // name, which may have an empty account and would not be found by account. erase returns the
    // next position, so the loop advances in both cases.
    for (auto it = signInNames_.begin(); it != signInNames_.end();)
        it = it->account == node || it.key() == node ? signInNames_.erase(it) : std::next(it);
    publishSignInNames();
    roomSettings_.remove(number);
    service_.setPersonalRoomPassword(number, QString());
    // Bookings the account owns go with it; those it is merely a guest of stay with their owners.
    std::erase_if(bookings_, [&](const Booking& b) { return b.owner == number; });
    hiddenHistory_.remove(number);
    options_.log(QStringLiteral("account %1 closed").arg(number));
    return {200, {{"status", true}, {"msg", "success"}}, {}, {}};
}

// Removes both entries a value can have, the plain one and the "#" one that goes with a sign-in
// code. The change stays in memory until the caller publishes it.
void RestStandin::dropSignInNamesOf(const QString& value)
{
    const QString kept = account_name::canonical(value);
    signInNames_.remove(account_name::node(kept));
    signInNames_.remove(QLatin1Char('#') + kept);
}

// Builds the sign-in list from the phone numbers and e-mail addresses in the seed's user records.
// The entries have no code, so these names sign in with the account's password. A value that
// equals the account's name needs no entry.
void RestStandin::seedSignInNames()
{
    for (const json& user : list(seed_, "users")) {
        const QString account = qtext(user, "account").toLower();
        for (const char* key : {"mobile", "email"}) {
            const QString name = account_name::node(account_name::canonical(qtext(object(user, "record"), key)));
            if (!account.isEmpty() && account_name::isUsableNode(name) && name != account)
                signInNames_.insert(name, {account, QString()});
        }
    }
    publishSignInNames();
}

// Writes the complete list, so it has to follow each change of signInNames_ that the XMPP server
// should know of. A failure is logged and not returned: the request that led here still succeeds.
void RestStandin::publishSignInNames()
{
    if (!accounts_.isConfigured())
        return;
    if (const QString error = accounts_.setSignInNames(signInNames_); !error.isEmpty())
        options_.log(QStringLiteral("the sign-in names could not be written: %1").arg(error));
}

// Serves the bytes kept under the id that keepAvatar gave out, with the content type they came
// with.
RestStandin::Reply RestStandin::avatarImage(const Request& r)
{
    const auto it = avatars_.constFind(r.tail);
    if (it == avatars_.constEnd())
        return httpError(404, QStringLiteral("no such picture"));
    Reply reply;
    reply.raw = it->first;
    reply.contentType = it->second;
    return reply;
}

// Keeps a picture sent as a data URL and returns its new id, or nothing if it is not one. The
// bytes are stored as they came; decoding them into a QImage just proves that they are a picture.
std::optional<QString> RestStandin::keepAvatar(const QString& dataUrl)
{
    // "data:image/png;base64,..."
    static const QRegularExpression form(QStringLiteral("^data:(image/[a-z0-9.+-]+);base64,(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(dataUrl);
    if (!m.hasMatch())
        return std::nullopt;
    // With this option a character outside the base64 alphabet makes the decoding fail instead of
    // being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(m.captured(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QImage picture;
    if (!decoded || decoded.decoded.isEmpty() || !picture.loadFromData(decoded.decoded))
        return std::nullopt;
    const QString id = QString::number(QRandomGenerator::global()->generate64(), 16);
    avatars_.insert(id, {decoded.decoded, m.captured(1).toLatin1()});
    return id;
}
