/*
 * Turns received datagrams into rows of a device table. receive() sorts out query packets first,
 * has the rest checked as replies against the addresses last given to setLocalAddresses(), and
 * passes an accepted reply to upsert(), which refreshes, replaces or adds a row; devices() copies
 * the rows out in order. Addresses must therefore be set before replies can be judged. clear()
 * rearms the notice about a full list but leaves the budget of packet lines as spent.
 */
#include "room_device/BYOMDiscoveryState.h"

#include "room_device/BYOMLogText.h"
#include "roomwire/BYOMDiscoveryDatagram.h"

#include <nlohmann/json.hpp>

#include <QHostAddress>

#include <algorithm>

BYOMDiscoveryState::BYOMDiscoveryState(QString serviceName)
    : serviceName_(std::move(serviceName)), sequence_(BYOMDiscoveryDatagram::firstSequence)
{
}

QByteArray BYOMDiscoveryState::nextQuery()
{
    QByteArray query = BYOMDiscoveryDatagram::makeQuery(sequence_, serviceName_);
    ++sequence_;
    return query;
}

bool BYOMDiscoveryState::receive(QByteArrayView datagram, const QString& sender, const QString& label,
                                 const QDateTime& now, const LogHandler& log)
{
    // Checked before the reply parser, so that queries coming back by broadcast do not use up the
    // lines meant for unknown packets. The counter is shared with logUnrecognised(): two query
    // lines leave four for other packets, and two unknown packets first leave none for queries.
    if (BYOMDiscoveryDatagram::isQueryPacket(datagram, serviceName_)) {
        if (ignoredPacketLogCount_ < maximumQueryLogLines) {
            ++ignoredPacketLogCount_;
            if (log)
                log(QStringLiteral("已忽略查询广播回环：来自 ") + sender + QStringLiteral("，监听=") + label +
                    QStringLiteral("，长度 ") + QString::number(datagram.size()) + QStringLiteral("。"));
        }
        return false;
    }
    const auto reply = BYOMLocalNetwork::acceptReply(datagram, serviceName_, QHostAddress(sender), localAddresses_);
    if (!reply) {
        logUnrecognised(datagram, sender, log);
        return false;
    }
    BYOMDiscoveredDevice device;
    device.deviceName = reply->deviceName;
    device.ip = sender;
    device.tcpPort = reply->tcpPort;
    device.serviceName = reply->serviceName;
    device.yoqNum = reply->yoqNum;
    device.lastSeen = now;
    upsert(device, log);
    return true;
}

QString BYOMDiscoveryState::identity(const BYOMDiscoveredDevice& device)
{
    // The "#" keeps number keys apart from address keys, which start with the sender's IP. A
    // device numbered 12 has the key "#12" wherever it answers from, so a new address overwrites
    // its row.
    return device.yoqNum.isEmpty() ? device.id() : QStringLiteral("#") + device.yoqNum;
}

void BYOMDiscoveryState::upsert(const BYOMDiscoveredDevice& device, const LogHandler& log)
{
    const QString key = identity(device);
    const QString id = device.id();
    bool known = devicesByIdentity_.count(key) > 0;
    // An address answers for one device: a row it held under another
    // identity gives way.
    for (auto it = devicesByIdentity_.begin(); it != devicesByIdentity_.end();) {
        if (it->first != key && it->second.id() == id) {
            it = devicesByIdentity_.erase(it);
            known = true;
        } else {
            ++it;
        }
    }
    // Only new devices are refused; known ones still refresh in a full list.
    if (!known && int(devicesByIdentity_.size()) >= maximumDevices) {
        if (!fullLogged_ && log)
            log(QStringLiteral("BYOM 设备列表已满，忽略新设备：") + id + QStringLiteral("。"));
        fullLogged_ = true;
        return;
    }
    devicesByIdentity_[key] = device;
    if (!known && log)
        log(BYOMLogText::jsonShaped({{"Event", "AddServiceInfo"},
                                     {"Type", "ZUVANORBYOM"},
                                     {"DeviceName", device.deviceName.toStdString()},
                                     {"Yoq_num", device.yoqNum.toStdString()},
                                     {"IP", id.toStdString()}}));
}

void BYOMDiscoveryState::logUnrecognised(QByteArrayView datagram, const QString& sender, const LogHandler& log)
{
    if (ignoredPacketLogCount_ >= maximumPacketLogLines)
        return;
    ++ignoredPacketLogCount_;
    if (!log)
        return;
    // first() requires a length within the view, hence the minimum for datagrams shorter than 24
    // bytes.
    const QByteArray prefix = datagram.first(std::min<qsizetype>(datagram.size(), 24)).toByteArray();
    log(QStringLiteral("收到但未识别的 UDP 包：来自 ") + sender + QStringLiteral("，长度 ") +
        QString::number(datagram.size()) + QStringLiteral("，前缀 ") +
        QString::fromLatin1(prefix.toHex(' ').toUpper()) + QStringLiteral("。"));
}

QList<BYOMDiscoveredDevice> BYOMDiscoveryState::devices() const
{
    QList<BYOMDiscoveredDevice> list;
    list.reserve(qsizetype(devicesByIdentity_.size()));
    for (const auto& [id, device] : devicesByIdentity_)
        list.append(device);
    // Rows with equal times keep the map's key order, so the list does not reshuffle between
    // calls.
    std::stable_sort(list.begin(), list.end(), [](const BYOMDiscoveredDevice& a, const BYOMDiscoveredDevice& b) {
        return a.lastSeen > b.lastSeen;
    });
    return list;
}

void BYOMDiscoveryState::clear()
{
    devicesByIdentity_.clear();
    fullLogged_ = false;
}
