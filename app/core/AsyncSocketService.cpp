/*
 * Keeps one TCP connection over which JSON records travel as lines, and hands each received object
 * to the receiver registered for its "dataType". Public calls that touch the connection go through
 * onOwnThread, so its state is used on the socket's thread, while the receiver map has a lock. A
 * record sent while unconnected starts an attempt and waits in pending_ until the registration
 * line has gone out. Incoming bytes pass from receive to routeLine to route. The loss of a
 * connection is handled once per attempt, in a queued call that resets the state before telling
 * the receivers.
 */
#include "core/AsyncSocketService.h"

#include "json/BoundedJson.h"

#include "core/Log.h"
#include "core/LogRedaction.h"
#include "core/QtJson.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>

#include <utility>

using nlohmann::json;

namespace {

// The head ends with the opening quote of the number and the tail begins with its closing quote,
// so the text between them must be escaped but not quoted.
constexpr char registrationHead[] = R"({"body": {}, "head": { "dataType": "conn_reg", "number": ")";
constexpr char registrationTail[] = "\", \"source\": \"MAC\", \"reqId\":\"aabbcc1234\" } } \r\n";

// Invalid UTF-8 in a string is replaced instead of making dump throw. Line ends inside strings
// come out escaped, so the result stays on one line.
std::string compactJson(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

AsyncSocketService& AsyncSocketService::shared()
{
    // The instance is never deleted, so its destructor does not run at program exit, when Qt's own
    // objects may already be gone.
    static AsyncSocketService* service = new AsyncSocketService;
    return *service;
}

AsyncSocketService::AsyncSocketService() : clientSocket_(std::make_unique<QTcpSocket>())
{
    // The first caller of shared() may be on any thread. Moving the socket to the application's
    // thread ties its signals and the queued calls to that thread's event loop.
    if (auto* app = QCoreApplication::instance(); app && clientSocket_->thread() != app->thread())
        clientSocket_->moveToThread(app->thread());

    QTcpSocket* socket = clientSocket_.get();
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] { onConnected(); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { receive(socket->readAll()); });
    // An error that leaves the socket connected only has its text kept, for the log line of a
    // later disconnect.
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError) {
        lastError_ = socket->errorString();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            scheduleDisconnected();
    });
    QObject::connect(socket, &QTcpSocket::stateChanged, socket, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            scheduleDisconnected();
    });
}

AsyncSocketService::~AsyncSocketService()
{
    // Closing below must not call back into a half-destroyed service.
    clientSocket_->disconnect();
    clientSocket_->abort();
}

// On the socket's thread `fn` runs at once, so nested calls finish before the outer one goes on.
// From another thread it is queued and the caller returns first; calls from one thread keep their
// order.
void AsyncSocketService::onOwnThread(std::function<void()> fn)
{
    if (QThread::currentThread() == clientSocket_->thread())
        fn();
    else
        QMetaObject::invokeMethod(clientSocket_.get(), std::move(fn), Qt::QueuedConnection);
}

// "host:5222" gives the host and 5222. Empty pieces are skipped, so ":5222" leaves one piece and
// is refused, as are "host:0" and "host:70000".
std::optional<std::pair<QString, int>> AsyncSocketService::parseAddress(const QString& address)
{
    const QStringList pieces = address.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    bool ok = false;
    const int port = pieces.at(1).toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return std::make_pair(pieces.at(0), port);
}

void AsyncSocketService::configure(const QString& address, const QString& number)
{
    onOwnThread([this, address, number] {
        // The number is taken even when the address is then refused.
        number_ = number;
        const auto parsed = parseAddress(address);
        if (!parsed) {
            logError(QStringLiteral("push socket address is not host:port with a port in 1-65535: ") + address);
            return;
        }
        configure(parsed->first, parsed->second, number);
    });
}

void AsyncSocketService::configure(const QString& host, int port, const QString& number)
{
    onOwnThread([this, host, port, number] {
        number_ = number;
        if (host.isEmpty() || port < 1 || port > 65535) {
            logError(QStringLiteral("push socket address is not valid: ") + host + QLatin1Char(':') +
                     QString::number(port));
            return;
        }
        // Only the first valid configuration moves the state to idle. If an attempt or connection
        // is under way the state stays, connectNow does nothing, and the new host and port serve
        // the next attempt.
        int expected = notConfigured;
        connetState_.compare_exchange_strong(expected, idle);
        host_ = host;
        port_ = port;
        connectNow();
    });
}

void AsyncSocketService::setNumber(const QString& number)
{
    // An open connection is not registered again; the new number goes into later records and the
    // next registration.
    onOwnThread([this, number] { number_ = number; });
}

void AsyncSocketService::connect()
{
    onOwnThread([this] { connectNow(); });
}

