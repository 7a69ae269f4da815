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

TimeUtils::TimezoneInfo infoOf(const QTimeZone& zone, const QDateTime& instant, const LabelTexts& texts)
{
    const QByteArray id = zone.id();
    const QString identifier = QString::fromUtf8(id);
    const int seconds = zone.offsetFromUtc(instant);
    const int hours = seconds / 3600;
    const int minutes = (std::abs(seconds) % 3600) / 60;
    const char* sign = seconds >= 0 ? "+" : "";
    const QString head = QString::asprintf("(GMT%s%02d:%02d)", sign, hours, minutes);
    // Written and read in the C locale, whatever the user's locale.
    const float order = QString::asprintf("%d.%d", hours, minutes).toFloat();

    const auto& localizer = l10n::Localizer::shared();
    const QString city = localizer.text(identifier, texts.language);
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
