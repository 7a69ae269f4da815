/*
 * Reduces elements to names, turns the names into Latin sort keys on worker threads and returns
 * the elements sorted and cut into sections. The sortAndGroup overloads build a name list aligned
 * by index with the elements and pass it to start(), which copies the shared options into a job
 * and splits the names into slices. The task that finishes last sorts indices, groups them and
 * posts them to the main thread, where deliver() turns them back into elements. Empty or rejected
 * input skips all that: finish is then called before sortAndGroup returns.
 */
#include "kit/BMChineseSort.h"

#include "core/Log.h"
#include "kit/PinyinFirstLetter.h"
#include "kit/PinyinSurnames.h"
#include "kit/base/StringHelpers.h"
#include "runtime/Clock.h"
#include "runtime/MainThread.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Guards the one write the sorts make to the shared options and the copies
// they take of them.
std::mutex& optionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Below this many names per task, splitting costs more than it saves.
constexpr qsizetype kMinNamesPerTask = 64;

// One per name while a sort runs.
struct BMChineseSortModel {
    QString string; // the trimmed name
    QString pinYin; // the sort key
    bool kept = true;
};

// State shared by the tasks of one sort. The options are a private copy and the records are sized
// before the first task starts, so each task fills its own slice without a lock.
struct SortJob {
    BMChineseSort options;
    QStringList names;
    std::vector<BMChineseSortModel> records;
    std::atomic<int> pendingTasks{0};
    rt::SteadyTime startedAt;
    std::function<void(const BMChineseSort&, const std::vector<BMChineseSortModel>&)> done;
};

// Replacements run in ascending key order, and a later key also sees the text that earlier ones
// produced. Empty keys are skipped because QString::replace would insert the value around every
// character.
QString applyMapping(QString text, const QMap<QString, QString>& mapping)
{
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        if (!it.key().isEmpty())
            text.replace(it.key(), it.value());
    return text;
}

// Empty, or the first character orders before "A" or after "Z".
bool isSpecialKey(const QString& key)
{
    if (key.isEmpty())
        return true;
    const char32_t first = key.at(0).isHighSurrogate() && key.size() > 1
        ? QChar::surrogateToUcs4(key.at(0), key.at(1))
        : key.at(0).unicode();
    // Lower-case letters order after Z and would count as special, so the key must be upper-cased
    // before this test.
    return first < U'A' || first > U'Z';
}

// Unicode code-point order, a prefix before its extensions.
bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Surrogates (U+D800-DFFF) stand for code points above U+FFFF, so they
        // order after every other UTF-16 unit of the basic plane.
        const bool xs = x >= 0xD800 && x <= 0xDFFF;
        const bool ys = y >= 0xD800 && y <= 0xDFFF;
        // U+FF21 against U+1F600 (units D83D DE00) shows why: raw units would put D83D first,
        // while this branch puts FF21 first.
        if (xs != ys)
            return ys;
        return x < y;
    }
    return a.size() < b.size();
}

double secondsSince(rt::SteadyTime start)
{
    return std::chrono::duration<double>(rt::monotonicNow() - start).count();
}

void buildRecords(SortJob& job, qsizetype begin, qsizetype end)
{
    const BMChineseSort& options = job.options;
    for (qsizetype i = begin; i < end; ++i) {
        BMChineseSortModel& record = job.records[size_t(i)];
        record.string = job.names.at(i).trimmed();
        // Empty names are caught first, because every QString contains the empty string and the
        // prefix test below would drop them.
        if (record.string.isEmpty())
            record.pinYin = options.specialCharSectionTitle;
        else if (options.ignoreModelWithPrefix.contains(prefix(record.string, 1)))
            record.kept = false;
        else
            record.pinYin = options.sortKey(record.string);
    }
}

} // namespace

QMap<QString, QString> BMChineseSort::defaultPolyphoneMapping()
{
    return {
        {QStringLiteral(u"重庆"), QStringLiteral("CQ")},
        {QStringLiteral(u"厦门"), QStringLiteral("XM")},
        {QStringLiteral(u"长"), QStringLiteral("C")},
        {QStringLiteral(u"沈"), QStringLiteral("S")},
    };
}

BMChineseSort& BMChineseSort::share()
{
    static BMChineseSort instance;
    return instance;
}

QString BMChineseSort::transformChinese(const QString& text)
{
    // NFD splits a toned vowel into a letter and combining marks, which can then be removed: zhāng
    // becomes zhang.
    const auto latin = icuTransform(text, "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC");
    if (!latin) {
        logError(QStringLiteral("transform faild !!"));
        return QString();
    }
    return *latin;
}

