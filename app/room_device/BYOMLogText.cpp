/*
 * Formats values for log lines so that text from outside cannot break a line or show an ICE
 * password. jsonShaped() writes structured events, forLog() shortens and masks free text, the
 * candidate functions reduce a candidate to its type and length, and socketErrno() maps Qt's error
 * categories to errno numbers.
 */
#include "room_device/BYOMLogText.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cerrno>

// Joined by hand because a nlohmann::json object would sort its keys; here members keep the
// caller's order. Keys are written without escaping, so they must be plain names.
QString BYOMLogText::jsonShaped(std::initializer_list<std::pair<const char*, nlohmann::json>> members)
{
    QString line = QStringLiteral("{");
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            line += QStringLiteral(", ");
        first = false;
        line += QLatin1Char('"') + QString::fromUtf8(key) + QStringLiteral("\":");
        // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw.
        line += QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return line + QLatin1Char('}');
}

QString BYOMLogText::forLog(const QString& text)
{
    // The value ends at a backslash or quote as well as at a line break, so inside a JSON string
    // the mask stops before an escaped \r\n. A password cut short by the length limit still
    // matches, as the value may have any length.
    static const QRegularExpression icePwd(QStringLiteral(R"((a=ice-pwd:)[^\\"\r\n]*)"));
    QString cut = text.size() > maxLoggedLength ? text.left(maxLoggedLength) + QStringLiteral("…") : text;
    return cut.replace(icePwd, QStringLiteral("\\1***"));
}

QString BYOMLogText::candidateType(const QString& candidateText)
{
    static const QRegularExpression type(QStringLiteral(R"(\btyp\s+([a-z]+))"));
    const auto match = type.match(candidateText);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("?");
}

QString BYOMLogText::candidateSummary(const QString& candidateText)
{
    return QStringLiteral("candidate 类型 ") + candidateType(candidateText) + QStringLiteral("，长度 ") +
           QString::number(candidateText.size());
}

// Qt reports categories, so some results are only the nearest errno: a failed name lookup becomes
// EHOSTUNREACH, and whatever is not listed becomes EIO.
int BYOMLogText::socketErrno(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::SocketResourceError:
        return ENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError:
        return EMSGSIZE;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return EADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}
