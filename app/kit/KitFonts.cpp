/*
 * Builds fonts by pixel size for the kit. kitFont registers the substitutes for the look's font
 * names before it makes a font, while kitSystemFont starts from the application's font and needs
 * no mapping.
 */
#include "kit/KitFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <mutex>

namespace {

const QStringList& kitFontNames()
{
    static const QStringList names{QStringLiteral("PingFangSC-Regular"), QStringLiteral("PingFangSC-Medium"),
                                   QStringLiteral("PingFangSC-Semibold")};
    return names;
}

// A substitute replaces only the family, so the weight must be read from the name:
// "PingFangSC-Medium" gives Medium, and an ending not listed gives Normal.
QFont::Weight kitFontWeightOf(const QString& name)
{
    if (name.endsWith(QLatin1String("-Semibold"), Qt::CaseInsensitive))
        return QFont::DemiBold;
    if (name.endsWith(QLatin1String("-Medium"), Qt::CaseInsensitive))
        return QFont::Medium;
    if (name.endsWith(QLatin1String("-Light"), Qt::CaseInsensitive))
        return QFont::Light;
    return QFont::Normal;
}

} // namespace

void installKitFontSubstitutions()
{
    static std::once_flag once;
    // insertSubstitutions appends to the existing list, so a second run would only repeat work;
    // call_once also makes concurrent first callers wait until the mapping is complete.
    std::call_once(once, [] {
        static const QStringList candidates{
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans SC"),        QStringLiteral("Source Han Sans SC"),
            QStringLiteral("Droid Sans Fallback"),
        };
        const QStringList installed = QFontDatabase::families();
        QStringList chosen;
        // The order of the candidates is the order of preference. Every installed one is kept, the
        // later ones behind the first.
        for (const QString& family : candidates) {
            if (installed.contains(family, Qt::CaseInsensitive))
                chosen << family;
        }
        // Nothing installed: the default family, so that at least Latin text renders.
        if (chosen.isEmpty())
            chosen << QGuiApplication::font().family();
        for (const QString& name : kitFontNames())
            QFont::insertSubstitutions(name, chosen);
    });
}

QFont kitFont(const QString& name, qreal pixels)
{
    installKitFontSubstitutions();
    QFont font(name);
    // Qt takes only pixel sizes above 0: 13.5 becomes 14 and 0.2 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(kitFontWeightOf(name));
    return font;
}

QFont kitSystemFont(qreal pixels, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setWeight(weight);
    return font;
}
