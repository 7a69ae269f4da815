/*
 * Cuts a room's day into half-hour slots and decides which of them are past, booked or open to
 * choice. bookedSlots gives an ascending list for SlotChooser's orderedIdx, and isBooked searches
 * it by halving, so a list out of order gives wrong answers. A click takes the chooser from idle
 * to choosing the end to a fixed span; its methods read expireIdx and orderedIdx but don't set
 * them.
 */
#include "booking/RoomSlots.h"

#include "data/DeviceSchedule.h"
#include "data/RoomDeviceGroups.h"
#include "runtime/Clock.h"

#include <algorithm>

namespace room_slots {

int slotIndex(int hour, int minute)
{
    return 2 * (hour - kFirstHour) + (minute >= 30 ? 1 : 0);
}

std::pair<QDateTime, QDateTime> slotDates(const QDate& day, int k)
{
    // k = 5 gives 7 + 2 = 9 and an odd remainder, so 09:30. From k = 34 the hour reaches 24, an
    // invalid QTime, and the fallback below is taken.
    const QTime startTime(kFirstHour + k / 2, k % 2 ? 30 : 0);
    const QDateTime start(day, startTime);
    if (!day.isValid() || !startTime.isValid() || !start.isValid()) {
        const QDateTime now = rt::now();
        return {now, now};
    }
    return {start, start.addSecs(30 * 60)};
}

int expireIdx(const QDate& day, const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    if (local.date() != day)
        return -1;
    const int h = local.time().hour();
    // At 09:10 the result is 18 - 13 = 5, so slots 0 to 4 are past; at 09:30 it is 18 - 12 = 6.
    const int m = local.time().minute();
    if (h < kFirstHour)
        return -1;
    // The slot in progress counts as past; after 23:00 every slot has begun.
    return std::min(m > 29 ? 2 * h - 12 : 2 * h - 13, kSlotCount);
}

std::vector<int> bookedSlots(const DeviceSchedule& schedule, const QDate& day, int expired)
{
    std::vector<int> ordered;
    const QString format = QStringLiteral("yyyyMMddHHmm");
    for (const auto& entry : schedule.timeZones) {
        if (!entry)
            continue;
        const QDateTime start = QDateTime::fromString(entry->startTime, format);
        const QDateTime end = QDateTime::fromString(entry->endTime, format);
        if (!start.isValid() || !end.isValid() || start.date() != day)
            continue;
        const int startHour = start.time().hour();
        const int s = startHour >= kFirstHour ? slotIndex(startHour, start.time().minute()) : -1;
        const int endHour = end.time().hour();
        if (endHour < kFirstHour)
            continue;
        // From 09:00 to 10:15, s = 4 and e = 6, which books slots 4 and 5. An end at 23:00 gives e
        // = 32, so slot 31 is still covered.
        const int e = slotIndex(endHour, end.time().minute());
        if (s >= 0 && s <= e && e > expired)
            for (int k = s; k < e; ++k)
                ordered.push_back(k);
    }
    std::sort(ordered.begin(), ordered.end());
    return ordered;
}

std::vector<std::shared_ptr<DeviceSchedule>>
filteredSchedules(const std::vector<std::shared_ptr<RoomDeviceGroups>>& groups, int selGroupIdx,
                  const QString& search)
{
    std::vector<std::shared_ptr<DeviceSchedule>> list;
    const auto take = [&list](const RoomDeviceGroups& group) {
        for (const auto& room : group.deviceSchedules) {
            if (!room)
                continue;
            // The rooms are shared objects, so other holders see this name too.
            room->groupName = group.groupName;
            list.push_back(room);
        }
    };
    if (selGroupIdx == 0) {
        for (const auto& group : groups) {
            if (!group)
                continue;
            take(*group);
            for (const auto& child : group->children)
                if (child)
                    take(*child);
        }
    } else if (!groups.empty() && groups.front() && selGroupIdx > 0) {
        // Choice 1 is child 0; an index past the children leaves the list empty.
        const auto& children = groups.front()->children;
        if (std::size_t(selGroupIdx - 1) < children.size() && children[std::size_t(selGroupIdx - 1)])
            take(*children[std::size_t(selGroupIdx - 1)]);
    }
    if (!search.isEmpty()) {
        std::erase_if(list, [&search](const std::shared_ptr<DeviceSchedule>& room) {
            return !room->deviceName.contains(search, Qt::CaseInsensitive)
                && !room->deviceId.contains(search, Qt::CaseInsensitive);
        });
    }
    return list;
}

bool SlotChooser::isBooked(int k) const
{
    return std::binary_search(orderedIdx.begin(), orderedIdx.end(), k);
}

bool SlotChooser::crossesBooking(int a, int b) const
{
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    // With slot 6 booked, (4, 6) gives false and (4, 7) true.
    return std::any_of(orderedIdx.begin(), orderedIdx.end(), [&](int k) { return k >= low && k < high; });
}

bool SlotChooser::canPreview(int k) const
{
    return isChoosingEnd() && (firstIdx == k || !crossesBooking(firstIdx, k));
}

SlotChooser::Click SlotChooser::click(int k)
{
    if (k < 0 || k >= kSlotCount || isPast(k) || isBooked(k))
        return Click::ignored;
    if (firstIdx == -1 || secondIdx != -1) {
        restartAt(k);
        return Click::started;
    }
    if (firstIdx != k && crossesBooking(firstIdx, k))
        return Click::ignored;
    // May equal firstIdx, for a second click on the same slot, or lie below it: the choice can run
    // backwards.
    secondIdx = k;
    return Click::fixed;
}

void SlotChooser::restartAt(int k)
{
    clear();
    firstIdx = k;
}

} // namespace room_slots
