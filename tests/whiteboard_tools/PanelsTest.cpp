// The settings panels: what each tap reports, the ring marks, the theme, the
// custom colour with its picker and the shape panel's style row.

#include "support/ManualClock.h"

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/CompactColorPickerView.h"
#include "whiteboard_tools/HighLightPenPanel.h"
#include "whiteboard_tools/OpacityGradientPicker.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ShapePanel.h"
#include "whiteboard_tools/TextPanel.h"
#include "whiteboard_tools/ToolController.h"

#include "whiteboard/MethodChannel.h"
#include "whiteboard/WhiteboardEngine.h"

#include "kit/FlatButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <nlohmann/json.hpp>

// Helpers shared by the panel tests. tap works a swatch as a user would, record turns each
// callback into one line of reports, and marked reads a ring. Every test gets a new fixture, so
// clock and reports start afresh.
class PanelFixture : public ::testing::Test {
protected:
    void tap(SwatchPanel& panel, const char* name)
    {
        // Tool buttons drop a second click within 500 ms; 600 ms on the test clock puts each tap
        // clear of such a limit, so the same button can be tapped twice in a row.
        clock.advance(rt::Millis(600));
        SwatchButton* b = panel.button(QString::fromLatin1(name));
        // A wrong name stops here, before the null button is clicked. The assertion leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Panels report different numbers of texts: two for the highlighter, three for the pen, four
    // for shapes. The generic lambda takes them all and joins them with spaces, so an empty text
    // shows up as a doubled space. It holds this fixture's address, so the panel must not report
    // after the fixture is gone.
    template <class P> void record(P& panel)
    {
        panel.selectCallback = [this](bool custom, const auto&... texts) {
            QStringList line{custom ? QStringLiteral("custom") : QStringLiteral("fixed")};
            (line << ... << texts);
            reports << line.join(QLatin1Char(' '));
        };
    }
    // The ring is used unchecked, so the name must exist. Rings end in V where their buttons end
    // in B: whiteV marks whiteB.
    static bool marked(const SwatchPanel& panel, const char* ring)
    {
        return panel.ring(QString::fromLatin1(ring))->isMarked();
    }

    // No panel is handed this clock; as a member it is in place before the test body builds its
    // first panel.
    testsupport::ManualClock clock;
    QStringList reports;
};

TEST_F(PanelFixture, TapsReportTheirChoice)
{
    PenPanel pen;
    // Sets the start state that the first report still shows in the parts not tapped: sm and
    // normal.
    pen.configure(PenColor::red, PenSize::sm, PenBrush::normal, QString(), false);
    record(pen);
    // A button's name is not the colour it reports: blackB gives grey #939699, and whiteB gives
    // black in the light theme.
    tap(pen, "blackB");
    tap(pen, "whiteB");
    tap(pen, "whiteB"); // selected already: reported again
    tap(pen, "size4B");
    tap(pen, "pressureB");
    // Each line carries the whole choice, not only the part just tapped, so the colour from whiteB
    // stays while size and brush change. The size buttons 1 to 5 stand for s, sm, m, ml and l.
    EXPECT_EQ(reports, (QStringList{"fixed #939699 sm normal", "fixed #000000 sm normal", "fixed #000000 sm normal",
                                    "fixed #000000 ml normal", "fixed #000000 ml pressure"}));
    // One mark per row: choosing whiteB took the mark off blackV, and size4B took it off size2V.
    EXPECT_TRUE(marked(pen, "whiteV"));
    EXPECT_FALSE(marked(pen, "blackV"));
    EXPECT_TRUE(marked(pen, "size4V"));
    EXPECT_FALSE(marked(pen, "size2V"));

    reports.clear();
    HighLightPenPanel highlighter;
    highlighter.configure(HighLightPenColor::red, HighLightPenSize::sm, QString());
    record(highlighter);
    tap(highlighter, "blackB");
    tap(highlighter, "greenB");
    tap(highlighter, "whiteB");
    tap(highlighter, "size4B");
    EXPECT_EQ(reports, (QStringList{"fixed #939699 sm", "fixed #00BF50 sm", "fixed #FFFFFF sm", "fixed #FFFFFF ml"}));
    // Painted otherwise than reported, at half opacity; white opaque with a grey border.
    EXPECT_EQ(highlighter.button(QStringLiteral("blackB"))->fill.rgb(), QColor(Qt::black).rgb());
    // rgb() above leaves the alpha out, so the opacity is compared on its own, with room for its
    // rounding.
    EXPECT_NEAR(highlighter.button(QStringLiteral("blackB"))->fill.alphaF(), 0.5, 0.01);
    EXPECT_EQ(highlighter.button(QStringLiteral("greenB"))->fill.name(), QStringLiteral("#7bfc00"));
    EXPECT_EQ(highlighter.button(QStringLiteral("whiteB"))->fill, QColor(Qt::white));
    EXPECT_EQ(highlighter.button(QStringLiteral("whiteB"))->borderWidth, 1);

    reports.clear();
    TextPanel text;
    // The last argument turns the dark theme on, so whiteB reports white here where the pen panel
    // in the light theme reported black.
    text.configure(TextColor::red, TextFontSize::sm, QString(), true);
    record(text);
    tap(text, "whiteB");
    tap(text, "size3B");
    EXPECT_EQ(reports, (QStringList{"fixed #FFFFFF sm", "fixed #FFFFFF m"}));
    // The text panel offers four sizes; the pattern counts the rings by the start of their object
    // names.
    EXPECT_EQ(text.findChildren<SwatchRing*>(QRegularExpression("^size")).size(), 4);
}

TEST_F(PanelFixture, NothingMarkedBeforeTheFirstRestoreAndTheFirstSwatchFollowsTheTheme)
{
    PenPanel pen;
    for (SwatchRing* ring : pen.findChildren<SwatchRing*>())
        EXPECT_FALSE(ring->isMarked()) << ring->objectName().toStdString();
    // The current values have defaults even while no ring is marked, so they do not tell whether a
    // choice has been restored.
    EXPECT_EQ(pen.currentColor(), PenColor::purple);
    EXPECT_EQ(pen.currentBrush(), PenBrush::pressure);

    pen.configure(PenColor::red, PenSize::sm, PenBrush::normal, QString(), false);
    SwatchButton* first = pen.button(QStringLiteral("whiteB"));
    EXPECT_EQ(first->fill, QColor(Qt::black));
    EXPECT_EQ(first->borderWidth, 0);
    // The theme changes the existing swatch in place, without another configure. White then gets a
    // border.
    pen.updateDark(true);
    EXPECT_EQ(first->fill, QColor(Qt::white));
    EXPECT_EQ(first->borderWidth, 1);
    EXPECT_EQ(first->borderColor, QColor(0xCB, 0xCB, 0xCB));

    // The ring marks as drawn: the selected ring's border is blue, others clear.
    pen.resize(pen.sizeHint());
    // The panel is never shown, so it is sized by hand first and drawn into an image.
    const QImage look = pen.grab().toImage();
    // Samples the middle of a ring's top edge, one pixel down, where the border runs. The ring's
    // geometry can index the image only while rings are placed in the panel's own coordinates and
    // the image has one pixel per unit.
    const auto ringEdge = [&](const char* name) {
        const QRect r = pen.ring(QString::fromLatin1(name))->geometry();
        return look.pixelColor(r.center().x(), r.top() + 1);
    };
    EXPECT_EQ(ringEdge("redV"), SwatchRing::markColor);
    // An unmarked ring draws nothing there, so the panel's white background shows.
    EXPECT_EQ(ringEdge("blueV"), QColor(Qt::white));
    EXPECT_EQ(ringEdge("size2V"), SwatchRing::markColor);
    EXPECT_EQ(ringEdge("normalV"), SwatchRing::markColor);
}

TEST_F(PanelFixture, CustomColourReportsOnceAndOnlyUserPicksAfterIt)
{
    PenPanel pen;
    pen.configure(PenColor::red, PenSize::sm, PenBrush::normal, QString(), false);
    record(pen);
    ColorPickerPanelController* picker = pen.colorPickerPanel();
    tap(pen, "customB");
    // Runs whatever the tap has queued. If presetting the picker counted as a pick, a second
    // report would turn up in the next check.
    QCoreApplication::processEvents();
    // Switching to custom starts from the fixed colour in use, here the red set by configure.
    EXPECT_EQ(reports, QStringList{"custom #E62222 sm normal"});
    EXPECT_TRUE(picker->isShow);
    EXPECT_TRUE(marked(pen, "customV"));
    EXPECT_FALSE(marked(pen, "redV"));
    // Preset silently from the panel's colour.
    EXPECT_EQ(picker->colorPickerView()->colorText(), QStringLiteral("#E62222"));

    // A pick is handed to the panel after the picker's own event.
    picker->colorPickerView()->opacityPicker()->setOpacity(picker->colorPickerView()->opacityPicker()->width() / 2.0);
    // Still one report: the pick has reached the picker but not yet the panel, which gets it from
    // the event loop.
    EXPECT_EQ(reports.size(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.size(), 2);
    // Half opacity halves each channel of #E62222: E6 is 230 and gives 115 = 73, 22 is 34 and
    // gives 17 = 11, and the alpha pair is 7F.
    EXPECT_EQ(reports.last(), QStringLiteral("custom #7F731111 sm normal"));
    EXPECT_EQ(pen.customColor(), QStringLiteral("#7F731111"));
    tap(pen, "size5B");
    // A size tap keeps the custom colour and is still reported as custom.
    EXPECT_EQ(reports.last(), QStringLiteral("custom #7F731111 l normal"));

    // A fixed colour closes the picker.
    tap(pen, "blueB");
    EXPECT_FALSE(picker->isShow);
    EXPECT_FALSE(picker->window()->isVisible());
    // The fixed choice also drops the custom colour, so later reports cannot bring it back.
    EXPECT_EQ(pen.customColor(), QString());
    picker->hide();
}

TEST_F(PanelFixture, WhiteInTheDarkStaysWhiteWhenMadeCustom)
{
    ShapePanel shape;
    // The first swatch takes its colour from the theme: with the dark flag set, ShapeColor::white
    // means #FFFFFF. The switch to custom has to carry that value into the report, the panel and
    // the picker alike.
    shape.configure(ShapeColor::white, ShapeSize::m, ShapeType::rect, ShapeStyle::fill, QString(), true);
    record(shape);
    tap(shape, "customB");
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, QStringList{"custom #FFFFFF m rect fill"});
    EXPECT_EQ(shape.customColor(), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(shape.colorPickerPanel()->colorPickerView()->colorText(), QStringLiteral("#FFFFFF"));
    shape.colorPickerPanel()->hide();
}

TEST_F(PanelFixture, RestoresSelectCustomWithOrWithoutAColour)
{
    TextPanel text;
    // The custom text outranks the colour passed beside it: red is given, yet custom becomes the
    // current colour.
    text.configure(TextColor::red, TextFontSize::sm, QStringLiteral("#80123456"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(text.currentColor(), TextColor::custom);
    EXPECT_TRUE(marked(text, "customV"));
    EXPECT_EQ(text.colorPickerPanel()->colorPickerView()->colorText(), QStringLiteral("#80123456"));
    record(text);
    // The callback was set only after the restore. This second round of events shows that nothing
    // from the restore is still on its way to it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty());
    tap(text, "size1B");
    EXPECT_EQ(reports, QStringList{"custom #80123456 s"});

    reports.clear();
    HighLightPenPanel highlighter;
    highlighter.configure(HighLightPenColor::custom, HighLightPenSize::s, QString());
    record(highlighter);
    tap(highlighter, "size2B");
    // Custom selected without a colour text reports as fixed with an empty colour, hence the two
    // spaces. The first word follows the text and not the selected swatch.
    EXPECT_EQ(reports, QStringList{"fixed  sm"});
}

TEST_F(PanelFixture, ShapeRowsFollowTheKindOfShape)
{
    ShapePanel shape;
    EXPECT_FALSE(shape.isStyleEnabled());
    EXPECT_FALSE(shape.button(QStringLiteral("fillB"))->isEnabled());
    EXPECT_EQ(shape.button(QStringLiteral("fillB"))->imageName, QStringLiteral("icon_fill_disable"));
    record(shape);

    // One tap, the reports it must cause and the state it must leave. The steps run on a single
    // panel, so each starts from the state the previous one left and their order matters.
    struct Step {
        const char* tap;
        QStringList reports;
        ShapeStyle style;
        bool rowOn;
        const char* markedStyle; // nullptr: none marked
    };
    shape.configure(ShapeColor::red, ShapeSize::sm, ShapeType::circle, ShapeStyle::fill, QString(), false);
    // Tapping an open shape reports the old style first and clears it afterwards: lineB still says
    // fill, and the next report says none. Going back to a closed shape with no style reports
    // twice, first with none and then with stroke, which the panel picks as the default. Between
    // closed shapes the style is kept, as translucent is from circle to rect to capsule.
    const Step steps[] = {
        {"lineB", {"fixed #E62222 sm line fill"}, ShapeStyle::none, false, nullptr},
        {"size3B", {"fixed #E62222 m line none"}, ShapeStyle::none, false, nullptr},
        {"fillB", {}, ShapeStyle::none, false, nullptr}, // off: no tap
        {"circleB", {"fixed #E62222 m circle none", "fixed #E62222 m circle stroke"}, ShapeStyle::stroke, true,
         "strokeV"},
        {"translucentB", {"fixed #E62222 m circle translucent"}, ShapeStyle::translucent, true, "translucentV"},
        {"rectB", {"fixed #E62222 m rect translucent"}, ShapeStyle::translucent, true, "translucentV"},
        {"ovalB", {"fixed #E62222 m capsule translucent"}, ShapeStyle::translucent, true, "translucentV"},
        {"hollowDArrowB", {"fixed #E62222 m hollowDArrow translucent"}, ShapeStyle::none, false, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tap);
        reports.clear();
        tap(shape, step.tap);
        EXPECT_EQ(reports, step.reports);
        EXPECT_EQ(shape.currentStyle(), step.style);
        EXPECT_EQ(shape.isStyleEnabled(), step.rowOn);
        // Checks all three rings at each step, so a mark left behind on the former style fails
        // too. The null test comes first because QLatin1String would otherwise compare against no
        // name.
        for (const char* ring : {"strokeV", "fillV", "translucentV"})
            EXPECT_EQ(marked(shape, ring), step.markedStyle && QLatin1String(ring) == QLatin1String(step.markedStyle))
                << ring;
    }
    // Shape marks are exclusive as well: the last tap moved the mark from the oval to the arrow.
    EXPECT_TRUE(marked(shape, "hollowDArrowV"));
    EXPECT_FALSE(marked(shape, "ovalV"));

    // A restore of a line with a style leaves the row on with that style marked.
    shape.selectCallback = nullptr;
    shape.configure(ShapeColor::red, ShapeSize::sm, ShapeType::line, ShapeStyle::stroke, QString(), false);
    // Unlike a tap on lineB, a restore does not clear the style.
    EXPECT_TRUE(shape.isStyleEnabled());
    EXPECT_TRUE(marked(shape, "strokeV"));
    EXPECT_TRUE(marked(shape, "lineV"));
    // A closed shape restored with none: the row is off until a closed shape is tapped.
    shape.configure(ShapeColor::red, ShapeSize::sm, ShapeType::rect, ShapeStyle::none, QString(), false);
    // After a restore the row follows the restored style and not the kind of shape: line with
    // stroke has it on, rect with none has it off.
    EXPECT_FALSE(shape.isStyleEnabled());
}

TEST_F(PanelFixture, PenChoiceReachesTheWhiteboardEngine)
{
    auto engine = std::make_shared<WhiteboardEngine>(QStringLiteral("my_flutter_engine"));
    auto channel = std::make_shared<MethodChannel>(QStringLiteral("zuvanor_plugin"), engine);
    ToolController tools;
    tools.setupTools(1, false, false);
    tools.btnClickCallback = [channel](ToolButtonClickType type, const QString& text) {
        // Indexed by toolButtonIndex, so the names must stand in the order of the enum; a new tool
        // needs its name at the matching place.
        static const char* names[] = {"tool_mouse", "tool_select", "tool_laserpen", "tool_pen", "tool_highlightpen",
                                      "tool_text",  "tool_shape",  "tool_eraser",   "tool_undo", "tool_redo",
                                      "tool_clear", "tool_setting", "tool_save",    "tool_collapse", "tool_close"};
        channel->invokeMethod(QStringLiteral("callbackHandler"),
                              QVariantMap{{QStringLiteral("type"), QString::fromLatin1(names[toolButtonIndex(type)])},
                                          {QStringLiteral("message"), text}});
    };
    // Starts from blue, l and pressure, so that each of the three taps below changes something and
    // the final message cannot be the start state.
    tools.penSelected(false, QStringLiteral("#006FFF"), QStringLiteral("l"), QStringLiteral("pressure"));
    clock.advance(rt::Millis(600));
    // The pen's own button opens its bubble, which holds the panel tapped next.
    QTest::mouseClick(tools.button(ToolButtonClickType::pen), Qt::LeftButton);
    ASSERT_TRUE(BubbleMenuController::bubbleWindow());
    tap(*tools.penPanel(), "redB");
    tap(*tools.penPanel(), "size2B");
    tap(*tools.penPanel(), "normalB");
    QCoreApplication::processEvents();
    // Stops before back() is called on an empty list.
    ASSERT_FALSE(engine->received().empty());
    const auto& [type, message] = engine->received().back();
    EXPECT_EQ(type, QStringLiteral("tool_pen"));
    // Both sides are parsed, so key order and spacing do not count.
    EXPECT_EQ(nlohmann::json::parse(message.toStdString()),
              nlohmann::json::parse(R"({"color":"#E62222","size":"sm","brush":"normal"})"));
    // The next stroke is drawn with it.
    EXPECT_EQ(engine->strokeStyle().color, QColor(0xE6, 0x22, 0x22));
    // The size name sm arrives in the engine as a stroke width of 4.
    EXPECT_EQ(engine->strokeStyle().width, 4);
    EXPECT_EQ(engine->statusLine(), QStringLiteral("pen #E62222 sm normal"));
    // The bubble is reached through static functions and belongs to no single test, so it is
    // closed before the controller goes out of scope.
    BubbleMenuController::dismiss(false);
}
