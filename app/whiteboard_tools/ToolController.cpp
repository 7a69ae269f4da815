/*
 * Builds the tool bar's buttons once, arranges a subset of them in a row, and turns taps into
 * reports and selection changes. The constructor creates and wires the whole set; setupTools then
 * decides which buttons are shown. A tap on pen, highlighter, text or shape configures that tool's
 * panel from the stored settings, reports them as JSON, opens the panel in a bubble and marks the
 * button. A choice in the panel comes back through selectCallback, which updates the stored
 * settings and reports again. The lambdas handed to panels, bubble and tap streams hold a QPointer
 * and do nothing once the tool bar is gone.
 */
#include "whiteboard_tools/ToolController.h"

#include "whiteboard_tools/BubbleMenuController.h"
#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/HighLightPenPanel.h"
#include "whiteboard_tools/PenPanel.h"
#include "whiteboard_tools/ShapePanel.h"
#include "whiteboard_tools/TextPanel.h"
#include "whiteboard_tools/ToolGroupView.h"
#include "whiteboard_tools/ToolImages.h"

#include "kit/ButtonExtensions.h"
#include "kit/DragRow.h"
#include "kit/FlatButton.h"
#include "kit/KitFonts.h"
#include "kit/base/TapStreams.h"
#include "l10n/Localizer.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace {

using T = ToolButtonClickType;

// The image is the normal look and hoverImage the one updateSelectedButton gives the current tool;
// it is null for the commands, which are never marked as current. The title is a localisation key,
// looked up in updateTitles.
struct ButtonLook {
    const char* image;
    const char* hoverImage;
    const char* title;
};

// By ToolButtonClickType index, close excluded.
constexpr std::array<ButtonLook, 14> buttonLooks{{
    {"icon_mouse", "icon_mouse_hover", "wb_mouse"},
    {"icon_select", "icon_select_hover", "wb_select"},
    {"icon_laser", "icon_laser_hover", "wb_laser"},
    {"icon_pen", "icon_pen_hover", "wb_pen"},
    {"icon_hlpen", "icon_hlpen_hover", "wb_hlpen"},
    {"icon_text", "icon_text_hover", "wb_text"},
    {"icon_shape", "icon_shape_hover", "wb_shape"},
    {"icon_erase", "icon_erase_hover", "wb_erase"},
    {"icon_undo", nullptr, "wb_undo"},
    {"icon_redo", nullptr, "wb_redo"},
    {"icon_clear", nullptr, "wb_clear"},
    {"icon_setting", nullptr, "wb_setting"},
    {"icon_save", nullptr, "wb_save"},
    {"icon_collapse", nullptr, "wb_collapse"},
}};

const QSize toolIconSize(20, 20);

// Keeps the image's name in the "imageName" property beside the pixmap, as the pixmap itself can't
// tell which image it shows. Changing the image here keeps the two in step.
void setButtonImage(FlatButton* button, const char* name)
{
    button->setImage(toolImage(QString::fromLatin1(name), toolIconSize));
    button->setProperty("imageName", QString::fromLatin1(name));
}

// The button starts hidden and without a title: updateTitles sets the text, and ToolGroupView
// shows the button if the chosen layout contains it.
FlatButton* makeToolButton(const char* image, QWidget* parent)
{
    auto* button = new FlatButton(parent);
    button->setTextColor(Qt::black);
    button->setActiveTextColor(Qt::black);
    button->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), 11));
    button->setImageTitleLayout(ImageTitleLayout::imageTop);
    button->setImageTitleSpacing(3);
    setButtonImage(button, image);
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(QColor(0xEE, 0xEE, 0xEE));
    button->setCornerRadius_cus(4);
    button->applyStateColors(false);
    button->hide();
    return button;
}

FlatButton* makeCloseButton(QWidget* parent)
{
    auto* button = new FlatButton(parent);
    button->setTitle(QString());
    button->setImageTitleLayout(ImageTitleLayout::imageOnly);
    setButtonImage(button, "icon_close");
    // Unlike the tool buttons, which change image only with the selection, this one carries its
    // second image from the start.
    button->setAlternateImage(toolImage(QStringLiteral("icon_close_hover"), toolIconSize));
    button->setButtonColor(Qt::transparent);
    button->setActiveButtonColor(Qt::transparent);
    button->applyStateColors(false);
    return button;
}

