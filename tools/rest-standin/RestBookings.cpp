// Bookings: kept with their ids, listed to their owner and guests, edited,
// deleted or left; a booked room shows the booking in its schedule, and a
// booked meeting exists at the service with its subject and password.

#include "rest-standin/RestStandin.h"

#include "rest-standin/RestSupport.h"

#include "core/JsonReader.h"
#include "service-sim/ServiceSimulator.h"

#include <algorithm>

using nlohmann::json;
using namespace restsupport;

namespace {

// A refusal of a booking request, read from its "code".
Reply bookingRefused(int code, const char* msg) { return {200, {{"code", code}, {"msg", msg}}, {}, {}}; }

// A text that does not fit timeFormat gives an invalid time, which saveBooking tests for.
QDateTime bookingTime(const QString& text)
{
    QDateTime at = QDateTime::fromString(text, QString::fromLatin1(timeFormat));
    return at.isValid() ? at : QDateTime();
}

// Every room of the company's device tree.
void bookingRooms(const json& groups, QStringList& out)
{
    // Walks the tree depth first and appends to out, so one list gathers the rooms of nested
    // groups too.
    for (const json& group : groups) {
        for (const json& book : list(group, "books"))
            out << qtext(book, "qpNumber");
        bookingRooms(list(group, "children"), out);
    }
}

// The end is not part of a booking, so one may follow another directly: for 10:00-11:00 and
// 11:00-12:00 the second test is 11:00 < 11:00, no overlap. With 10:30-12:00 as the second, both
// tests hold.
bool bookingOverlaps(const QDateTime& aStart, const QDateTime& aEnd, const QDateTime& bStart, const QDateTime& bEnd)
{
    return aStart < bEnd && bStart < aEnd;
}

} // namespace

// Whether a number is in use anywhere: as a user, a room of the service or the company, a booked
// meeting, or in the seed's history and contacts. New meeting numbers, registrations and bindings
// rely on it to keep one number from meaning two things. An empty number is not taken.
bool RestStandin::numberTaken(const QString& number) const
{
    if (number.isEmpty())
        return false;
    if (isUser(number) || service_.room(number))
        return true;
    QStringList numbers;
    bookingRooms(list(object(seed_, "companyBook"), "deviceTree"), numbers);
    for (const Booking& b : bookings_)
        numbers << qtext(b.item, "roomId");
    for (const json& meeting : list(seed_, "history"))
        numbers << qtext(meeting, "roomId");
    // The contacts are grouped by their owner; a value that is not an array counts as an empty
    // list.
    for (const auto& owner : object(seed_, "contacts").items())
        for (const json& contact : owner.value().is_array() ? owner.value() : json::array())
            numbers << qtext(contact, "num");
    return numbers.contains(number);
}

// The booking as this number sees it, or nothing if it has no part in it. "operateType" is added
// to a copy: "1" for the owner, "2" for a guest. A booking without an owner shows as "1" to
// everybody.
std::optional<json> RestStandin::bookingFor(const Booking& b, const QString& number) const
{
    json item = b.item;
    if (b.owner.isEmpty() || b.owner == number)
        item["operateType"] = "1";
    else if (b.guests.contains(number))
        item["operateType"] = "2";
    else
        return std::nullopt;
    return item;
}

// Points into bookings_, or is null for an unknown id. Adding or erasing a booking can make the
// pointer invalid, so it must not be kept across such a change.
RestStandin::Booking* RestStandin::booking(const QString& bookId)
{
    const auto it = std::find_if(bookings_.begin(), bookings_.end(),
                                 [&](const Booking& b) { return qtext(b.item, "bookId") == bookId; });
    return it == bookings_.end() ? nullptr : &*it;
}