void AsyncSocketService::connectNow()
{
    // Does nothing before a configuration, during an attempt, while connected, or after
    // disconnect() has cleared the host.
    if (connetState_ != idle || host_.isEmpty())
        return;
    connetState_ = connecting;
    // The attempt number lets a late disconnect call be told from one for the current attempt. The
    // buffer is emptied so that half a line from the previous connection is not joined to the
    // first bytes of this one.
    ++attempt_;
    lastError_.clear();
    buffer_.clear();
    discardingLine_ = false;
    clientSocket_->connectToHost(host_, quint16(port_));
    if (connetState_ == connecting && clientSocket_->state() == QAbstractSocket::UnconnectedState) {
        // Refused before any attempt was made: the next send or
        // configuration may try again.
        logDebug(QStringLiteral("try connect error: ") + clientSocket_->errorString());
        connetState_ = idle;
        pending_.clear();
    }
}

void AsyncSocketService::onConnected()
{
    logDebug(QStringLiteral("connect success"));
    connetState_ = connected;
    isConnect_ = true;
    // The registration must be the first line on the connection; the held records follow in the
    // order they were sent.
    clientSocket_->write(registrationLine(number_));
    for (const QByteArray& line : pending_)
        clientSocket_->write(line);
    pending_.clear();
}

void AsyncSocketService::scheduleDisconnected()
{
    // Qt reports a lost or refused connection through a state change and an
    // error, in either order; handle both once, after both have arrived.
    if (disconnectQueuedFor_ == attempt_)
        return;
    disconnectQueuedFor_ = attempt_;
    QMetaObject::invokeMethod(
        clientSocket_.get(), [this, attempt = attempt_] { onDisconnected(attempt); }, Qt::QueuedConnection);
}

void AsyncSocketService::onDisconnected(quint64 attempt)
{
    // If attempt 3 fails inside connectNow and attempt 4 starts at once, the call queued for 3
    // finds attempt_ at 4 and returns. Without a new attempt, the idle state stops it.
    const int state = connetState_;
    if (attempt != attempt_ || (state != connecting && state != connected))
        return;
    logInfo(QStringLiteral("socketDidDisconnect"));
    if (!lastError_.isEmpty())
        logError(QStringLiteral("error -> ") + lastError_);
    // The state is reset before the receivers are told, so one of them may connect again from
    // didDisconnect.
    connetState_ = idle;
    isConnect_ = false;
    pending_.clear();
    buffer_.clear();
    discardingLine_ = false;

    // The receivers are copied so that they are called without the lock and may add or remove
    // themselves. The shared pointers keep them alive meanwhile. A receiver registered for two
    // types is told twice.
    std::vector<std::shared_ptr<SocketServiceDelegate>> receivers;
    {
        std::lock_guard guard(lock_);
        for (const auto& [type, receiver] : socketServiceDelegates_)
            receivers.push_back(receiver);
    }
    for (const auto& receiver : receivers)
        receiver->didDisconnect();
}

QByteArray AsyncSocketService::registrationLine(const QString& number)
{
    // The fixed text with its spacing; only the number is escaped.
    const std::string quoted = compactJson(json(number));
    QByteArray line(registrationHead);
    line.append(quoted.data() + 1, qsizetype(quoted.size()) - 2);
    line.append(registrationTail);
    return line;
}

QByteArray AsyncSocketService::recordLine(const QString& dataType, const QString& number, const json& body)
{
    json head = json::object();
    head["dataType"] = dataType;
    head["number"] = number;
    head["source"] = "MAC";
    // The type is also the name of a head field: for type "abc" the head holds "abc": "111".
    head[dataType.toStdString()] = "111";
    head["ver"] = "3";
    // Two pairs that each begin with a string make this an object, not an array.
    const json record{{"head", head}, {"body", body}};
    QByteArray line = QByteArray::fromStdString(compactJson(record));
    line.append("\r\n");
    return line;
}

void AsyncSocketService::send(const QString& dataType, const json& body)
{
    sendRecord(dataType, body, std::nullopt);
}

void AsyncSocketService::send(const QString& dataType, const json& body, const QString& number)
{
    sendRecord(dataType, body, number);
}

void AsyncSocketService::sendRecord(const QString& dataType, const json& body, const std::optional<QString>& number)
{
    onOwnThread([this, dataType, body, number] {
        // Without a number of its own the record takes number_ as it is when this runs on the
        // socket's thread, so a setNumber made earlier from the same thread counts.
        QByteArray line = recordLine(dataType, number.value_or(number_), body);
        // Both states are checked because connetState_ stays connected until the queued
        // onDisconnected runs, while the socket may already be closed.
        if (connetState_ == connected && clientSocket_->state() == QAbstractSocket::ConnectedState) {
            clientSocket_->write(line);
            return;
        }
        connectNow();
        // A record is held only while an attempt is under way; if none could be started it is not
        // kept.
        if (connetState_ == connecting)
            pending_.push_back(std::move(line));
    });
}

