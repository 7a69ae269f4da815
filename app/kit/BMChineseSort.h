#pragma once

// Orders names by their pinyin and cuts the ordered list into sections, one
// per initial letter A-Z plus one for names that do not start with a Latin
// letter. Keys are built off the main thread; results arrive on the main thread.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <type_traits>

enum class BMChineseSortType {
    fullPinyin, // compare by the whole transliterated name
    initial,    // compare by initials
};

// Which readings fit the names: a person's name starts with a surname, read
// as a surname (曾 zeng, 单 shan, 区 ou); a device or room name is read as
// everyday words (区域 qu, 单人 dan).
enum class BMChineseSortNames {
    devices,
    persons,
};

class BMChineseSort {
public:
    // success, all kept elements in order, section titles, sections (in title order).
    template <class T>
    using Finish = std::function<void(bool success, const QList<T>& sorted, const QStringList& titles,
                                      const QList<QList<T>>& sections)>;
    // The name of an element; nothing when the element has no text name.
    template <class T>
    using NameOf = std::function<std::optional<QString>(const T&)>;

    // 1: keys from the Mandarin-to-Latin transliteration; other values: from
    // the first-letter table.
    int sortMode = 2;
    // fullPinyin makes every later sort use the transliteration (sortMode 1).
    BMChineseSortType compareTpye = BMChineseSortType::initial;
    // Write timing, warning and error lines to the log.
    bool logEable = true;
    // Key and title of every name whose key does not start with A-Z.
    QString specialCharSectionTitle = QStringLiteral("#");
    // The special section comes before A (true) or after Z (false).
    bool specialCharPositionIsFront = true;
    // Names starting with one of these characters are left out.
    QString ignoreModelWithPrefix;
    // Replacements made in the upper-cased name before its key is built.
    QMap<QString, QString> polyphoneMapping = defaultPolyphoneMapping();
    // The readings of the names sorted: devices (the room-device picker)
    // unless a person list says persons.
    BMChineseSortNames nameReadings = BMChineseSortNames::devices;

    static QMap<QString, QString> defaultPolyphoneMapping();

    // The process-wide options read by the sorts. Change them on the main
    // thread before sorting; assign a new object to reset them.
    static BMChineseSort& share();

    // Toneless pinyin, one syllable per Han character separated by spaces
    // ("张三" -> "zhang san"); other text unchanged. Empty when the
    // transliteration is unavailable.
    static QString transformChinese(const QString& text);

    // Sorts strings. `key` is ignored (with a warning when given).
    static void sortAndGroup(const std::optional<QStringList>& objectArray, const std::optional<QString>& key,
                             Finish<QString> finish);
    // Sorts strings, or maps and objects by their property named `key`
    // (QVariantMap, QVariantHash, QJsonObject, QObject*). The first element
    // decides: a string sorts by the elements themselves; otherwise it must
    // have the property. A property that is missing or not a string counts
    // as an empty name.
    static void sortAndGroup(const std::optional<QVariantList>& objectArray, const std::optional<QString>& key,
                             Finish<QVariant> finish);
    // Sorts any elements by the name `nameOf` reads on the calling thread.
    template <class T>
    static void sortAndGroupBy(const QList<T>& objectArray, std::type_identity_t<NameOf<T>> nameOf,
                               std::type_identity_t<Finish<T>> finish);

    // The sort key of a name under these options: upper-case letters and
    // other characters, or specialCharSectionTitle.
    QString sortKey(const QString& name) const;

private:
    struct Grouping {
        QList<qsizetype> order; // indices of the kept names, sorted
        QStringList titles;
        QList<QList<qsizetype>> sections;
    };

    // Snapshots the options and groups `names` in the background; `onMain`
    // runs on the main thread.
    static void start(QStringList names, std::function<void(const Grouping&)> onMain);
    static void logMissingKey();

    template <class T>
    static void deliver(const QList<T>& elements, const Grouping& g, const Finish<T>& finish)
    {
        QList<T> sorted;
        sorted.reserve(g.order.size());
        for (qsizetype i : g.order)
            sorted.append(elements.at(i));
        QList<QList<T>> sections;
        sections.reserve(g.sections.size());
        for (const auto& section : g.sections) {
            QList<T> items;
            items.reserve(section.size());
            for (qsizetype i : section)
                items.append(elements.at(i));
            sections.append(std::move(items));
        }
        finish(true, sorted, g.titles, sections);
    }
};

template <class T>
void BMChineseSort::sortAndGroupBy(const QList<T>& objectArray, std::type_identity_t<NameOf<T>> nameOf,
                                   std::type_identity_t<Finish<T>> finish)
{
    if (objectArray.isEmpty()) {
        finish(true, {}, {}, {});
        return;
    }
    if (!nameOf) {
        logMissingKey();
        finish(false, {}, {}, {});
        return;
    }
    QStringList names;
    names.reserve(objectArray.size());
    for (const T& element : objectArray)
        names.append(nameOf(element).value_or(QString()));
    start(std::move(names), [objectArray, finish = std::move(finish)](const Grouping& g) {
        deliver(objectArray, g, finish);
    });
}