// Upper-cases the name, splits off a surname, applies the mapping and converts the rest. For 张三 on
// a device list, sortMode 1 with initial goes through "zhang san" to "ZS", and fullPinyin gives
// "ZHANGSAN".
QString BMChineseSort::sortKey(const QString& name) const
{
    // Upper-casing first lets the code below tell Latin text already in the name from the
    // lower-case syllables that the transliteration adds.
    QString upper = name.toUpper();
    // A person's surname keeps its own reading in every key mode; the
    // mapping and the everyday readings apply to the rest of the name.
    QStringList surname;
    if (nameReadings == BMChineseSortNames::persons) {
        if (auto reading = pinyin::surnameReading(upper)) {
            surname = reading->syllables;
            upper.remove(0, reading->length);
        }
    }
    const QString text = applyMapping(upper, polyphoneMapping);
    QString key;
    if (sortMode == 1 || compareTpye == BMChineseSortType::fullPinyin) {
        const bool whole = compareTpye == BMChineseSortType::fullPinyin;
        const QStringList pieces = surname + transformChinese(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            // In initials mode BOB 张三 gives BOB, z and s, hence BOBZS, while a piece such as 123
            // gives only 1.
            const QString first = prefix(piece, 1);
            // A transliterated syllable, digit or symbol gives its first
            // character; Latin text that was in the name goes in whole.
            key += (whole || first.toLower() != first) ? piece : first;
        }
    } else {
        key.reserve(surname.size() + text.size());
        for (const QString& syllable : surname)
            key += syllable.front();
        for (const QChar c : text) {
            const char letter = pinyin::firstLetter(c.unicode());
            key += letter ? QChar(QLatin1Char(letter)) : c;
        }
    }
    key = key.toUpper();
    // Special names all get the same key, so they tie in the sort and keep their input order.
    return isSpecialKey(key) ? specialCharSectionTitle : key;
}

void BMChineseSort::logMissingKey()
{
    if (share().logEable)
        logDebug(QStringLiteral(u"** error ** :数组内元素不是字符串类型,如果是对象类型，请传key"));
}

void BMChineseSort::sortAndGroup(const std::optional<QStringList>& objectArray, const std::optional<QString>& key,
                                 Finish<QString> finish)
{
    if (!objectArray || objectArray->isEmpty()) {
        finish(true, {}, {}, {});
        return;
    }
    if (key && !key->isEmpty() && share().logEable)
        logDebug(QStringLiteral(u"** warning ** :当前排序对象为字符串类型，key无法生效"));
    // The lambda holds its own copy of the elements until the result arrives. Keys come from
    // trimmed names, but elements are delivered untrimmed.
    start(*objectArray, [elements = *objectArray, finish = std::move(finish)](const Grouping& g) {
        deliver(elements, g, finish);
    });
}

