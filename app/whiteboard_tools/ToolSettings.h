#pragma once

// The settings of the four drawing tools as their raw texts: the values the
// tool bar's settings text carries to the whiteboard engine.

#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

// The first case is the theme colour: "#000000" light, "#FFFFFF" dark.
enum class PenColor { white, gray, red, orange, yellow, cyan, green, blue, purple, custom };
using ShapeColor = PenColor;
// As PenColor; its first case is named black.
enum class TextColor { black, gray, red, orange, yellow, cyan, green, blue, purple, custom };
enum class HighLightPenColor { black, red, orange, yellow, green, cyan, blue, purple, white, custom };
enum class PenSize { s, sm, m, ml, l };
using ShapeSize = PenSize;
using HighLightPenSize = PenSize;
enum class TextFontSize { s, sm, m, l };
enum class PenBrush { normal, pressure };
enum class ShapeType {
    line, solidArrow, solidDArrow, hollowArrow, hollowDArrow, circle, triangle, rect, pentagon, parallelogram,
    capsule, rhombus, hexagon
};
enum class ShapeStyle { stroke, fill, translucent, none };

namespace tool_settings {

template <class E> struct RawValues;
template <> struct RawValues<PenColor> {
    static constexpr std::array<const char*, 10> texts{"#000000", "#939699", "#E62222", "#FF6A0D", "#F7B500",
                                                       "#00BF50", "#44D7B6", "#006FFF", "#6236FF", ""};
};
template <> struct RawValues<TextColor> {
    static constexpr auto texts = RawValues<PenColor>::texts;
};
template <> struct RawValues<HighLightPenColor> {
    static constexpr std::array<const char*, 10> texts{"#939699", "#FA0BEB", "#FE8700", "#FFFF00", "#00BF50",
                                                       "#02FFEF", "#137AFF", "#8A51FF", "#FFFFFF", ""};
};
template <> struct RawValues<PenSize> {
    static constexpr std::array<const char*, 5> texts{"s", "sm", "m", "ml", "l"};
};
template <> struct RawValues<TextFontSize> {
    static constexpr std::array<const char*, 4> texts{"s", "sm", "m", "l"};
};
template <> struct RawValues<PenBrush> {
    static constexpr std::array<const char*, 2> texts{"normal", "pressure"};
};
template <> struct RawValues<ShapeType> {
    static constexpr std::array<const char*, 13> texts{"line",   "solidArrow", "solidDArrow",   "hollowArrow",
                                                       "hollowDArrow", "circle", "triangle", "rect",
                                                       "pentagon", "parallelogram", "capsule", "rhombus",
                                                       "hexagon"};
};
template <> struct RawValues<ShapeStyle> {
    static constexpr std::array<const char*, 4> texts{"stroke", "fill", "translucent", "none"};
};

} // namespace tool_settings

template <class E> QString rawValue(E value)
{
    return QString::fromLatin1(tool_settings::RawValues<E>::texts[static_cast<std::size_t>(value)]);
}

// The case whose raw value is exactly `text` (the empty text is custom for the colours).
template <class E> std::optional<E> fromRawValue(const QString& text)
{
    const auto& texts = tool_settings::RawValues<E>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (text == QLatin1String(texts[i]))
            return static_cast<E>(i);
    return std::nullopt;
}

template <class E> constexpr int caseCount() { return int(tool_settings::RawValues<E>::texts.size()); }

// Every case's raw value, in case order.
template <class E> std::vector<QString> rawValues()
{
    std::vector<QString> texts;
    for (const char* text : tool_settings::RawValues<E>::texts)
        texts.push_back(QString::fromLatin1(text));
    return texts;
}

// The line row's shapes; the others are closed.
inline bool isLineShape(ShapeType shape) { return static_cast<int>(shape) <= static_cast<int>(ShapeType::hollowDArrow); }

// The theme colour of the first case.
inline QString themeColorText(bool isDark) { return isDark ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000"); }

// A compact JSON object of text values, keys in the given order.
QString settingsText(std::initializer_list<std::pair<const char*, QString>> values);
