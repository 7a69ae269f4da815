#pragma once

#include "core/SocketServiceDelegate.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

// The push socket: one plain TCP connection to the statistics address. JSON
// records go out one per line (CR LF), the server's pushes come in one JSON
// object per line and are routed by their top-level "dataType" to one
// receiver per type. There is no timer and no automatic reconnection: the
// next send or configuration connects again.
//
// The socket lives on the GUI thread; calls made on another thread are
// queued there.
class AsyncSocketService {
public:
    // Values of connetState().
    static constexpr int notConfigured = -1;
    static constexpr int idle = 0;
    static constexpr int connecting = 1;
    static constexpr int connected = 2;

    // A line longer than this (without its line end) is dropped.
    static constexpr qsizetype maxLineLength = 1024 * 1024;
    // Received text written to the log is cut to this many UTF-16 units.
    static constexpr qsizetype maxLoggedLength = 1024;
    // Deeper JSON nesting is rejected as malformed.
    static constexpr int maxNestingDepth = 64;

    static AsyncSocketService& shared();

    AsyncSocketService();
    ~AsyncSocketService();
    AsyncSocketService(const AsyncSocketService&) = delete;
    AsyncSocketService& operator=(const AsyncSocketService&) = delete;

    // Sets the account number and the address, "host:port" as the server's
    // configuration gives it, then connects unless a connection is already
    // open or opening. An address without a host, or whose port is not a
    // number in 1-65535, is logged and changes nothing else.
    void configure(const QString& address, const QString& number);
    void configure(const QString& host, int port, const QString& number);
    // The account number written into every outgoing head.
    void setNumber(const QString& number);

    // Opens the connection when idle and configured.
    void connect();
    // Writes one record {"head": ..., "body": body}, then connects if needed.
    // A record sent while the connection opens goes out right after the
    // registration line; with no connection under way it is dropped.
    void send(const QString& dataType, const nlohmann::json& body);
    // The same with `number` in this record's head instead of the account
    // number (the account number stays as it is).
    void send(const QString& dataType, const nlohmann::json& body, const QString& number);
    // Closes the connection and forgets the address until the next configuration.
    void disconnect();

    // One receiver per data type; a newer one replaces the older.
    void addSocketServiceDelegate(const QString& dataType, std::shared_ptr<SocketServiceDelegate> receiver);
    void removeSocketServiceDelegate(const QString& dataType);

    int connetState() const { return connetState_.load(); }
    bool isConnect() const { return isConnect_.load(); }
    // GUI thread only.
    QString host() const { return host_; }
    int port() const { return port_; }
    QString number() const { return number_; }

    // Bytes read from the connection: buffered and split at line ends (LF,
    // an optional CR before it); every complete line is routed (GUI thread).
    // A message is only taken at its line end, so how the bytes were split
    // into reads changes nothing.
    void receive(const QByteArray& chunk);

    // `text` as it may be logged: cut to maxLoggedLength, with its length.
    static QString loggedText(const QString& text);

    // The registration line written first on every connection.
    static QByteArray registrationLine(const QString& number);
    // The line of one data record.
    static QByteArray recordLine(const QString& dataType, const QString& number, const nlohmann::json& body);
    // Host and port of "host:port"; nothing when either is missing or invalid.
    static std::optional<std::pair<QString, int>> parseAddress(const QString& address);

private:
    void onOwnThread(std::function<void()> fn);
    void sendRecord(const QString& dataType, const nlohmann::json& body, const std::optional<QString>& number);
    void connectNow();
    void onConnected();
    void scheduleDisconnected();
    void onDisconnected(quint64 attempt);
    void routeLine(const QByteArray& line);
    static void logOverLongLine();
    void route(const QString& dataType, const nlohmann::json& message);

    std::unique_ptr<QTcpSocket> clientSocket_;

    std::mutex lock_; // guards socketServiceDelegates_
    std::map<QString, std::shared_ptr<SocketServiceDelegate>> socketServiceDelegates_;

    std::atomic<bool> isConnect_{false};
    std::atomic<int> connetState_{notConfigured};
    QString host_;
    int port_ = 0;
    QString number_;

    quint64 attempt_ = 0;
    quint64 disconnectQueuedFor_ = 0;
    QString lastError_;
    std::vector<QByteArray> pending_;
    QByteArray buffer_;
    bool discardingLine_ = false;
};
