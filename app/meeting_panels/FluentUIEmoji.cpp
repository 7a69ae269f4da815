/*
 * Defines the reaction emoji as static objects, finds one by its chat code and draws pictures from
 * SVG resources. The objects last for the whole run, so the pointers and references handed out
 * stay usable.
 */
#include "meeting_panels/FluentUIEmoji.h"

#include "core/Log.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Built during static initialization, so static objects of other source files cannot count on them
// in their own constructors.
const FluentUIEmoji FluentUIEmoji::okHand("okHand");
const FluentUIEmoji FluentUIEmoji::clappingHands("clappingHands");
const FluentUIEmoji FluentUIEmoji::faceWithHandOverMouth("faceWithHandOverMouth");
const FluentUIEmoji FluentUIEmoji::grinningFaceWithSmilingEyes("grinningFaceWithSmilingEyes");
const FluentUIEmoji FluentUIEmoji::raisedHand("raisedHand");
const FluentUIEmoji FluentUIEmoji::rollingOnTheFloorLaughing("rollingOnTheFloorLaughing");
const FluentUIEmoji FluentUIEmoji::smilingFaceWithSmilingEyes("smilingFaceWithSmilingEyes");
const FluentUIEmoji FluentUIEmoji::thumbsup("thumbsup");

const std::array<const FluentUIEmoji*, 8>& FluentUIEmoji::panelOrder()
{
    static const std::array<const FluentUIEmoji*, 8> order{
        &raisedHand, &okHand, &clappingHands, &thumbsup, &smilingFaceWithSmilingEyes, &grinningFaceWithSmilingEyes,
        &rollingOnTheFloorLaughing, &faceWithHandOverMouth};
    return order;
}

const FluentUIEmoji& FluentUIEmoji::fromCode(const QString& code)
{
    // Searches the panel's list, so an emoji left out of panelOrder would be read as okHand.
    for (const FluentUIEmoji* e : panelOrder())
        if (code == e->code())
            return *e;
    return okHand;
}

QPixmap FluentUIEmoji::image(const QString& name, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; the fill also makes the early return below give a
    // transparent picture.
    pixmap.fill(Qt::transparent);
    const QString path = QStringLiteral(":/meeting_panels/images/%1.svg").arg(name);
    QSvgRenderer renderer(path);
    if (!QFile::exists(path) || !renderer.isValid()) {
        logError(QStringLiteral("[FluentUIEmoji] Image ") + name + QStringLiteral(" does not exist."));
        return pixmap;
    }
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}
