#pragma once

// The half-hour grid of a room's day, 07:00 to 23:00, and the choice of a
// span in it. Plain values: the row paints what these decide.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class DeviceSchedule;
class RoomDeviceGroups;

namespace room_slots {

inline constexpr int kSlotCount = 32;
inline constexpr int kFirstHour = 7;

// 2(h − 7) + (m ≥ 30): 23:00 and 23:30 give 32 and 33, past the last slot.
int slotIndex(int hour, int minute);

// Start and end of slot k of `day` (local time); the current time for both
// when the day is invalid.
std::pair<QDateTime, QDateTime> slotDates(const QDate& day, int k);

// Slots of `day` already begun at `now`: −1 before 07:00 or on another day,
// at most the whole grid.
int expireIdx(const QDate& day, const QDateTime& now);

// The booked slots of `day`, ascending, duplicates kept. Times are wall-clock
// "yyyyMMddHHmm"; the zone fields are not read. A booking counts from its
// start slot up to the slot holding its end, that one excluded, and only when
// it ends after the past slots.
std::vector<int> bookedSlots(const DeviceSchedule& schedule, const QDate& day, int expireIdx);

// The rooms listed for a group choice and a search. `selGroupIdx` 0: every
// top group's rooms, then the rooms of its direct children; k > 0: the rooms
// of child k of the first top group. Each room's groupName becomes the name
// of the group it is listed under. The search keeps rooms whose name or
// number contains it, ignoring case.
std::vector<std::shared_ptr<DeviceSchedule>>
filteredSchedules(const std::vector<std::shared_ptr<RoomDeviceGroups>>& groups, int selGroupIdx,
                  const QString& search);

// The choice of a span in one row: idle, choosing the end (firstIdx set),
// span fixed (both set).
class SlotChooser {
public:
    enum class Click {
        ignored,  // past, booked, or across a booking
        started,  // first slot chosen: the start pop-up opens
        fixed,    // second slot chosen: the confirm pop-up opens
    };

    int firstIdx = -1;
    int secondIdx = -1;
    int expireIdx = -1;
    std::vector<int> orderedIdx;

    bool isPast(int k) const { return k < expireIdx; }
    bool isBooked(int k) const;
    bool isChoosingEnd() const { return firstIdx >= 0 && secondIdx < 0; }
    // A booked slot lies in [min(a, b), max(a, b)).
    bool crossesBooking(int a, int b) const;
    // While choosing the end: the preview may move to k.
    bool canPreview(int k) const;

    Click click(int k);
    // Back to idle.
    void clear() { firstIdx = secondIdx = -1; }
    // Idle, then k chosen again as first slot.
    void restartAt(int k);
};

} // namespace room_slots
