#pragma once

// The eight reaction emoji. A reaction travels as the chat text "[:" + name
// + "]"; any other text reads as okHand.

#include <QPixmap>
#include <QString>

#include <array>

class FluentUIEmoji {
public:
    static const FluentUIEmoji okHand;
    static const FluentUIEmoji clappingHands;
    static const FluentUIEmoji faceWithHandOverMouth;
    static const FluentUIEmoji grinningFaceWithSmilingEyes;
    static const FluentUIEmoji raisedHand;
    static const FluentUIEmoji rollingOnTheFloorLaughing;
    static const FluentUIEmoji smilingFaceWithSmilingEyes;
    static const FluentUIEmoji thumbsup;

    // The emoji of a reaction code (exact text), else okHand.
    static const FluentUIEmoji& fromCode(const QString& code);
    // The reaction panel's order.
    static const std::array<const FluentUIEmoji*, 8>& panelOrder();
    // The picture resource `name` at `size`; a missing one is logged and
    // gives a transparent picture.
    static QPixmap image(const QString& name, int size);

    const QString& name() const { return name_; }
    QString code() const { return QStringLiteral("[:") + name_ + QStringLiteral("]"); }
    QPixmap image(int size) const { return image(name_, size); }

    bool operator==(const FluentUIEmoji& other) const { return name_ == other.name_; }

private:
    explicit FluentUIEmoji(const char* name) : name_(QString::fromLatin1(name)) {}
    QString name_;
};
