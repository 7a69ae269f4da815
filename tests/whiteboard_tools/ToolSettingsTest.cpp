// The tool bar's saved settings: panel choices, the texts of an opening, the
// theme and the outside-press filter of the bubble.

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/HighLightPenPanel.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ShapePanel.h"
#include "whiteboard_tools/TextPanel.h"
#include "whiteboard_tools/ToolController.h"

#include "kit/FlatButton.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <nlohmann/json.hpp>

namespace {

using T = ToolButtonClickType;

// Collects what the tool bar reports from the moment it is built. Both lists grow by one for each
// report, so the last type and the last text belong together. The callback points at this very
// object, so a copy of a Recorder would receive nothing.
struct Recorder {
    explicit Recorder(ToolController& tools)
    {
        // Takes the place of an earlier callback. Tests that count reports build the Recorder
        // after their set-up calls, which keeps those reports out of the lists.
        tools.btnClickCallback = [this](T type, const QString& text) {
            types.push_back(type);
            texts << text;
        };
    }
    std::vector<T> types;
    QStringList texts;
    // Parsing makes a comparison blind to key order and spacing; compare texts directly where the
    // order matters. There must be at least one report.
    nlohmann::json last() const { return nlohmann::json::parse(texts.last().toStdString()); }
};

struct Tools {
    explicit Tools(int layout = 1, bool isDark = false, bool isRemark = false)
    {
        controller.setupTools(layout, isDark, isRemark);
    }
    // Runs before the controller member is destroyed, so the bubble goes while its tool bar still
    // exists. The bubble is reached through static calls, not through this object, and an open one
    // could otherwise last into the next test.
    ~Tools() { BubbleMenuController::dismiss(false); }
    ToolController controller;
};

nlohmann::json json(const char* text)
{
    return nlohmann::json::parse(text);
}

} // namespace

