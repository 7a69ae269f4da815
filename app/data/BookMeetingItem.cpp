#include "data/BookMeetingItem.h"

#include "core/DateTool.h"
#include "core/Default.h"
#include "core/JsonReader.h"
#include "core/QtJson.h"

namespace {

void putDate(nlohmann::json& j, const char* key, const std::optional<QDateTime>& date)
{
    if (date)
        default_detail::write(j[key], *date);
}

void putText(nlohmann::json& j, const char* key, const std::optional<QString>& text)
{
    if (text)
        j[key] = *text;
}

// Sets `local` and `display` from one time text.
void resolve(const QString& text, const QTimeZone& zone, std::optional<QDateTime>& local,
             std::optional<QDateTime>& display)
{
    const auto parsed = DateTool::date(text, QString::fromLatin1(BookMeetingItem::timeTextFormat));
    if (!parsed)
        return;
    local = parsed;
    display = DateTool::convert(*parsed, QTimeZone::systemTimeZone(), zone);
}

} // namespace

std::shared_ptr<BookMeetingItem> BookMeetingItem::decode(const nlohmann::json& value, QString* error)
{
    JsonReader reader(value, QStringLiteral("BookMeetingItem"));
    auto item = std::make_shared<BookMeetingItem>();
    reader.optional("roomName", item->roomName);
    reader.required("roomSubject", item->roomSubject);
    reader.required("startT", item->startT);
    reader.optional("startDate", item->startDate);
    reader.optional("displayStartDate", item->displayStartDate);
    reader.required("endT", item->endT);
    reader.optional("endDate", item->endDate);
    reader.optional("displayEndDate", item->displayEndDate);
    reader.required("roomId", item->roomId);
    reader.required("joinPsw", item->joinPsw);
    reader.required("hostPsw", item->hostPsw);
    reader.required("bookId", item->bookId);
    reader.required("type", item->type);
    reader.required("deviceNumbers", item->deviceNumbers);
    reader.optional("welcomeText", item->welcomeText);
    reader.optional("welcomeTextSub", item->welcomeTextSub);
    reader.optional("welcomePic", item->welcomePic);
    reader.required("operateType", item->operateType);
    reader.optional("timeZone", item->timeZone);
    reader.optional("timeZoneId", item->timeZoneId);
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return nullptr;
    }
    return item;
}

nlohmann::json BookMeetingItem::encode() const
{
    auto j = nlohmann::json::object();
    putText(j, "roomName", roomName);
    j["roomSubject"] = roomSubject;
    j["startT"] = startT;
    putDate(j, "startDate", startDate);
    putDate(j, "displayStartDate", displayStartDate);
    j["endT"] = endT;
    putDate(j, "endDate", endDate);
    putDate(j, "displayEndDate", displayEndDate);
    j["roomId"] = roomId;
    j["joinPsw"] = joinPsw;
    j["hostPsw"] = hostPsw;
    j["bookId"] = bookId;
    j["type"] = type;
    j["deviceNumbers"] = deviceNumbers;
    putText(j, "welcomeText", welcomeText);
    putText(j, "welcomeTextSub", welcomeTextSub);
    putText(j, "welcomePic", welcomePic);
    j["operateType"] = operateType;
    putText(j, "timeZone", timeZone);
    putText(j, "timeZoneId", timeZoneId);
    return j;
}

void BookMeetingItem::resolveDates()
{
    std::optional<QTimeZone> zone;
    if (timeZoneId)
        zone = DateTool::timeZone(*timeZoneId);
    const QTimeZone z = zone.value_or(QTimeZone::systemTimeZone());
    resolve(startT, z, startDate, displayStartDate);
    resolve(endT, z, endDate, displayEndDate);
}
