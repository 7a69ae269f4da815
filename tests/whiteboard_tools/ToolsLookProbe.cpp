// Shows the whiteboard tool bar on the display in DISPLAY for a person to
// look at: the row of a layout, optionally with a tool's panel open in the
// bubble, then writes a picture of the screen.
//   whiteboard_tools_look_probe <out.png> <layout 0-3> [zh] [pen|highlightpen|text|shape] [dark]

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/DraggableWindow.h"
#include "whiteboard_tools/HighLightPenPanel.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ShapePanel.h"
#include "whiteboard_tools/TextPanel.h"
#include "whiteboard_tools/ToolController.h"

#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "l10n/Localizer.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

// Returns 2 when the picture path or the layout is absent, 1 when the picture could not be saved
// and 0 otherwise. The optional words are looked up anywhere in the arguments, so their order is
// free; "picker" and "custom" are understood as well.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installKitFontSubstitutions();
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString out = args[1];
    // Text that is not a number becomes layout 0.
    const int layout = args[2].toInt();
    l10n::Localizer::shared().setLanguage(args.contains(QStringLiteral("zh")) ? QStringLiteral("zh-Hans")
                                                                              : QStringLiteral("en"));
    const bool dark = args.contains(QStringLiteral("dark"));

    QWidget backdrop;
    backdrop.setStyleSheet(dark ? QStringLiteral("background:#2B2B2B") : QStringLiteral("background:#DDE3EA"));
    backdrop.setGeometry(0, 0, 1100, 700);
    backdrop.show();

    auto* tools = new ToolController;
    tools->setupTools(layout, dark, false);
    DraggableWindow window;
    // The window becomes the parent, but the tool bar is deleted by hand below, before the window
    // goes out of scope, so it is freed once.
    tools->setParent(&window);
    tools->move(0, 0);
    window.resize(tools->size());
    window.move(100, 560);
    window.show();
    QTest::qWait(300);

    static const std::pair<const char*, ToolButtonClickType> tools4[] = {{"pen", ToolButtonClickType::pen},
                                                                          {"highlightpen", ToolButtonClickType::highlightpen},
                                                                          {"text", ToolButtonClickType::text},
                                                                          {"shape", ToolButtonClickType::shape}};
    // Clicks follow the order of the table, not of the command line: "shape pen" presses pen
    // first.
    for (const auto& [name, type] : tools4)
        if (args.contains(QString::fromLatin1(name)))
            QTest::mouseClick(tools->button(type), Qt::LeftButton);
    // Opens the pen's picker whichever tool was named, and only while a bubble is open, so it is
    // meant to go with "pen".
    if (args.contains(QStringLiteral("picker")))
        if (QWidget* panel = BubbleMenuController::bubbleWindow() ? tools->penPanel() : nullptr)
            tools->penPanel()->colorPickerPanel()->show(panel);
    if (args.contains(QStringLiteral("custom"))) {
        QTest::qWait(200);
        if (QWidget* bubble = BubbleMenuController::bubbleWindow())
            for (QAbstractButton* b : bubble->findChildren<QAbstractButton*>())
                if (b->objectName() == QLatin1String("customB"))
                    QTest::mouseClick(b, Qt::LeftButton);
    }
    QTest::qWait(600);
    // Cuts x 60 to 1040 and y 260 to 650 out of the screen: inside the 1100 by 700 backdrop, with
    // the tool bar's corner at 100, 560 in its lower part.
    const bool saved = QGuiApplication::primaryScreen()->grabWindow(0, 60, 260, 980, 390).save(out);
    // The bubble and the pickers are closed while the tool bar still exists.
    BubbleMenuController::dismiss(false);
    tools->hideColorPickers();
    delete tools;
    return saved ? 0 : 1;
}