namespace {

bool isObjectPointer(const QVariant& v)
{
    return v.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

bool hasProperty(const QVariant& element, const QString& key)
{
    switch (element.typeId()) {
    case QMetaType::QVariantMap:
        return element.toMap().contains(key);
    case QMetaType::QVariantHash:
        return element.toHash().contains(key);
    case QMetaType::QJsonObject:
        return element.toJsonObject().contains(key);
    default:
        break;
    }
    if (isObjectPointer(element)) {
        const QObject* object = element.value<QObject*>();
        const QByteArray name = key.toUtf8();
        return object
            && (object->metaObject()->indexOfProperty(name.constData()) >= 0
                || object->dynamicPropertyNames().contains(name));
    }
    return false;
}

// The property's text; empty when it is missing or not a string.
QString nameProperty(const QVariant& element, const QString& key)
{
    QVariant value;
    switch (element.typeId()) {
    case QMetaType::QVariantMap:
        value = element.toMap().value(key);
        break;
    case QMetaType::QVariantHash:
        value = element.toHash().value(key);
        break;
    case QMetaType::QJsonObject: {
        const QJsonValue v = element.toJsonObject().value(key);
        return v.isString() ? v.toString() : QString();
    }
    default:
        if (isObjectPointer(element))
            if (const QObject* object = element.value<QObject*>())
                value = object->property(key.toUtf8().constData());
        break;
    }
    // Nothing is converted: a number 42 yields an empty name and so lands in the special section.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

void BMChineseSort::sortAndGroup(const std::optional<QVariantList>& objectArray, const std::optional<QString>& key,
                                 Finish<QVariant> finish)
{
    if (!objectArray || objectArray->isEmpty()) {
        finish(true, {}, {}, {});
        return;
    }
    const QVariantList& elements = *objectArray;
    // Names are read here on the calling thread, so the workers handle strings only. Each element
    // adds exactly one name, empty if need be, because results come back as indices into this
    // list.
    QStringList names;
    names.reserve(elements.size());
    if (elements.first().typeId() == QMetaType::QString) {
        if (key && !key->isEmpty() && share().logEable)
            logDebug(QStringLiteral(u"** warning ** :当前排序对象为字符串类型，key无法生效"));
        for (const QVariant& element : elements)
            names.append(element.typeId() == QMetaType::QString ? element.toString() : QString());
    } else if (!key) {
        logMissingKey();
        finish(false, {}, {}, {});
        return;
    } else if (!hasProperty(elements.first(), *key)) {
        if (share().logEable)
            logDebug(QStringLiteral(u"** error ** :请确认当前模型是否包含对应key值"));
        finish(false, {}, {}, {});
        return;
    } else {
        for (const QVariant& element : elements)
            names.append(nameProperty(element, *key));
    }
    start(std::move(names), [elements, finish = std::move(finish)](const Grouping& g) {
        deliver(elements, g, finish);
    });
}

// Needs at least one name: with none, no task would be queued and onMain would never run. The
// callers return early on empty input.
void BMChineseSort::start(QStringList names, std::function<void(const Grouping&)> onMain)
{
    auto job = std::make_shared<SortJob>();
    job->startedAt = rt::monotonicNow();
    {
        std::lock_guard lock(optionsMutex());
        BMChineseSort& shared = share();
        // This is written to the shared options, not just to the copy, so sortMode stays 1 even if
        // compareTpye later goes back to initial.
        if (shared.compareTpye == BMChineseSortType::fullPinyin)
            shared.sortMode = 1;
        job->options = shared;
    }
    job->names = std::move(names);
    job->records.resize(size_t(job->names.size()));
    // Options and records arrive as arguments because capturing job here would make it own itself
    // and never be freed. The closure moves onMain out, so it can run only once.
    job->done = [onMain = std::move(onMain), startedAt = job->startedAt](const BMChineseSort& options,
                                                                     const std::vector<BMChineseSortModel>& records) mutable {
        if (options.logEable)
            logDebug(QString::asprintf("转拼音用时：%f s", secondsSince(startedAt)));

        std::vector<qsizetype> order;
        order.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].kept)
                order.push_back(qsizetype(i));
        const QString& special = options.specialCharSectionTitle;
        const bool front = options.specialCharPositionIsFront;
        // Special keys are placed as a block first, since their title could otherwise fall among
        // the letters. Equal keys keep their input order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const QString& x = records[size_t(a)].pinYin;
            const QString& y = records[size_t(b)].pinYin;
            const bool xs = x == special;
            const bool ys = y == special;
            if (xs != ys)
                return xs ? front : !front;
            return codePointLess(x, y);
        });

        Grouping g;
        QString title;
        QList<qsizetype> section;
        // Equal letters are adjacent after sorting, so a change of letter closes a section. The
        // keys #, AB, AC, ZS give the titles #, A, Z with 1, 2 and 1 entries.
        for (qsizetype i : order) {
            const QString& key = records[size_t(i)].pinYin;
            const QString letter = key == special ? key : prefix(key, 1);
            g.order.append(i);
            if (letter != title && !section.isEmpty()) {
                g.titles.append(title);
                g.sections.append(section);
                section.clear();
            }
            section.append(i);
            title = letter;
        }
        // No later letter closes the last section, so it is added here. If every name was ignored,
        // the result is empty but still a success.
        if (!section.isEmpty()) {
            g.titles.append(title);
            g.sections.append(section);
        }

        if (options.logEable)
            logDebug(QString::asprintf("总用时：%f s", secondsSince(startedAt)));
        // The caller's elements and completion are released on the main thread too.
        rt::postToMain([onMain = std::move(onMain), g = std::move(g)] { onMain(g); });
    };

    // Names are converted in parallel, a contiguous slice per task; the task
    // that finishes last sorts, groups and hands the result to the main thread.
    const qsizetype count = job->names.size();
    const qsizetype threads = std::max(1, rt::workerPool().maxThreadCount());
    // Rounding up keeps the tasks from outnumbering the threads: 1000 names on 8 threads give 8
    // tasks of 125. For 100 names the minimum applies and gives slices of 64 and 36.
    const qsizetype perTask = std::max(kMinNamesPerTask, (count + threads - 1) / threads);
    const qsizetype tasks = (count + perTask - 1) / perTask;
    // Set before any task starts; otherwise a quick task could reach the end of the count while
    // others are still to come.
    job->pendingTasks = int(tasks);
    for (qsizetype t = 0; t < tasks; ++t) {
        const qsizetype begin = t * perTask;
        const qsizetype end = std::min(count, begin + perTask);
        rt::workerPool().start([job, begin, end] {
            buildRecords(*job, begin, end);
            // fetch_sub returns the value before the subtraction, so 1 marks the last task. The
            // acquire-release order makes the records written by the other tasks visible to it.
            if (job->pendingTasks.fetch_sub(1, std::memory_order_acq_rel) == 1)
                job->done(job->options, job->records);
        });
    }
}