TEST(ToolSettings, RawValuesRoundTripAndRejectOthers)
{
    // Case names and raw texts do not go by the colour: the pen's white and the text tool's black
    // share "#000000". Compare against raw values, not names.
    EXPECT_EQ(rawValue(PenColor::white), QStringLiteral("#000000"));
    EXPECT_EQ(rawValue(TextColor::black), QStringLiteral("#000000"));
    EXPECT_EQ(rawValue(HighLightPenColor::black), QStringLiteral("#939699"));
    EXPECT_EQ(rawValue(ShapeType::capsule), QStringLiteral("capsule"));
    // The empty text is the raw value of custom, so it maps back to a case instead of being
    // rejected.
    EXPECT_EQ(fromRawValue<PenColor>(QString()), PenColor::custom);
    EXPECT_EQ(fromRawValue<PenColor>(QStringLiteral("#FFFFFF")), std::nullopt);
    // Matching is case-sensitive: the same colour in capitals is the pen's red.
    EXPECT_EQ(fromRawValue<PenColor>(QStringLiteral("#e62222")), std::nullopt);
    EXPECT_EQ(fromRawValue<HighLightPenColor>(QStringLiteral("#FFFFFF")), HighLightPenColor::white);
    // "ml" is a highlighter size; each tool has its own scale.
    EXPECT_EQ(fromRawValue<TextFontSize>(QStringLiteral("ml")), std::nullopt);
    EXPECT_EQ(settingsText({{"color", QStringLiteral("#E62222")}, {"size", QStringLiteral("sm")}}),
              QStringLiteral(R"({"color":"#E62222","size":"sm"})"));
}

TEST(ToolBarChoices, PanelReportsAreSavedAndPassedOnUnchanged)
{
    Tools t;
    ToolController& tools = t.controller;
    Recorder r(tools);

    // A white pen: the theme text picks the first case, no custom colour.
    tools.penSelected(false, QStringLiteral("#FFFFFF"), QStringLiteral("sm"), QStringLiteral("normal"));
    // "#FFFFFF" is no raw value of PenColor, yet white is saved, whose raw value is "#000000". The
    // pen therefore maps the theme's text before it looks at raw values.
    EXPECT_EQ(tools.defaultPen().color, PenColor::white);
    EXPECT_EQ(tools.penCustomColor(), QString());
    EXPECT_EQ(r.last(), json(R"({"color":"#FFFFFF","size":"sm","brush":"normal"})"));

    // An unknown size is saved as m but sent as given; any other brush is pressure.
    tools.penSelected(false, QStringLiteral("#E62222"), QStringLiteral("xl"), QStringLiteral("Normal"));
    EXPECT_EQ(tools.defaultPen().size, PenSize::m);
    EXPECT_EQ(tools.defaultPen().brush, PenBrush::pressure);
    // Compared as text on purpose: color, size, brush is not alphabetical, so this also proves
    // that the order of the keys is kept.
    EXPECT_EQ(r.texts.last(), QStringLiteral(R"({"color":"#E62222","size":"xl","brush":"Normal"})"));
    tools.showPenPanel();
    // Opening the panel reports from the saved settings, so "xl" now comes out as m and "Normal"
    // as pressure.
    EXPECT_EQ(r.last(), json(R"({"color":"#E62222","size":"m","brush":"pressure"})"));

    // A picked pen colour is custom and kept; a fixed one reported as custom too.
    tools.penSelected(true, QStringLiteral("#7F102030"), QStringLiteral("l"), QStringLiteral("normal"));
    EXPECT_EQ(tools.defaultPen().color, PenColor::custom);
    EXPECT_EQ(tools.penCustomColor(), QStringLiteral("#7F102030"));
    tools.penSelected(true, QStringLiteral("#E62222"), QStringLiteral("l"), QStringLiteral("normal"));
    EXPECT_EQ(tools.defaultPen().color, PenColor::red);
    EXPECT_EQ(tools.penCustomColor(), QStringLiteral("#E62222"));

    // The highlighter maps by raw value only: black is custom, and comes back next time.
    tools.highlightSelected(false, QStringLiteral("#000000"), QStringLiteral("ml"));
    // The call said the colour was not custom, but no raw value matches, and the text decides.
    EXPECT_EQ(tools.defaultHLPen().color, HighLightPenColor::custom);
    EXPECT_EQ(tools.hlpenCustomColor(), QStringLiteral("#000000"));
    EXPECT_EQ(tools.defaultHLPen().size, HighLightPenSize::ml);
    tools.showHighlightPanel();
    EXPECT_EQ(r.types.back(), T::highlightpen);
    // The saved case is custom, so this colour can come only from the stored custom text.
    EXPECT_EQ(r.last(), json(R"({"color":"#000000","size":"ml"})"));
    tools.highlightSelected(false, QStringLiteral("#939699"), QStringLiteral("s"));
    EXPECT_EQ(tools.defaultHLPen().color, HighLightPenColor::black);
    // A fixed colour empties the stored text, so the earlier "#000000" cannot come back.
    EXPECT_EQ(tools.hlpenCustomColor(), QString());

    // Text: an unknown size is sm, "#FFFFFF" is the black case.
    tools.textSelected(false, QStringLiteral("#FFFFFF"), QStringLiteral("ml"));
    EXPECT_EQ(tools.defaultText().color, TextColor::black);
    // The fallback differs by tool: sm here, m for the pen.
    EXPECT_EQ(tools.defaultText().size, TextFontSize::sm);

    // Shape: unknown shape is line, unknown style none; the texts go on as given.
    tools.shapeSelected(false, QStringLiteral("#6236FF"), QStringLiteral("s"), QStringLiteral("star"),
                        QStringLiteral("dotted"));
    EXPECT_EQ(tools.defaultShape().shape, ShapeType::line);
    EXPECT_EQ(tools.defaultShape().style, ShapeStyle::none);
    EXPECT_EQ(tools.defaultShape().color, ShapeColor::purple);
    EXPECT_EQ(r.last(), json(R"({"color":"#6236FF","size":"s","shape":"star","style":"dotted"})"));
    EXPECT_EQ(r.types.back(), T::shape);
}

TEST(ToolBarChoices, OpeningUsesTheThemeUnlessAnnotating)
{
    struct Case {
        bool isDark;
        bool isRemark;
        const char* color;
    };
    // Only a dark theme without annotation turns black into white; annotation keeps "#000000" in
    // either theme.
    for (const Case c : {Case{false, false, "#000000"}, Case{true, false, "#FFFFFF"}, Case{true, true, "#000000"},
                         Case{false, true, "#000000"}}) {
        SCOPED_TRACE(testing::Message() << c.isDark << c.isRemark);
        Tools t(1, c.isDark, c.isRemark);
        ToolController& tools = t.controller;
        tools.penSelected(false, QStringLiteral("#000000"), QStringLiteral("sm"), QStringLiteral("normal"));
        tools.shapeSelected(false, QStringLiteral("#000000"), QStringLiteral("sm"), QStringLiteral("rect"),
                            QStringLiteral("fill"));
        // Attached after the two selections, so exactly the three openings below are counted.
        Recorder r(tools);
        tools.showPenPanel();
        tools.showShapePanel();
        tools.showTextPanel(); // black by default
        ASSERT_EQ(r.texts.size(), 3);
        for (const QString& text : r.texts)
            EXPECT_EQ(nlohmann::json::parse(text.toStdString())["color"], c.color) << text.toStdString();
    }

    // Text puts the theme before its custom colour; the pen the other way round.
    Tools t(1, true, false);
    ToolController& tools = t.controller;
    tools.textSelected(true, QStringLiteral("#000000"), QStringLiteral("l"));
    tools.penSelected(true, QStringLiteral("#000000"), QStringLiteral("l"), QStringLiteral("normal"));
    Recorder r(tools);
    tools.showTextPanel();
    tools.showPenPanel();
    // Both tools saved "#000000" as custom under a dark theme: text comes out as the theme's
    // "#FFFFFF", while the pen keeps its "#000000".
    EXPECT_EQ(r.texts, (QStringList{R"({"color":"#FFFFFF","size":"l"})",
                                    R"({"color":"#000000","size":"l","brush":"normal"})"}));
}

TEST(ToolBarTheme, OnlyAWhiteCurrentToolIsReportedAgain)
{
    Tools t(1);
    ToolController& tools = t.controller;
    tools.shapeSelected(false, QStringLiteral("#000000"), QStringLiteral("m"), QStringLiteral("rect"),
                        QStringLiteral("fill"));
    tools.showShapePanel(); // current: shape
    QTest::mouseClick(tools.button(T::shape), Qt::LeftButton);
    // Attached after the opening and the click, so the one text counted below comes from
    // updateDark.
    Recorder r(tools);
    tools.updateDark(true);
    ASSERT_EQ(r.texts.size(), 1);
    EXPECT_EQ(r.types, std::vector<T>{T::shape});
    // Fill is saved, but the theme report carries no style.
    EXPECT_EQ(r.texts.last(), QStringLiteral(R"({"color":"#FFFFFF","size":"m","shape":"rect"})"));

    // Whatever the custom colour and annotation say, a white pen follows the theme.
    Tools annotating(1, false, true);
    ToolController& pen = annotating.controller;
    // No button is pressed here: the pen is the current tool of a fresh bar. On opening, this
    // custom black would stay black.
    pen.penSelected(true, QStringLiteral("#000000"), QStringLiteral("s"), QStringLiteral("pressure"));
    Recorder penReports(pen);
    pen.updateDark(true);
    EXPECT_EQ(penReports.texts, QStringList{R"({"color":"#FFFFFF","size":"s","brush":"pressure"})"});
    pen.updateDark(false);
    EXPECT_EQ(penReports.last()["color"], "#000000");
    EXPECT_FALSE(pen.isDark());

    // The highlighter has no theme; the eraser and the pointer tools report nothing.
    for (const T current : {T::highlightpen, T::eraser, T::mouse}) {
        Tools other(1);
        // Saves a pen colour that does follow the theme, so a report for the pen instead of the
        // current tool would show up.
        other.controller.penSelected(false, QStringLiteral("#000000"), QStringLiteral("s"), QStringLiteral("normal"));
        QTest::mouseClick(other.controller.button(current), Qt::LeftButton);
        Recorder quiet(other.controller);
        other.controller.updateDark(true);
        EXPECT_TRUE(quiet.texts.isEmpty()) << toolButtonIndex(current);
        // The theme is stored even when there is nothing to report.
        EXPECT_TRUE(other.controller.isDark());
    }
}

TEST(ToolBarPickers, FilterKeepsTheBubbleOnlyForPickerAndPanel)
{
    auto* pickerWindow = new QWidget;
    ColorPickerPanelController picker(pickerWindow);
    QWidget bubble;
    // A child widget without a window of its own: a press on the panel arrives at the bubble's
    // window, which is what the filter has to recognise.
    auto* panel = new QWidget(&bubble);
    QWidget other;
    // Showing a widget creates its native window. Before that windowHandle() is null, and the rows
    // below would all look like a press in another application.
    for (QWidget* w : {pickerWindow, &bubble, &other}) {
        w->resize(50, 50);
        w->show();
    }
    // The answer true keeps the bubble open; shownAfter is the picker's state once the filter has
    // run. The two differ for a press on the bubble, which stays while the picker closes.
    struct Case {
        QWindow* press;
        bool shown;
        bool answer;
        bool shownAfter;
    };
    const Case cases[] = {
        {pickerWindow->windowHandle(), true, true, true},
        {bubble.windowHandle(), true, true, false},
        {other.windowHandle(), true, false, false},
        {nullptr, true, false, false}, // another application
        {pickerWindow->windowHandle(), false, false, false},
    };
    for (const Case& c : cases) {
        // Sets the state anew for each row, since the row before may have closed the picker.
        if (c.shown)
            picker.show(nullptr);
        else
            picker.hide();
        EXPECT_EQ(ToolController::pickerFilter(panel, &picker, c.press), c.answer);
        EXPECT_EQ(picker.isShow, c.shownAfter);
        EXPECT_EQ(pickerWindow->isVisible(), c.shownAfter);
    }
    // Without a picker even a press on the panel's own window is answered false.
    EXPECT_FALSE(ToolController::pickerFilter(panel, nullptr, bubble.windowHandle()));
}

TEST(ToolBarPickers, HideColorPickersClearsEveryPanel)
{
    Tools t(1);
    ToolController& tools = t.controller;
    // Opens all pickers together, so hiding just the current tool's picker would not pass.
    for (SwatchPanel* panel : tools.panels()) {
        ASSERT_TRUE(panel->colorPickerPanel());
        panel->colorPickerPanel()->show(nullptr);
    }
    tools.hideColorPickers();
    for (SwatchPanel* panel : tools.panels()) {
        // The flag and the window's visibility are checked apart, as one could change without the
        // other.
        EXPECT_FALSE(panel->colorPickerPanel()->isShow);
        EXPECT_FALSE(panel->colorPickerPanel()->window()->isVisible());
    }
    tools.hideColorPickers(); // nothing open: flags stay false
    EXPECT_FALSE(tools.penPanel()->colorPickerPanel()->isShow);
}