RestStandin::Reply RestStandin::bookingList(const Request& r)
{
    Reply fail;
    qint64 pageIndex = 0, pageSize = 0;
    if (!queryInteger(r, "pageIndex", &pageIndex, &fail) || !queryInteger(r, "pageSize", &pageSize, &fail))
        return fail;
    // Keeps the start index below from going negative; pages are numbered from 1.
    if (pageIndex < 1 || pageSize < 1)
        return invalid(QStringLiteral("query: pages count from 1 and hold at least one booking"));
    // Meetings not yet over, the earliest first.
    std::vector<const Booking*> open;
    // Read once, so that the whole list is measured against the same moment.
    const QDateTime now = rt::now();
    for (const Booking& b : bookings_)
        if (b.end > now && bookingFor(b, r.caller))
            open.push_back(&b);
    // Bookings that start at the same time keep their stored order, so they do not move between
    // pages from one request to the next.
    std::stable_sort(open.begin(), open.end(), [](const Booking* a, const Booking* b) { return a->start < b->start; });
    json datas = json::array();
    // For page 2 with 10 per page and 25 open bookings, i runs from 10 to 19 and "total" is 25. A
    // page past the end is an empty list, not an error. The result of bookingFor is set for each
    // entry, as the loop above admitted no others.
    for (qint64 i = (pageIndex - 1) * pageSize; i < qint64(open.size()) && i < pageIndex * pageSize; ++i)
        datas.push_back(*bookingFor(*open[std::size_t(i)], r.caller));
    return {200, ok({{"datas", datas}, {"total", open.size()}}), {}, {}};
}

