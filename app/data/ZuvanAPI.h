#pragma once

// Every REST call of the application, each case carrying the values of its
// call. A case derives everything needed to send it (address, method, header
// fields, parameters and how they travel) afresh at each request, from its
// values and from the settings and session cache of that moment.
//
// Build a value from a case and hand it to ZuvanorAPIProtocol::request():
//   provider.request(ZuvanAPI::authcode{.phone = p, .areaCode = "+86", .type = 1, .language = l});

#include "core/SharedEnums.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

class ZuvanAPI {
public:
    // Cases, in the order of their declaration.
    struct download { QUrl url; std::optional<QString> fileName; };
    struct getScanQRLoginPC { QString uuid; };
    struct getWxUserInfo { QString sessionKey; };
    struct checkWxUser { QString openId; QString token; };
    struct checkAppleUser { QString identityToken; };
    struct wxBindPhone {
        QString openId; QString token; QString phone; QString areaCode; QString code;
        QString nickname; QString avatar;
    };
    struct authcode { QString phone; QString areaCode; int type = 0; QString language; };
    struct authcodeCheck { QString phone; int type = 0; QString authCode; };
    struct userRegist {
        QString phone; QString areaCode; QString psw; std::optional<QString> nickName;
        std::optional<QString> avatar; QString token; QString language;
    };
    struct resetPassword { QString phone; QString psw; QString token; QString language; };
    struct modifyMyInfo { ModifyMyInfo type; };
    struct queryConfInfo { QString qpNum; };
    struct queryUserInfoBatch { QStringList numbers; };
    struct unbind { QString phoneOrEmail; QString qpNumber; };
    struct bind { QString phoneOrEmail; QString code; QString qpNumber; };
    struct chatLog { QString sessionId; int pageIndex = 0; int pageSize = 0; };
    struct sendPublishSRSSdp {
        QString srs_url; QString srs_port; QString number; int audioCount = 0; int videoCount = 0;
        QList<QVariantMap> videoInfo; QString roomId; QString sdp;
    };
    struct sendPlaySRSSdp {
        QString srs_url; QString srs_port; QString number; QString selfNumber; QString play_type;
        int width = 0; int height = 0; QString type; QString roomId; QString sdp;
    };
    struct bookMeeting {
        QString subject; QString startT; QString endT; QString roomId; QString joinPwd; QString bookId;
        QString type; QString deviceNumbers; QString oprType; QString timeZone; QString timeZoneId;
    };
    struct bookMeetingList { int pageIndex = 0; int pageSize = 0; };
    struct deleteBookMeeting { QString bookId; QString itemType; QString number; };
    struct bookMeetingShareCode {
        QString roomId; QString roomPwd; QString roomSubject; QString startTime; QString endTime;
        QString inviteSlogan; QString timeZoneId;
    };
    struct getBookRoomGroups { QString qpNumber; };
    struct getCompanyBook { QString qpNumber; };
    struct joinCompany { QString orgCode; QString auditNumber; QString auditSource; QString nickName; QString bindInfo; };
    struct quitCompany { QString qpNumber; };
    struct queryHistoryMeetings { QString qpNumber; std::int32_t joinTime = 0; };
    struct deleteHistoryMeeting { QStringList sessionIds; };
    struct queryHistoryMeetingDetail { QString qpNumber; QString sessionId; };
    struct checkUpdateStatus { QString app; int scope = 0; };
    struct getWxCode {};
    struct accountDeactive {};
    struct queryUserConfig {};
    struct queryAvcConfig {};

    using Value = std::variant<download, getScanQRLoginPC, getWxUserInfo, checkWxUser, checkAppleUser,
                               wxBindPhone, authcode, authcodeCheck, userRegist, resetPassword,
                               modifyMyInfo, queryConfInfo, queryUserInfoBatch, unbind, bind, chatLog,
                               sendPublishSRSSdp, sendPlaySRSSdp, bookMeeting, bookMeetingList,
                               deleteBookMeeting, bookMeetingShareCode, getBookRoomGroups, getCompanyBook,
                               joinCompany, quitCompany, queryHistoryMeetings, deleteHistoryMeeting,
                               queryHistoryMeetingDetail, checkUpdateStatus, getWxCode, accountDeactive,
                               queryUserConfig, queryAvcConfig>;

    enum class Method { GET, POST };

    // How the parameters travel.
    enum class Task {
        download,      // the reply is saved to downloadDestination()
        jsonArrayBody, // the whole body is a JSON array (parameters() is that array)
        urlQuery,      // parameters in the query of the address
        jsonBody,      // parameters as a JSON object body ("{}" when there are none)
    };

    // Where a case's base address comes from.
    enum class AddressKind { defaultAddress, configured, publicWeb, mediaServer, own };

    template <class Case, class = std::enable_if_t<std::is_constructible_v<Value, Case>>>
    ZuvanAPI(Case c) : value(std::move(c))
    {
    }

    Value value;

    // The case's name as declared ("authcode", "bookMeeting", ...).
    QString name() const;
    AddressKind addressKind() const;

    QUrl baseURL() const;
    // Text appended to the base address, with every value percent-encoded;
    // may be empty or start with "/" or "?".
    QString path() const;
    // The address that is requested: the base address with the path glued to
    // its end; each value stays inside its own path segment or query item. An
    // empty URL when a value cannot be placed safely ("." or "..").
    QUrl url() const;
    Method method() const;
    static QString methodText(Method method);
    // "jid" and, except towards download and media-server addresses, "vwt";
    // POST adds "Content-Type": "application/json".
    QMap<QString, QString> headers() const;
    // A JSON object (empty for cases without parameters), or the JSON array of
    // the two array-body cases.
    nlohmann::json parameters() const;
    Task task() const;
    // The file a download is saved to: the base name of `fileName` (or of the
    // URL's last path segment) inside the download folder; nothing when that
    // leaves no usable name.
    std::optional<QString> downloadDestination() const;
    // Empty reply data, for every case.
    QByteArray sampleData() const { return {}; }

    // Whether the "vwt" token is sent: only to the service's own hosts.
    bool sendsToken() const;

    // Settings of the addresses, with their defaults.
    static constexpr auto schemeSetting = "RestApi.scheme";          // "http" or "https"; default "http"
    static constexpr auto publicWebHostSetting = "RestApi.publicWebHost"; // default: the default server host
    static QString scheme();
    static QString publicWebHost();
    // Created once per process (mode 0700): "ZuvanorTouch" in the Downloads
    // folder, else in the temporary folder; never the database's folder.
    static const QString& downloadFolder();
};
