// The messages of the room-device link: what the application sends, and how
// it reads the device's lists of cameras, microphones and speakers from
// whatever layout the device uses.

#include "room_device/BYOMTCPClientService.h"

#include "json/BoundedJson.h"
#include "room_device/BYOMLogText.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QSet>

using nlohmann::json;

namespace {

// Deeper values are not searched; received JSON never nests this far.
constexpr int kSearchDepthLimit = BYOMTCPClientService::maxNestingDepth + 2;

// Tried in this order, and the first key with a usable text wins: {"Name":"", "Label":"Front"}
// gives "Front". An object with none of these keys is taken as a container, not as a device.
const char* const kNameKeys[] = {"Name", "name", "DeviceName", "deviceName", "Label", "label", "Title", "title"};
const char* const kIdKeys[] = {"ID",     "Id",     "id",     "DeviceID", "deviceID", "UniqueID", "uid",
                               "Number", "number", "Path",   "path",     "Value",    "value"};

// A member's value as a name or id: a non-empty string, or a number or a
// boolean in text form.
std::optional<QString> memberText(const json& object, const char* key)
{
    // Relies on `object` being a JSON object; the callers check that first.
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // An empty string counts as absent, so firstText goes on to the next key instead of giving
        // a device a blank name or id.
        if (text.empty())
            return std::nullopt;
        return QString::fromStdString(text);
    }
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (it->is_number_integer())
        return QString::number(it->get<std::int64_t>());
    if (it->is_number_unsigned())
        return QString::number(it->get<std::uint64_t>());
    if (it->is_number_float())
        return QString::number(it->get<double>(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

// N is deduced from the array, so a key list can grow without a count to keep in step.
template <std::size_t N>
std::optional<QString> firstText(const json& object, const char* const (&keys)[N])
{
    for (const char* key : keys)
        if (auto text = memberText(object, key))
            return text;
    return std::nullopt;
}

// Reads a value already known to be a device list. Arrays are walked, a string is a device whose
// id equals its name, and an object with a name is one device. Numbers, booleans and null on their
// own add nothing.
void readDeviceList(const json& value, const QString& kind, int depth, QList<BYOMRemoteMediaDevice>& out)
{
    if (depth > kSearchDepthLimit)
        return;
    if (value.is_array()) {
        for (const json& element : value)
            readDeviceList(element, kind, depth + 1, out);
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get_ref<const std::string&>());
        if (!text.isEmpty())
            out.append({text, text, kind});
    } else if (value.is_object()) {
        // {"Name":"Front","ID":3} becomes id "3", name "Front"; without an id key the name serves
        // as the id too.
        const auto name = firstText(value, kNameKeys);
        if (!name) {
            // An unnamed object only wraps others, so each member's value is read as a list of its
            // own. The member keys are dropped: {"0":"Front","1":"Back"} gives the devices "Front"
            // and "Back".
            for (const auto& member : value.items())
                readDeviceList(member.value(), kind, depth + 1, out);
            return;
        }
        out.append({firstText(value, kIdKeys).value_or(*name), *name, kind});
    }
}

// Looks for the lists anywhere in a message. A member whose key matches an alias goes to
// readDeviceList and is not searched further here; the others are descended into, so
// {"Data":{"CameraList":["Front"]}} still yields "Front".
void collectDevices(const json& value, const QStringList& aliases, const QString& kind, int depth,
                    QList<BYOMRemoteMediaDevice>& out)
{
    if (depth > kSearchDepthLimit)
        return;
    if (value.is_object()) {
        for (const auto& member : value.items()) {
            // Aliases have to be lower case with letters and digits only, since they are compared
            // with the normalized key. The match is on a part of the key: "Video_Devices" becomes
            // "videodevices", which contains "video".
            const QString key = BYOMTCPClientService::normalizedCapabilityKey(QString::fromStdString(member.key()));
            const bool isList = std::any_of(aliases.begin(), aliases.end(),
                                            [&key](const QString& alias) { return key.contains(alias); });
            if (isList)
                readDeviceList(member.value(), kind, depth + 1, out);
            else
                collectDevices(member.value(), aliases, kind, depth + 1, out);
        }
    } else if (value.is_array()) {
        for (const json& element : value)
            collectDevices(element, aliases, kind, depth + 1, out);
    }
}

// Without a device none of the three members is written, so the message does not mention that kind
// at all. The id goes out under two keys with the same value.
void addDeviceMembers(const std::optional<BYOMRemoteMediaDevice>& device, const char* idKey, const char* nameKey,
                      const char* aliasKey, json& message)
{
    if (!device)
        return;
    message[idKey] = device->id.toStdString();
    message[nameKey] = device->name.toStdString();
    message[aliasKey] = device->id.toStdString();
}

} // namespace

// With only a microphone given, the result holds Event, Microphone, MicrophoneName and
// AudioInputDevice.
json BYOMTCPClientService::changeDeviceMessage(const std::optional<BYOMRemoteMediaDevice>& camera,
                                               const std::optional<BYOMRemoteMediaDevice>& microphone,
                                               const std::optional<BYOMRemoteMediaDevice>& speaker)
{
    json message = {{"Event", "ChangeDevice"}};
    addDeviceMembers(camera, "Camera", "CameraName", "VideoDevice", message);
    addDeviceMembers(microphone, "Microphone", "MicrophoneName", "AudioInputDevice", message);
    addDeviceMembers(speaker, "Speaker", "SpeakerName", "AudioOutputDevice", message);
    return message;
}

// Makes keys comparable whatever their case and separators: "Audio-Input_List" becomes
// "audioinputlist". A key of punctuation alone becomes empty and matches no alias.
QString BYOMTCPClientService::normalizedCapabilityKey(const QString& key)
{
    QString normalized;
    for (const QChar c : key.toLower())
        if (c.isLetterOrNumber())
            normalized.append(c);
    return normalized;
}

// Here the whole value is the list, so no key has to match; collectRemoteDevices is the one that
// searches for lists first.
QList<BYOMRemoteMediaDevice> BYOMTCPClientService::parseRemoteDeviceList(const json& value, const QString& kind)
{
    QList<BYOMRemoteMediaDevice> devices;
    readDeviceList(value, kind, 0, devices);
    return devices;
}

QList<BYOMRemoteMediaDevice> BYOMTCPClientService::collectRemoteDevices(const json& value, const QStringList& aliases,
                                                                        const QString& kind)
{
    QList<BYOMRemoteMediaDevice> devices;
    collectDevices(value, aliases, kind, 0, devices);
    return devices;
}

// Keeps the first device of each id and the order of arrival. Ids compare exactly, so "cam1" and
// "CAM1" stay two devices, while two entries with one id but different names become one.
QList<BYOMRemoteMediaDevice> BYOMTCPClientService::uniqueRemoteDevices(const QList<BYOMRemoteMediaDevice>& devices)
{
    QList<BYOMRemoteMediaDevice> unique;
    QSet<QString> seen;
    for (const BYOMRemoteMediaDevice& device : devices) {
        if (seen.contains(device.id))
            continue;
        seen.insert(device.id);
        unique.append(device);
    }
    return unique;
}

// Searches the message once per kind. Duplicates are removed within a kind only, so an id listed
// both as a microphone and as a speaker appears in both lists.
BYOMRemoteDeviceCapabilities BYOMTCPClientService::parseRemoteCapabilities(const json& value)
{
    const auto list = [&value](QStringList aliases, const char* kind) {
        return uniqueRemoteDevices(collectRemoteDevices(value, aliases, QString::fromLatin1(kind)));
    };
    BYOMRemoteDeviceCapabilities capabilities;
    capabilities.cameras = list({QStringLiteral("camera"), QStringLiteral("video")}, "camera");
    capabilities.microphones = list({QStringLiteral("microphone"), QStringLiteral("mic"), QStringLiteral("audioinput"),
                                     QStringLiteral("inputaudio")},
                                    "microphone");
    capabilities.speakers =
        list({QStringLiteral("speaker"), QStringLiteral("audiooutput"), QStringLiteral("outputaudio")}, "speaker");
    return capabilities;
}

// Gives nothing unless the value is an object with a string under exactly "Event"; unlike the
// device keys, this one is matched with its case.
std::optional<QString> BYOMTCPClientService::eventName(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto it = value.find("Event");
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

// Returns nothing both for unreadable text and for a readable message that lists no devices.
// `unreadable`, when given, tells the two apart and is written on each call.
std::optional<BYOMRemoteDeviceCapabilities> BYOMTCPClientService::handleJSONMessage(const QString& text,
                                                                                   const TextHandler& log,
                                                                                   bool* unreadable)
{
    const QByteArray bytes = text.toUtf8();
    // The view points into `bytes`, which therefore has to outlive the parse.
    const auto parsed = BoundedJson::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                           maxNestingDepth);
    // A bare value such as 5 or "text" is valid JSON but counts as unreadable here, as no message
    // has that shape.
    const bool failed = !parsed || !(parsed->is_object() || parsed->is_array());
    if (unreadable)
        *unreadable = failed;
    if (failed) {
        if (log)
            log(QStringLiteral("BYOM TCP JSON 解析失败：") +
                QStringLiteral("不是 JSON 对象或数组，或嵌套超过 %1 层").arg(maxNestingDepth));
        return std::nullopt;
    }
    if (eventName(*parsed) == QStringLiteral("Connect") && log)
        log(QStringLiteral("远端连接事件：") + BYOMLogText::forLog(text));
    BYOMRemoteDeviceCapabilities capabilities = parseRemoteCapabilities(*parsed);
    if (capabilities.isEmpty())
        return std::nullopt;
    return capabilities;
}
