#include "kit/TimeUtils.h"

#include "core/Language.h"
#include "kit/TimezoneModel.h"
#include "l10n/Localizer.h"
#include "runtime/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

namespace {

// One language for every part of a label: the interface language when it
// ships city names, English otherwise.
QString labelLanguage()
{
    const auto& localizer = l10n::Localizer::shared();
    const QString language = localizer.language();
    return localizer.hasText(QStringLiteral("time"), language) ? language : QStringLiteral("en");
}

icu::Locale displayLocale(const QString& language)
{
    QByteArray tag = localeIdentifierOfLanguage(language).toUtf8();
    tag.replace('_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag.constData(), status);
    if (U_FAILURE(status) || locale.isBogus())
        return icu::Locale::getUS();
    return locale;
}

// The long standard-time name; ICU writes "GMT+05:00" and the like when it
// has no name for the zone (or does not know it).
QString standardName(const QByteArray& identifier, const icu::Locale& locale)
{
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(identifier.constData());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    if (!zone)
        return QString();
    icu::UnicodeString name;
    zone->getDisplayName(false, icu::TimeZone::LONG, locale, name);
    return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}

struct LabelTexts {
    QString language;
    icu::Locale locale;
};

LabelTexts labelTexts()
{
    const QString language = labelLanguage();
    return {language, displayLocale(language)};
}

// The database's own identifier of a zone ("Etc/UTC" for "UTC" and
// "Etc/Universal"); the identifier itself when the database does not know it.
QString canonicalId(const QString& identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    icu::TimeZone::getCanonicalID(icu::UnicodeString(reinterpret_cast<const char16_t*>(identifier.utf16()),
                                                     int32_t(identifier.size())),
                                  canonical, status);
    if (U_FAILURE(status) || canonical.isEmpty())
        return identifier;
    return QString(reinterpret_cast<const QChar*>(canonical.getBuffer()), canonical.length());
}

// The city text of a zone; a name without one of its own takes that of
// another name of the same zone ("Asia/Calcutta" that of "Asia/Kolkata").
QString cityText(const QString& identifier, const QString& language)
{
    const auto& localizer = l10n::Localizer::shared();
    if (localizer.hasText(identifier, language))
        return localizer.text(identifier, language);
    const icu::UnicodeString id(reinterpret_cast<const char16_t*>(identifier.utf16()), int32_t(identifier.size()));
    const int32_t names = icu::TimeZone::countEquivalentIDs(id);
    for (int32_t i = 0; i < names; ++i) {
        const icu::UnicodeString other = icu::TimeZone::getEquivalentID(id, i);
        const QString name(reinterpret_cast<const QChar*>(other.getBuffer()), other.length());
        if (localizer.hasText(name, language))
            return localizer.text(name, language);
    }
    return identifier;
}

TimeUtils::TimezoneInfo infoOf(const QTimeZone& zone, const QDateTime& instant, const LabelTexts& texts)
{
    const QByteArray id = zone.id();
    const QString identifier = QString::fromUtf8(id);
    const int seconds = zone.offsetFromUtc(instant);
    const int hours = std::abs(seconds) / 3600;
    const int minutes = (std::abs(seconds) % 3600) / 60;
    const char* sign = seconds >= 0 ? "+" : "-";
    // Two-digit hours on both sides of GMT: "(GMT-04:00)" beside "(GMT-11:00)".
    const QString head = QString::asprintf("(GMT%s%02d:%02d)", sign, hours, minutes);
    // Written and read in the C locale, whatever the user's locale.
    const float order = QString::asprintf("%s%d.%d", seconds < 0 ? "-" : "", hours, minutes).toFloat();

    const auto& localizer = l10n::Localizer::shared();
    const QString city = cityText(identifier, texts.language);
    QString name = standardName(id, texts.locale);
    if (name.startsWith(QLatin1String("GMT")))
        name = city + localizer.text(QStringLiteral("time"), texts.language);
    return {head + QLatin1Char(' ') + name + QLatin1String(" - ") + city, identifier, order};
}

QTimeZone zoneOf(const std::optional<QString>& identifier)
{
    if (identifier && !identifier->isEmpty()) {
        QTimeZone zone(identifier->toUtf8());
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

} // namespace

TimeUtils::TimezoneInfo TimeUtils::timezoneInfo(const std::optional<QString>& identifier)
{
    return infoOf(zoneOf(identifier), rt::now(), labelTexts());
}

QList<std::shared_ptr<TimezoneModel>> TimeUtils::allTimezones()
{
    // Offset zones that Qt makes up ("UTC+08:00") are not database zones.
    static const QRegularExpression madeUpZone(QStringLiteral("^UTC[+-]\\d\\d:\\d\\d$"));
    const QDateTime instant = rt::now();
    const LabelTexts texts = labelTexts();

    QList<std::shared_ptr<TimezoneModel>> models;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        if (madeUpZone.match(QString::fromLatin1(id)).hasMatch())
            continue;
        const QTimeZone zone(id);
        if (!zone.isValid())
            continue;
        const TimezoneInfo info = infoOf(zone, instant, texts);
        models.append(std::make_shared<TimezoneModel>(info.label, info.identifier, info.order));
    }
    std::stable_sort(models.begin(), models.end(),
                     [](const auto& a, const auto& b) { return a->order < b->order; });
    return models;
}

bool TimeUtils::isSameZone(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b || a->isEmpty() || b->isEmpty())
        return false;
    return *a == *b || canonicalId(*a) == canonicalId(*b);
}

QList<std::shared_ptr<TimezoneModel>> TimeUtils::withZone(QList<std::shared_ptr<TimezoneModel>> zones,
                                                          const std::shared_ptr<TimezoneModel>& zone)
{
    if (!zone || !zone->timezoneIdString || zone->timezoneIdString->isEmpty())
        return zones;
    const std::optional<QString> id = zone->timezoneIdString;
    if (std::any_of(zones.begin(), zones.end(), [&](const auto& z) { return z && isSameZone(z->timezoneIdString, id); }))
        return zones;
    const QTimeZone known(id->toUtf8());
    if (!known.isValid()) {
        zones.prepend(zone);
        return zones;
    }
    const float order = infoOf(known, rt::now(), labelTexts()).order;
    const auto at = std::find_if(zones.begin(), zones.end(), [&](const auto& z) { return z && z->order > order; });
    zones.insert(at, zone);
    return zones;
}