// Creates a booking, or replaces one when "bookId" is given. The checks all come before the first
// change, so a refused request leaves the bookings as they were. Malformed fields are answered
// through invalid(), broken booking rules with a code of bookingRefused.
RestStandin::Reply RestStandin::saveBooking(const Request& r)
{
    BodyFields in(r);
    JsonReader& reader = in.reader();
    std::optional<qint64> reqId;
    reader.optional("reqId", reqId);
    // A missing reqId is reported through the reader, like other faults of the body. The ok() test
    // keeps an earlier error from being replaced by this one.
    if (reader.ok() && !reqId)
        reader.fail(QStringLiteral("body.reqId: missing"));
    const auto fields =
        in.texts({"roomSubject", "startT", "endT", "roomId", "joinPsw", "hostPsw", "type", "operateType"});
    std::optional<QString> bookId, deviceNumbers, timeZone, timeZoneId;
    reader.optional("bookId", bookId);
    reader.optional("deviceNumbers", deviceNumbers);
    reader.optional("timeZone", timeZone);
    reader.optional("timeZoneId", timeZoneId);
    if (!in.ok())
        return in.failure();
    const QString &subject = fields[0], &startT = fields[1], &endT = fields[2], &joinPsw = fields[4],
                  &hostPsw = fields[5], &type = fields[6], &operateType = fields[7];
    QString roomId = fields[3];
    const QDateTime start = bookingTime(startT);
    const QDateTime end = bookingTime(endT);
    if (!start.isValid() || !end.isValid())
        return invalid(QStringLiteral("body.startT, body.endT: expected yyyyMMddHHmm"));

    if (subject.trimmed().isEmpty())
        return bookingRefused(4001, "the meeting needs a subject");
    if (end <= start)
        return bookingRefused(4002, "the meeting ends before it starts");
    if (end <= rt::now())
        return bookingRefused(4003, "the meeting would be over already");
    if (operateType != QLatin1String("1") || (type != QLatin1String("0") && type != QLatin1String("1")))
        return bookingRefused(4005, "unknown booking type or operation");
    // Null for a new booking; the steps below use it to tell an edit from a creation. An unknown
    // id and someone else's booking get the same refusal.
    Booking* edited = bookId ? booking(*bookId) : nullptr;
    if (bookId && (!edited || edited->owner != r.caller))
        return bookingRefused(4004, "no such booking of this account");

    const QStringList rooms = deviceNumbers ? deviceNumbers->split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    // Type "1" books rooms: at least one has to be named, all of them must be in the company's
    // device tree, and none may be in a booking that overlaps in time.
    if (type == QLatin1String("1")) {
        QStringList known;
        bookingRooms(list(object(seed_, "companyBook"), "deviceTree"), known);
        if (rooms.isEmpty() || !std::all_of(rooms.begin(), rooms.end(), [&](const QString& n) { return known.contains(n); }))
            return bookingRefused(4006, "a room booking names rooms of the company");
        for (const Booking& other : bookings_) {
            // The booking being edited is left out; otherwise an edit that keeps its time and
            // rooms would collide with itself.
            if (&other == edited || !bookingOverlaps(start, end, other.start, other.end))
                continue;
            const QStringList taken = qtext(other.item, "deviceNumbers").split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (std::any_of(rooms.begin(), rooms.end(), [&](const QString& n) { return taken.contains(n); }))
                return bookingRefused(4109, "a room is booked at that time already");
        }
    }
    // "0": the service gives the meeting a number (an edit keeps the one given).
    if (roomId == QLatin1String("0")) {
        // An edit keeps its number only if that was one given out by the service. If it was the
        // account's own number or is one of the rooms booked now, "0" asks for a new one instead.
        const QString kept = edited ? qtext(edited->item, "roomId") : QString();
        if (!kept.isEmpty() && kept != r.caller && !rooms.contains(kept)) {
            roomId = kept;
        } else {
            // A number of no account, meeting or room.
            while (numberTaken(QString::number(nextMeetingNumber_)))
                ++nextMeetingNumber_;
            // The counter moves past the number given, so the next search starts behind it. If 500
            // and 501 are taken, a counter at 500 gives 502 and stands at 503.
            roomId = QString::number(nextMeetingNumber_++);
        }
    } else if (roomId != r.caller && !(type == QLatin1String("1") && rooms.contains(roomId)) &&
               !(edited && qtext(edited->item, "roomId") == roomId)) {
        // Other than "0", three numbers are allowed: the account's own, one of the rooms in a room
        // booking, and the one the edited booking has already.
        return bookingRefused(4007, "the meeting number is neither new nor the account's own");
    }

    // Starting from the edited booking carries its guests over. The item is built anew below, so a
    // time zone the request leaves out is gone after an edit.
    Booking b = edited ? *edited : Booking{};
    b.owner = r.caller;
    b.start = start;
    b.end = end;
    // An edit keeps its id, so clients can go on using it; a new booking takes the next count,
    // such as "bk-7" and then "bk-8".
    const QString id = edited ? *bookId : QStringLiteral("bk-%1").arg(nextBooking_++);
    b.item = {{"roomSubject", subject.toStdString()},
              {"startT", startT.toStdString()},
              {"endT", endT.toStdString()},
              {"roomId", roomId.toStdString()},
              {"joinPsw", joinPsw.toStdString()},
              {"hostPsw", hostPsw.toStdString()},
              {"bookId", id.toStdString()},
              {"type", type.toStdString()},
              {"deviceNumbers", rooms.join(QLatin1Char(',')).toStdString()}};
    if (timeZone)
        b.item["timeZone"] = timeZone->toStdString();
    if (timeZoneId)
        b.item["timeZoneId"] = timeZoneId->toStdString();
    // The pointer from booking() still holds here, as nothing has been added to or erased from
    // bookings_ since.
    if (edited)
        *edited = std::move(b);
    else
        bookings_.push_back(std::move(b));
    // The meeting can be joined under its subject and password.
    if (!service_.room(roomId)) {
        // Made only for a number that has no room at the service yet. The join password becomes
        // the room's password and the caller its host.
        SimRoom room;
        room.roomId = roomId;
        room.roomName = subject;
        room.password = joinPsw;
        room.host = r.caller;
        service_.setRoom(room);
    }
    return {200, ok({{"bookId", id.toStdString()}}), {}, {}};
}

