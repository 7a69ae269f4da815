#include "meeting_window/ConferencePages.h"

MeetingPage::~MeetingPage() = default;
CallPage::~CallPage() = default;

QString normalizedDialNumber(const QString& number)
{
    if (number.startsWith(QLatin1Char('3')))
        return number;
    if (number.startsWith(QLatin1Char('1')) && number.size() == 11)
        return QStringLiteral("386") + number;
    if (number.startsWith(QStringLiteral("00"))) {
        QString out = number;
        return out.replace(QStringLiteral("00"), QStringLiteral("3"));
    }
    return number;
}
