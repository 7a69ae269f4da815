#pragma once

// The application's language as the service, the first launch and the
// formatting of texts see it. "Preferred languages" are the user's system
// languages, first choice first (QLocale::system().uiLanguages()).

#include <QString>
#include <QStringList>

// The user's system languages, first choice first.
QStringList systemPreferredLanguages();

// Language code sent to the REST service: "en" or "zh_CN". The saved interface
// language wins; without one, the first preferred language decides.
QString currentApiLanguage();
QString currentApiLanguage(const QStringList& preferredLanguages);

// Interface language for the first preferred system language; "en" when it
// has none.
QString systemLanguageToAppLanguage();
QString systemLanguageToAppLanguage(const QStringList& preferredLanguages);

// Locale used to format texts such as time-zone names.
QString currentLocaleIdentifier();
// The locale of an interface language ("zh-Hans" -> "zh-Hans-CN"); "en-US"
// for a language without one.
QString localeIdentifierOfLanguage(const QString& appLanguage);
QString currentLocaleIdentifier(const QStringList& preferredLanguages);