// Deletes the booking whose id is the tail of the path. The body is parsed just to turn down a
// malformed one.
RestStandin::Reply RestStandin::deleteBooking(const Request& r)
{
    if (BodyFields in(r); !in.ok())
        return in.failure();
    const Booking* b = booking(r.tail);
    // A booking without an owner counts as the caller's, in line with the "1" that bookingFor
    // gives it.
    if (!b || (b->owner != r.caller && !b->owner.isEmpty()))
        return bookingRefused(4004, "no such booking of this account");
    // The distance from the start of the vector turns the pointer into the iterator that erase
    // needs. b must not be used after this.
    bookings_.erase(bookings_.begin() + (b - bookings_.data()));
    return {200, ok(json::object()), {}, {}};
}

// Takes the caller off the guest list; the booking stays for its owner and the other guests.
RestStandin::Reply RestStandin::leaveBooking(const Request& r)
{
    Reply fail;
    QString bookId, number;
    if (!queryText(r, "bookId", &bookId, &fail) || !queryText(r, "number", &number, &fail))
        return fail;
    if (BodyFields in(r); !in.ok())
        return in.failure();
    if (number != r.caller)
        return bookingRefused(403, "not the signed-in account");
    Booking* b = booking(bookId);
    // removeOne does the check and the change in one step: it returns false for someone who is not
    // a guest, who then gets the same refusal as for an unknown booking.
    if (!b || !b->guests.removeOne(number))
        return bookingRefused(4004, "no such booking this account is invited to");
    return {200, ok(json::object()), {}, {}};
}

// The company's room groups with each room's bookings, for a member of the company.
RestStandin::Reply RestStandin::roomSchedules(const Request& r)
{
    const json& book = object(seed_, "companyBook");
    if (!isCompanyMember(book, r.tail))
        return {200, refused(4107, "not a member of a company"), {}, {}};
    // A std::function because the lambda calls itself for the child groups, which an auto variable
    // could not do in its own initializer.
    std::function<json(const json&)> group = [&](const json& g) {
        json children = json::array();
        for (const json& child : list(g, "children"))
            children.push_back(group(child));
        json rooms = json::array();
        for (const json& room : list(g, "books")) {
            const QString number = qtext(room, "qpNumber");
            // Bookings are matched by whole entries of the comma-separated list, so room "12" is
            // not found in a booking of "123". Those already over are included.
            json taken = json::array();
            for (const Booking& b : bookings_)
                if (qtext(b.item, "deviceNumbers").split(QLatin1Char(',')).contains(number))
                    taken.push_back({{"startTime", text(b.item, "startT")},
                                     {"endTime", text(b.item, "endT")},
                                     {"scheduleNumber", text(b.item, "roomId")},
                                     {"scheduleName", text(b.item, "roomSubject")},
                                     {"timeZone", text(b.item, "timeZone")},
                                     {"timeZoneId", text(b.item, "timeZoneId")}});
            // Asking contains first keeps the lookup from creating an empty entry for a room
            // without settings. The result is a temporary that the const reference keeps alive.
            const json& kept = roomSettings_.contains(number) ? roomSettings_[number] : json::object();
            rooms.push_back({{"deviceId", number.toStdString()},
                             {"deviceName", text(room, "nickName")},
                             {"joinPsw", text(kept, "joinPsw")},
                             {"timeZones", taken}});
        }
        // The children have been built by the same function, so the reply nests just as the device
        // tree does.
        return json{{"groupId", integer(g, "groupId", 0)},
                    {"groupName", text(g, "groupName")},
                    {"children", children},
                    {"deviceSchedules", rooms}};
    };
    json groups = json::array();
    for (const json& g : list(book, "deviceTree"))
        groups.push_back(group(g));
    return {200, {{"status", true}, {"code", 200}, {"data", {{"deviceGroups", groups}}}}, {}, {}};
}