class SeparatorView : public QWidget {
public:
    explicit SeparatorView(QWidget* parent) : QWidget(parent) { setFixedSize(1, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor grey(Qt::lightGray);
        grey.setAlphaF(0.8f);
        painter.fillRect(rect(), grey);
    }
};

} // namespace

// The order matters: bindEvents and updateSelectedButton look buttons up through button(), which
// gives null until setupButtons has run. The pen is marked as current here without a report, so
// the owner hears of it only at the first tap or theme change that reports it.
ToolController::ToolController(QWidget* parent)
    : QWidget(parent), leftMarginV_(new QWidget(this)), rightMarginV_(new QWidget(this)),
      penPanel_(new PenPanel), shapePanel_(new ShapePanel), textPanel_(new TextPanel),
      highlightPanel_(new HighLightPenPanel)
{
    leftMarginV_->hide();
    rightMarginV_->hide();
    setupButtons();
    bindEvents();
    updateSelectedButton(button(T::pen), toolButtonIndex(T::pen));
    updateTitles();
    QPointer<ToolController> self(this);
    connect(&l10n::Localizer::shared(), &l10n::Localizer::languageChanged, this, [self] {
        if (self)
            self->updateTitles();
    });
}

// The panels are created without a parent, so they have to be deleted here. A panel that was
// already destroyed elsewhere has a null QPointer, and deleting null does nothing.
ToolController::~ToolController()
{
    // The panels go with the tool bar, wherever they are shown.
    delete penPanel_.data();
    delete shapePanel_.data();
    delete textPanel_.data();
    delete highlightPanel_.data();
}

FlatButton* ToolController::button(ToolButtonClickType type) const
{
    // The close button's index is 14, one past the end of buttons_, so it must be answered before
    // the array is read.
    if (type == T::close)
        return closeButton_;
    return buttons_[std::size_t(toolButtonIndex(type))];
}

// Creates all the buttons whatever the layout; those that setupTools leaves out stay hidden but
// can still be looked up and updated. Clear, undo and redo start disabled until setButtonEnabled
// turns them on.
void ToolController::setupButtons()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i] = makeToolButton(buttonLooks[i].image, this);
    closeButton_ = makeCloseButton(this);
    closeButton_->hide();
    for (const T type : {T::clear, T::undo, T::redo})
        button(type)->setEnabled(false);
}

// Wires each button to one of three behaviours: report and select, open a panel and select, or
// report only. The subscriptions live in bag_ and end with the tool bar.
void ToolController::bindEvents()
{
    QPointer<ToolController> self(this);
    const auto bind = [this, self](FlatButton* b, std::function<void(ToolController&)> action) {
        safeDrive(taps(b), [self, action = std::move(action)] {
            if (self)
                action(*self);
        }).disposed(bag_);
    };
    // The report goes out before the selection moves, so a callback that asks for the current tool
    // still sees the previous one.
    for (const T type : {T::mouse, T::select, T::laser, T::eraser}) {
        bind(button(type), [type](ToolController& c) {
            c.report(type, QString());
            c.updateSelectedButton(c.button(type), toolButtonIndex(type));
        });
    }
    // Makes the tap action of a tool with a panel. The show method sends the report itself, with
    // the settings text, so none is sent here; the button is marked after the panel has been
    // shown.
    const auto panel = [](T type, void (ToolController::*show)()) {
        return [type, show](ToolController& c) {
            (c.*show)();
            c.updateSelectedButton(c.button(type), toolButtonIndex(type));
        };
    };
    bind(button(T::pen), panel(T::pen, &ToolController::showPenPanel));
    bind(button(T::highlightpen), panel(T::highlightpen, &ToolController::showHighlightPanel));
    bind(button(T::text), panel(T::text, &ToolController::showTextPanel));
    bind(button(T::shape), panel(T::shape, &ToolController::showShapePanel));
    // These are commands, not tools: they report an empty text and leave the current tool as it
    // was.
    for (const T type : {T::undo, T::redo, T::clear, T::setting, T::save, T::collapse, T::close})
        bind(button(type), [type](ToolController& c) { c.report(type, QString()); });
}