void AsyncSocketService::disconnect()
{
    onOwnThread([this] {
        // Without a host, later sends cannot open the connection again until it is configured
        // anew.
        host_.clear();
        port_ = 0;
        const auto state = clientSocket_->state();
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState) {
            // An attempt still under way would otherwise complete first and
            // then write the registration and any held records.
            pending_.clear();
            clientSocket_->abort();
        } else {
            // Unlike abort, this lets data already written go out before the socket closes.
            clientSocket_->disconnectFromHost();
        }
    });
}

// Each type has one receiver: a new one replaces the old, and a null one removes it.
void AsyncSocketService::addSocketServiceDelegate(const QString& dataType,
                                                  std::shared_ptr<SocketServiceDelegate> receiver)
{
    std::lock_guard guard(lock_);
    if (receiver)
        socketServiceDelegates_[dataType] = std::move(receiver);
    else
        socketServiceDelegates_.erase(dataType);
}

void AsyncSocketService::removeSocketServiceDelegate(const QString& dataType)
{
    std::lock_guard guard(lock_);
    socketServiceDelegates_.erase(dataType);
}

// The chunk "ab\ncd" yields the line "ab" and leaves "cd" in buffer_ for the next read. Lines are
// routed only after the scan, so a receiver that touches the connection does not disturb the
// buffer midway.
void AsyncSocketService::receive(const QByteArray& chunk)
{
    // Only the new bytes are scanned: the unfinished line is kept as it is
    // until its line end arrives, however many reads that takes.
    std::vector<QByteArray> lines;
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', from);
        const qsizetype stop = end < 0 ? chunk.size() : end;
        if (!discardingLine_) {
            // One byte more than the cap for the CR before the line end.
            if (buffer_.size() + (stop - from) > maxLineLength + 1) {
                logOverLongLine();
                buffer_ = QByteArray();
                // The flag outlives this call: the rest of the line is skipped over as many reads
                // as it takes, and normal reading resumes after its line end.
                discardingLine_ = true;
            } else {
                buffer_.append(chunk.constData() + from, stop - from);
            }
        }
        if (end < 0)
            break;
        from = end + 1;
        if (discardingLine_) {
            discardingLine_ = false; // the end of an over-long line
            continue;
        }
        QByteArray line = std::exchange(buffer_, QByteArray());
        if (line.endsWith('\r'))
            line.chop(1);
        // A line one byte over the cap and without a CR passes the check on the buffer and is
        // caught here.
        if (line.size() > maxLineLength)
            logOverLongLine();
        else
            lines.push_back(std::move(line));
    }
    for (const QByteArray& line : lines)
        routeLine(line);
}

void AsyncSocketService::logOverLongLine()
{
    logError(QStringLiteral("push socket line longer than ") + QString::number(maxLineLength) +
             QStringLiteral(" bytes dropped"));
}

QString AsyncSocketService::loggedText(const QString& text)
{
    if (text.size() <= maxLoggedLength)
        return text;
    qsizetype cut = maxLoggedLength;
    // A cut between the two halves of a surrogate pair would leave a broken character, so it moves
    // back by one.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("... (") + QString::number(text.size()) + QStringLiteral(" characters)");
}

void AsyncSocketService::routeLine(const QByteArray& line)
{
    // With the stateless flag a sequence cut off at the end of the line counts as an error too,
    // instead of being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError()) {
        logError(QStringLiteral("json解析出错 连json字符串都没有解析出来 可能data就是空 lenght : ") +
                 QString::number(line.size()));
        return;
    }
    if (text.trimmed().isEmpty())
        return; // a blank line between messages

    const std::optional<json> parsed =
        BoundedJson::parse(std::string_view(line.constData(), std::size_t(line.size())), maxNestingDepth);
    if (!parsed) {
        // "}{" suggests two objects run together on one line; only then does a failed parse log
        // the text.
        if (text.contains(QStringLiteral("}{")))
            logError(QStringLiteral("json解析出错 json字符串是 -> ") + loggedText(text));
        else
            logError(QStringLiteral("json解析出错"));
        return;
    }
    const json& message = *parsed;
    if (!message.is_object()) {
        logError(QStringLiteral("json解析出错 json字符串是 -> ") + loggedText(text));
        return;
    }
    // Only the log gets the redacted copy; the receiver gets the message as it was parsed.
    logDebug(QStringLiteral("json内容 -> ") +
             loggedText(QString::fromStdString(compactJson(LogRedaction::redacted(message, false)))));
    // An object without a text "dataType" is dropped with no further log line.
    const auto type = message.find("dataType");
    if (type == message.end() || !type->is_string())
        return;
    route(QString::fromStdString(type->get<std::string>()), message);
}

void AsyncSocketService::route(const QString& dataType, const json& message)
{
    // The pointer is copied under the lock and called outside it, so the receiver may change the
    // registrations and stays alive even if it is removed during the call. A type without a
    // receiver is ignored.
    std::shared_ptr<SocketServiceDelegate> receiver;
    {
        std::lock_guard guard(lock_);
        const auto it = socketServiceDelegates_.find(dataType);
        if (it != socketServiceDelegates_.end())
            receiver = it->second;
    }
    if (receiver)
        receiver->didReceiveMessage(message);
}
