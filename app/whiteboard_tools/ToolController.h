#pragma once

// The floating whiteboard tool bar: pointer tools, drawing tools and
// commands in three groups, reporting every click through btnClickCallback
// with the button's case and, for the pen, highlighter, text and shape
// tools, a JSON settings text. It keeps each drawing tool's settings and
// shows that tool's panel in the tool bubble. It draws nothing itself.

#include "whiteboard_tools/ToolButtonClickType.h"
#include "whiteboard_tools/ToolSettings.h"

#include "runtime/Disposable.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class ColorPickerPanelController;
class DragRow;
class FlatButton;
class HighLightPenPanel;
class PenPanel;
class SwatchPanel;
class ShapePanel;
class TextPanel;
class ToolGroupView;

class ToolController : public QWidget {
    Q_OBJECT
public:
    struct PenSettings {
        PenColor color = PenColor::red;
        PenSize size = PenSize::sm;
        PenBrush brush = PenBrush::normal;
    };
    struct HighlightSettings {
        HighLightPenColor color = HighLightPenColor::red;
        HighLightPenSize size = HighLightPenSize::sm;
    };
    struct ShapeSettings {
        ShapeColor color = ShapeColor::red;
        ShapeSize size = ShapeSize::sm;
        ShapeType shape = ShapeType::circle;
        ShapeStyle style = ShapeStyle::stroke;
    };
    struct TextSettings {
        TextColor color = TextColor::black;
        TextFontSize size = TextFontSize::sm;
    };

    static constexpr int rowHeight = 64;
    static constexpr int marginWidth = 16;
    static inline const QColor textSelColor{0x00, 0x66, 0xFF};

    explicit ToolController(QWidget* parent = nullptr);
    ~ToolController() override;

    // Builds the row for layout 0 to 3; call once, right after creation.
    void setupTools(int layout, bool isDark, bool isRemark);
    // "clear", "undo" or "redo" exactly; any other text does nothing.
    void setButtonEnabled(const QString& type, bool enabled);
    // The whiteboard's theme; re-reports a current pen or shape in white or
    // text in black in the new theme colour.
    void updateDark(bool isDark);
    // Orders out the panels' colour pickers: pen, shape, highlighter, text.
    void hideColorPickers();
    // The laser, select or text tool is current.
    bool isPointerToolSelected() const;

    std::function<void(ToolButtonClickType, const QString&)> btnClickCallback;
    std::function<void(QEvent*)> mouseEnterCallback;
    std::function<void(QEvent*)> mouseExitCallback;
    std::function<void(QEvent*)> overlayMouseEnterCallback;
    std::function<void(QEvent*)> overlayMouseExitCallback;
    std::function<void()> overlayCloseCallback;

    // The button of a case; none before set-up for the close button.
    FlatButton* button(ToolButtonClickType type) const;
    FlatButton* currentSelBtn() const { return currentSelBtn_; }
    int currentSelIdx() const { return currentSelIdx_; }
    FlatButton* mouseButton() const { return button(ToolButtonClickType::mouse); }
    FlatButton* laserButton() const { return button(ToolButtonClickType::laser); }
    FlatButton* closeButton() const { return closeButton_; }
    ToolGroupView* firstGroup() const { return firstGroup_; }
    ToolGroupView* secondGroup() const { return secondGroup_; }
    ToolGroupView* thirdGroup() const { return thirdGroup_; }
    DragRow* mainStackView() const { return mainStackView_; }
    QWidget* leftMarginV() const { return leftMarginV_; }
    QWidget* rightMarginV() const { return rightMarginV_; }
    // The row's views after the left margin, left to right.
    QList<QWidget*> arrangedSubviews() const;

    bool isDark() const { return isDark_; }
    bool isRemark() const { return isRemark_; }
    const PenSettings& defaultPen() const { return defaultPen_; }
    const HighlightSettings& defaultHLPen() const { return defaultHLPen_; }
    const ShapeSettings& defaultShape() const { return defaultShape_; }
    const TextSettings& defaultText() const { return defaultText_; }
    QString penCustomColor() const { return penCustomColor_; }
    QString hlpenCustomColor() const { return hlpenCustomColor_; }
    QString shapeCustomColor() const { return shapeCustomColor_; }
    QString textCustomColor() const { return textCustomColor_; }

    // Drops the six callbacks (the owner goes away first).
    void clearCallbacks();

    PenPanel* penPanel() const;
    HighLightPenPanel* highlightPanel() const;
    TextPanel* textPanel() const;
    ShapePanel* shapePanel() const;
    // Pen, shape, highlighter, text.
    std::array<SwatchPanel*, 4> panels() const;

    // The panels' choices (what each panel's selectCallback runs).
    void penSelected(bool isCustom, const QString& color, const QString& size, const QString& brush);
    void highlightSelected(bool isCustom, const QString& color, const QString& size);
    void textSelected(bool isCustom, const QString& color, const QString& size);
    void shapeSelected(bool isCustom, const QString& color, const QString& size, const QString& shape,
                       const QString& style);

    // The bubble's outside-press filter for a panel and its picker: true
    // for a press in the shown picker; a press in the panel's window hides
    // the picker and answers true; any other press hides it and answers false.
    static bool pickerFilter(QWidget* panel, ColorPickerPanelController* picker, QWindow* pressWindow);

    void showPenPanel();
    void showHighlightPanel();
    void showShapePanel();
    void showTextPanel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setupButtons();
    void bindEvents();
    void updateSelectedButton(FlatButton* button, int index);
    void updateTitles();
    void report(ToolButtonClickType type, const QString& text);
    void showInBubble(FlatButton* anchor, QWidget* panel, ColorPickerPanelController* picker);
    QString themeOrRaw(bool isFirstCase, const QString& custom, const QString& raw) const;

    std::array<FlatButton*, 14> buttons_{};
    FlatButton* closeButton_ = nullptr;
    QWidget* leftMarginV_;
    QWidget* rightMarginV_;
    ToolGroupView* firstGroup_ = nullptr;
    ToolGroupView* secondGroup_ = nullptr;
    ToolGroupView* thirdGroup_ = nullptr;
    DragRow* mainStackView_ = nullptr;
    FlatButton* currentSelBtn_ = nullptr;
    int currentSelIdx_ = 3;
    bool isDark_ = false;
    bool isRemark_ = false;
    PenSettings defaultPen_;
    QString penCustomColor_;
    HighlightSettings defaultHLPen_;
    QString hlpenCustomColor_;
    ShapeSettings defaultShape_;
    QString shapeCustomColor_;
    TextSettings defaultText_;
    QString textCustomColor_;
    QPointer<PenPanel> penPanel_;
    QPointer<ShapePanel> shapePanel_;
    QPointer<TextPanel> textPanel_;
    QPointer<HighLightPenPanel> highlightPanel_;
    rx::DisposeBag bag_;
};