// Moves the buttons for the layout from the tool bar into groups inside the row. A second call
// would build a second row and try to give the widget another layout, which Qt refuses.
void ToolController::setupTools(int layout, bool isDark, bool isRemark)
{
    isDark_ = isDark;
    isRemark_ = isRemark;
    mainStackView_ = new DragRow(this);
    auto* row = new QHBoxLayout(mainStackView_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(mainStackView_);
    mainStackView_->setFixedHeight(rowHeight);

    // The margin is a real widget at position 0 of the row; arrangedSubviews relies on that
    // position to skip it.
    leftMarginV_->setParent(mainStackView_);
    leftMarginV_->setFixedWidth(marginWidth);
    leftMarginV_->show();
    row->addWidget(leftMarginV_);

    std::vector<T> first;
    std::vector<T> third{T::undo, T::redo, T::clear};
    // Layout 1 and any unlisted value take the default. Layout 3 is the default with setting and
    // save added; layout 2 drops the mouse and ends in collapse.
    switch (layout) {
    case 0: first = {T::mouse}; break;
    case 2:
        first = {T::select, T::laser};
        third.insert(third.end(), {T::setting, T::save, T::collapse});
        break;
    case 3:
        first = {T::mouse, T::select, T::laser};
        third.insert(third.end(), {T::setting, T::save});
        break;
    default: first = {T::mouse, T::select, T::laser}; break;
    }
    // ToolGroupView takes over the buttons as its children and shows them, which ends the hidden
    // state they were created in. The group is 64 − 16 = 48 high, as high as a button is wide.
    const auto group = [this](const std::vector<T>& types) {
        std::vector<QAbstractButton*> buttons;
        for (const T type : types)
            buttons.push_back(button(type));
        auto* view = new ToolGroupView(std::move(buttons), mainStackView_);
        view->setFixedHeight(rowHeight - 16);
        return view;
    };
    firstGroup_ = group(first);
    // The row puts shape before text, while the enum has text first, so a button's place in the
    // row must not be used as its index.
    secondGroup_ = group({T::pen, T::highlightpen, T::shape, T::text, T::eraser});
    thirdGroup_ = group(third);
    row->addWidget(firstGroup_, 0, Qt::AlignVCenter);
    row->addWidget(new SeparatorView(mainStackView_), 0, Qt::AlignVCenter);
    row->addWidget(secondGroup_, 0, Qt::AlignVCenter);
    row->addWidget(new SeparatorView(mainStackView_), 0, Qt::AlignVCenter);
    row->addWidget(thirdGroup_, 0, Qt::AlignVCenter);
    // Layout 2 ends in an empty margin and leaves the close button hidden; the other layouts end
    // in the close button and leave the right margin hidden.
    if (layout == 2) {
        rightMarginV_->setParent(mainStackView_);
        rightMarginV_->setFixedWidth(marginWidth);
        rightMarginV_->show();
        row->addWidget(rightMarginV_);
    } else {
        closeButton_->setParent(mainStackView_);
        closeButton_->setFixedSize(24, 24);
        closeButton_->show();
        row->addWidget(closeButton_, 0, Qt::AlignTop);
    }
    // The size is fixed last, because the hint depends on everything added above. For layout 0 the
    // groups hold 1, 5 and 3 buttons and are 48, 272 and 160 wide.
    setFixedSize(outer->sizeHint());
}

// Returns an empty list before setupTools. Separators are included, as is the item that ends the
// row: the close button or the right margin.
QList<QWidget*> ToolController::arrangedSubviews() const
{
    QList<QWidget*> views;
    if (!mainStackView_)
        return views;
    auto* row = mainStackView_->layout();
    for (int i = 1; i < row->count(); ++i)
        if (QWidget* w = row->itemAt(i)->widget())
            views << w;
    return views;
}

// Gives the old button its normal look back and marks the new one. The button and index must
// belong together, since the index alone picks the images from buttonLooks.
void ToolController::updateSelectedButton(FlatButton* b, int index)
{
    // Indices 0 to 7, mouse to eraser, are the tools that have a second image; from undo at 8 on
    // it is null, so those can't become current.
    if (!b || index < 0 || index > 7)
        return;
    // This must run before currentSelIdx_ is overwritten, as it needs the old index. When the
    // current button is tapped again it is reset here and marked again below, so it stays
    // selected.
    if (currentSelBtn_) {
        setButtonImage(currentSelBtn_, buttonLooks[std::size_t(currentSelIdx_)].image);
        currentSelBtn_->setTextColor(Qt::black);
        currentSelBtn_->applyStateColors(false);
    }
    currentSelBtn_ = b;
    currentSelIdx_ = index;
    setButtonImage(b, buttonLooks[std::size_t(index)].hoverImage);
    b->setTextColor(textSelColor);
    b->applyStateColors(false);
}

// Runs at construction and on every language change. It touches only texts, so the selection and
// the enabled states survive a change of language.
void ToolController::updateTitles()
{
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setTitle(l10n::text(QString::fromLatin1(buttonLooks[i].title)));
    // Shown as an image only: named for assistive tools.
    closeButton_->setAccessibleName(l10n::text(QStringLiteral("wb_close")));
}

void ToolController::setButtonEnabled(const QString& type, bool enabled)
{
    static const std::array<std::pair<const char*, T>, 3> named{
        {{"clear", T::clear}, {"undo", T::undo}, {"redo", T::redo}}};
    for (const auto& [name, t] : named)
        if (type == QLatin1String(name))
            button(t)->setEnabled(enabled);
}

// The text tool counts as a pointer tool here, but the mouse does not.
bool ToolController::isPointerToolSelected() const
{
    return currentSelBtn_
           && (currentSelBtn_ == button(T::laser) || currentSelBtn_ == button(T::select)
               || currentSelBtn_ == button(T::text));
}

// Without a callback the report is dropped, not kept for later.
void ToolController::report(ToolButtonClickType type, const QString& text)
{
    if (btnClickCallback)
        btnClickCallback(type, text);
}

// --- Panels ---

QString ToolController::themeOrRaw(bool isFirstCase, const QString& custom, const QString& raw) const
{
    // A custom colour wins over the theme colour, and the raw value comes last. In the dark theme,
    // the first case without a custom colour gives "#FFFFFF", or "#000000" when isRemark_ is set.
    if (!custom.isEmpty())
        return custom;
    if (isFirstCase)
        return themeColorText(isDark_ && !isRemark_);
    return raw;
}

// Everything the bubble keeps is held weakly, since the tool bar, the panel or the picker may go
// before it. The overlay callbacks are looked up when an event comes, so setting or clearing them
// while a bubble is open takes effect at once.
void ToolController::showInBubble(FlatButton* anchor, QWidget* panel, ColorPickerPanelController* picker)
{
    QPointer<ToolController> self(this);
    QPointer<QWidget> weakPanel(panel);
    QPointer<ColorPickerPanelController> weakPicker(picker);
    BubbleMenuController::show(
        anchor, panel,
        [self](QEvent* event) {
            if (self && self->overlayMouseEnterCallback)
                self->overlayMouseEnterCallback(event);
        },
        [self](QEvent* event) {
            if (self && self->overlayMouseExitCallback)
                self->overlayMouseExitCallback(event);
        },
        [self] {
            if (self && self->overlayCloseCallback)
                self->overlayCloseCallback();
        },
        [self, weakPanel, weakPicker](QWindow* window) {
            return self && pickerFilter(weakPanel, weakPicker, window);
        });
}

void ToolController::showPenPanel()
{
    PenPanel* panel = penPanel_;
    // Cleared during configure so that the panel can't call penSelected from there, which would
    // change the settings s refers to and send an extra report. It is set again once the opening
    // report is out.
    panel->selectCallback = nullptr;
    const PenSettings& s = defaultPen_;
    panel->configure(s.color, s.size, s.brush, penCustomColor_, isDark_);
    const QString color = themeOrRaw(s.color == PenColor::white, penCustomColor_, rawValue(s.color));
    report(T::pen, settingsText({{"color", color}, {"size", rawValue(s.size)}, {"brush", rawValue(s.brush)}}));
    QPointer<ToolController> self(this);
    panel->selectCallback = [self](bool isCustom, const QString& c, const QString& size, const QString& brush) {
        if (self)
            self->penSelected(isCustom, c, size, brush);
    };
    showInBubble(button(T::pen), panel, panel->colorPickerPanel());
}

void ToolController::showHighlightPanel()
{
    HighLightPenPanel* panel = highlightPanel_;
    panel->selectCallback = nullptr;
    // The highlighter has no theme colour, so isDark_ is not passed on and the colour is either
    // the custom text or the raw value.
    const HighlightSettings& s = defaultHLPen_;
    panel->configure(s.color, s.size, hlpenCustomColor_);
    const QString color = hlpenCustomColor_.isEmpty() ? rawValue(s.color) : hlpenCustomColor_;
    report(T::highlightpen, settingsText({{"color", color}, {"size", rawValue(s.size)}}));
    QPointer<ToolController> self(this);
    panel->selectCallback = [self](bool isCustom, const QString& c, const QString& size) {
        if (self)
            self->highlightSelected(isCustom, c, size);
    };
    showInBubble(button(T::highlightpen), panel, panel->colorPickerPanel());
}

void ToolController::showShapePanel()
{
    ShapePanel* panel = shapePanel_;
    panel->selectCallback = nullptr;
    const ShapeSettings& s = defaultShape_;
    panel->configure(s.color, s.size, s.shape, s.style, shapeCustomColor_, isDark_);
    const QString color = themeOrRaw(s.color == ShapeColor::white, shapeCustomColor_, rawValue(s.color));
    report(T::shape, settingsText({{"color", color},
                                   {"size", rawValue(s.size)},
                                   {"shape", rawValue(s.shape)},
                                   {"style", rawValue(s.style)}}));
    QPointer<ToolController> self(this);
    panel->selectCallback = [self](bool isCustom, const QString& c, const QString& size, const QString& shape,
                                   const QString& style) {
        if (self)
            self->shapeSelected(isCustom, c, size, shape, style);
    };
    showInBubble(button(T::shape), panel, panel->colorPickerPanel());
}

void ToolController::showTextPanel()
{
    TextPanel* panel = textPanel_;
    panel->selectCallback = nullptr;
    const TextSettings& s = defaultText_;
    panel->configure(s.color, s.size, textCustomColor_, isDark_);
    // The theme colour first, before a custom colour.
    const QString color = s.color == TextColor::black ? themeColorText(isDark_ && !isRemark_)
                                                       : themeOrRaw(false, textCustomColor_, rawValue(s.color));
    report(T::text, settingsText({{"color", color}, {"size", rawValue(s.size)}}));
    QPointer<ToolController> self(this);
    panel->selectCallback = [self](bool isCustom, const QString& c, const QString& size) {
        if (self)
            self->textSelected(isCustom, c, size);
    };
    showInBubble(button(T::text), panel, panel->colorPickerPanel());
}

namespace {

bool isThemeText(const QString& color)
{
    // The comparison is exact, so "#ffffff" in small letters is not a theme text. Both texts count
    // in either theme, since what is stored is the first case and not the colour it shows at the
    // moment.
    return color == QLatin1String("#000000") || color == QLatin1String("#FFFFFF");
}

// The theme texts give the first case; else the raw value; else custom.
template <class E> E chosenColor(const QString& color, bool themed)
{
    // "#FFFFFF" is missing from the pen and text tables, so without this test a dark theme pick
    // would become custom and no longer follow the theme.
    if (themed && isThemeText(color))
        return static_cast<E>(0);
    return fromRawValue<E>(color).value_or(E::custom);
}

} // namespace

// Stores a choice made in the pen panel, then reports the texts just as the panel gave them. The
// other three Selected methods work the same way with their own fallbacks.
void ToolController::penSelected(bool isCustom, const QString& color, const QString& size, const QString& brush)
{
    defaultPen_.color = chosenColor<PenColor>(color, true);
    defaultPen_.size = fromRawValue<PenSize>(size).value_or(PenSize::m);
    defaultPen_.brush = brush == QLatin1String("normal") ? PenBrush::normal : PenBrush::pressure;
    // The condition reads as (custom case or isCustom) ? color : empty. "#E62222" from a swatch
    // stores red and clears the custom colour; "#123456" is in no table, so it stores custom and
    // keeps the text for the next opening.
    penCustomColor_ = defaultPen_.color == PenColor::custom || isCustom ? color : QString();
    report(T::pen, settingsText({{"color", color}, {"size", size}, {"brush", brush}}));
}

void ToolController::highlightSelected(bool isCustom, const QString& color, const QString& size)
{
    // Not themed, because white is a highlighter colour of its own: "#FFFFFF" gives white, while
    // "#000000" is not in its table and gives custom.
    defaultHLPen_.color = chosenColor<HighLightPenColor>(color, false);
    defaultHLPen_.size = fromRawValue<HighLightPenSize>(size).value_or(HighLightPenSize::m);
    hlpenCustomColor_ = defaultHLPen_.color == HighLightPenColor::custom || isCustom ? color : QString();
    report(T::highlightpen, settingsText({{"color", color}, {"size", size}}));
}

void ToolController::textSelected(bool isCustom, const QString& color, const QString& size)
{
    defaultText_.color = chosenColor<TextColor>(color, true);
    defaultText_.size = fromRawValue<TextFontSize>(size).value_or(TextFontSize::sm);
    textCustomColor_ = defaultText_.color == TextColor::custom || isCustom ? color : QString();
    report(T::text, settingsText({{"color", color}, {"size", size}}));
}

void ToolController::shapeSelected(bool isCustom, const QString& color, const QString& size, const QString& shape,
                                   const QString& style)
{
    defaultShape_.color = chosenColor<ShapeColor>(color, true);
    defaultShape_.size = fromRawValue<ShapeSize>(size).value_or(ShapeSize::m);
    defaultShape_.shape = fromRawValue<ShapeType>(shape).value_or(ShapeType::line);
    defaultShape_.style = fromRawValue<ShapeStyle>(style).value_or(ShapeStyle::none);
    shapeCustomColor_ = defaultShape_.color == ShapeColor::custom || isCustom ? color : QString();
    report(T::shape, settingsText({{"color", color}, {"size", size}, {"shape", shape}, {"style", style}}));
}

// --- Theme and pickers ---

void ToolController::updateDark(bool isDark)
{
    // Stored even if no branch below applies: the pen, shape and text panels receive it through
    // configure when they are next opened.
    isDark_ = isDark;
    const QString color = themeColorText(isDark);
    // Only the current tool is reported, and only while it uses the theme colour; a red pen, for
    // example, looks the same in both themes and causes no report.
    if (currentSelBtn_ == button(T::pen) && defaultPen_.color == PenColor::white) {
        penPanel_->updateDark(isDark);
        report(T::pen, settingsText({{"color", color},
                                     {"size", rawValue(defaultPen_.size)},
                                     {"brush", rawValue(defaultPen_.brush)}}));
    } else if (currentSelBtn_ == button(T::shape) && defaultShape_.color == ShapeColor::white) {
        shapePanel_->updateDark(isDark);
        report(T::shape, settingsText({{"color", color},
                                       {"size", rawValue(defaultShape_.size)},
                                       {"shape", rawValue(defaultShape_.shape)}}));
    } else if (currentSelBtn_ == button(T::text) && defaultText_.color == TextColor::black) {
        textPanel_->updateDark(isDark);
        report(T::text, settingsText({{"color", color}, {"size", rawValue(defaultText_.size)}}));
    }
}

bool ToolController::pickerFilter(QWidget* panel, ColorPickerPanelController* picker, QWindow* pressWindow)
{
    if (!picker || !picker->window() || !picker->isShow)
        return false;
    // A window without a native handle gives null here, so pressWindow is tested first; otherwise
    // a press with no window would match it.
    if (pressWindow && pressWindow == picker->window()->windowHandle())
        return true;
    picker->hide();
    return pressWindow && panel && pressWindow == panel->window()->windowHandle();
}

PenPanel* ToolController::penPanel() const
{
    return penPanel_;
}

HighLightPenPanel* ToolController::highlightPanel() const
{
    return highlightPanel_;
}

TextPanel* ToolController::textPanel() const
{
    return textPanel_;
}

ShapePanel* ToolController::shapePanel() const
{
    return shapePanel_;
}

// An entry is null if its panel has been destroyed, so callers must check each one.
std::array<SwatchPanel*, 4> ToolController::panels() const
{
    return {penPanel_.data(), shapePanel_.data(), highlightPanel_.data(), textPanel_.data()};
}

// Taps still change the selection and open panels afterwards; they just go unreported.
void ToolController::clearCallbacks()
{
    btnClickCallback = nullptr;
    mouseEnterCallback = nullptr;
    mouseExitCallback = nullptr;
    overlayMouseEnterCallback = nullptr;
    overlayMouseExitCallback = nullptr;
    overlayCloseCallback = nullptr;
}

void ToolController::hideColorPickers()
{
    for (SwatchPanel* panel : panels())
        if (panel && panel->colorPickerPanel())
            panel->colorPickerPanel()->hide();
}

// --- View ---

void ToolController::paintEvent(QPaintEvent*)
{
    // The background is white in both themes; isDark_ affects the drawing colours, not the bar.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, Qt::white);
}

void ToolController::enterEvent(QEnterEvent* event)
{
    // Brings the host window to the front when the pointer enters. A tool bar that is its own
    // window is left where it is.
    if (QWidget* w = window(); w != this) {
        w->raise();
        w->activateWindow();
    }
    if (mouseEnterCallback)
        mouseEnterCallback(event);
    QWidget::enterEvent(event);
}

void ToolController::leaveEvent(QEvent* event)
{
    if (mouseExitCallback)
        mouseExitCallback(event);
    QWidget::leaveEvent(event);
}
