#pragma once

#include <QString>

#include <optional>
#include <variant>

// Kind of meeting or call a meeting or call window was opened for.
enum class CallType : int {
    call = 0,
    incoming = 1,
    create_room = 2,
    join_room = 3,
    invite_join_room = 4,
    quick_meeting = 5,
};
std::optional<CallType> callTypeFromRaw(int raw);

// Progress of one request, published on a view model's reqStatusSubject.
struct ReqStatus {
    enum class Kind { success, failure, requesting };
    Kind kind = Kind::requesting;
    std::optional<QString> info; // failure only: message for the user
    std::optional<QString> type; // operation name

    static ReqStatus success(std::optional<QString> type = std::nullopt);
    static ReqStatus failure(std::optional<QString> info = std::nullopt,
                             std::optional<QString> type = std::nullopt);
    static ReqStatus requesting();

    bool operator==(const ReqStatus&) const = default;
};

// Cloud recording state shown by the meeting tool bar.
enum class RecordStatus { unstart, recording, puased };

// Which pop-over a tool-bar button opened.
enum class PopoverType {
    video,
    voice,
    mic,
    stopReceive,
    audioSetup,
    shareVoice,
    fluency,
    none,
    start,
    puase,
    resume,
    stop,
    forHost,
    forAll,
};

// One change of the signed-in user's profile or room.
struct ModifyMyInfo {
    struct avatar { QString value; };
    struct nickName { QString value; };
    struct joinPsw { QString value; };
    struct hostPsw { QString value; };
    struct syncHistoryConference { bool value = false; };
    using Value = std::variant<avatar, nickName, joinPsw, hostPsw, syncHistoryConference>;

    Value value;
};
