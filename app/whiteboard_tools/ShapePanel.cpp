/*
 * Builds the shape tool's rows in grid order: colours, sizes, lines and arrows, styles, closed
 * shapes. Every change of shape or style goes through selectShape or selectStyle, which store the
 * new index, unmark the old button and mark the new one; marking is the step that reports. The
 * shape also governs the style row, which is switched off for line shapes. Both tables are read by
 * position, so their order has to follow ShapeType and ShapeStyle.
 */
#include "whiteboard_tools/ShapePanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include <QPointer>

namespace {

// Outlet stem and image of each ShapeType; capsule sits on the oval views.
const std::array<std::pair<const char*, const char*>, 13> shapeLooks{{
    {"line", "icon_line1"},
    {"solidArrow", "icon_solidarrow"},
    {"solidDArrow", "icon_soliddarrow"},
    {"hollowArrow", "icon_hollowarrow"},
    {"hollowDArrow", "icon_hollowdarrow"},
    {"circle", "icon_circle"},
    {"triangle", "icon_triangle"},
    {"rect", "icon_rect"},
    {"pentagon", "icon_pentagon"},
    {"parallelogram", "icon_parallelogram"},
    {"oval", "icon_oval"},
    {"rhombus", "icon_rhombus"},
    {"hexagon", "icon_hexagon"},
}};
const std::array<std::pair<const char*, const char*>, 3> styleLooks{{
    {"stroke", "icon_stroke"},
    {"fill", "icon_fill"},
    {"translucent", "icon_alphafill"},
}};

} // namespace

ShapePanel::ShapePanel(QWidget* parent) : SwatchPanel(rawValues<ShapeColor>(), true, parent)
{
    addColorRow(panel_swatches::themedColors());
    QPointer<ShapePanel> self(this);
    sizes_ = addSizeRow(5, size_);

    const auto stems = [](auto begin, auto end) {
        std::vector<QString> out;
        for (auto it = begin; it != end; ++it)
            out.push_back(QString::fromLatin1(it->first));
        return out;
    };
    // The first closed shape doubles as the number of line shapes: the table holds five entries
    // before circle.
    const int lines = int(ShapeType::circle);
    const auto lineButtons =
        addRow(stems(shapeLooks.begin(), shapeLooks.begin() + lines), 5, 27, 20, [self](int i) {
            if (self)
                self->shapeTapped(ShapeType(i));
        });
    styles_ = addRow(stems(styleLooks.begin(), styleLooks.end()), 5, 27, 20, [self](int i) {
        if (self)
            self->styleTapped(ShapeStyle(i));
    });
    // Taps count from 0 within this row, so the offset turns them back into a ShapeType: with five
    // lines, index 2 becomes 7, the rect entry.
    const auto closedButtons =
        addRow(stems(shapeLooks.begin() + lines, shapeLooks.end()), 4, 27, 20, [self, lines](int i) {
            if (self)
                self->shapeTapped(ShapeType(lines + i));
        });
    // Joining both rows, lines first, lets one ShapeType value index buttons that sit in separate
    // grid rows.
    shapes_ = lineButtons;
    shapes_.insert(shapes_.end(), closedButtons.begin(), closedButtons.end());
    for (std::size_t i = 0; i < shapes_.size(); ++i)
        shapes_[i]->setImageName(QString::fromLatin1(shapeLooks[i].second));
    // The row starts off, matching no marked shape; selecting a closed shape or a style turns it
    // on.
    setStyleEnabled(false);
    finishLayout();
}

void ShapePanel::report(bool isCustom)
{
    if (selectCallback)
        selectCallback(isCustom, colorText(), rawValue(currentSize()), rawValue(currentShape()),
                       rawValue(currentStyle()));
}

void ShapePanel::shapeTapped(ShapeType shape)
{
    selectShape(int(shape));
    // A line drops the style to none. Going back to a closed shape then starts at stroke, while a
    // change between closed shapes, say rect to circle with fill, keeps the style.
    if (isLineShape(shape))
        selectStyle(int(ShapeStyle::none));
    else if (currentStyle() == ShapeStyle::none)
        selectStyle(int(ShapeStyle::stroke));
}

void ShapePanel::styleTapped(ShapeStyle style)
{
    // Disabled buttons take no tap; this guards a tap queued before the row went off.
    if (styleEnabled_)
        selectStyle(int(style));
}

void ShapePanel::selectShape(int shape)
{
    const int previous = shape_;
    shape_ = shape;
    updateShapeMark(previous, false);
    updateShapeMark(shape, true);
}

void ShapePanel::selectStyle(int style)
{
    const int previous = style_;
    style_ = style;
    // Unmark before marking: when the previous style is none, this call switches the row off, and
    // the next one must switch it on again.
    updateStyleMark(previous, false);
    updateStyleMark(style, true);
}

void ShapePanel::updateShapeMark(int shape, bool selected)
{
    // Unmarking stops after the ring, so a change of shape reports once, not twice.
    setRowMark(shapes_, shape, selected);
    if (!selected)
        return;
    setStyleEnabled(!isLineShape(ShapeType(shape)));
    report(isCustomReport());
}

void ShapePanel::updateStyleMark(int style, bool selected)
{
    // None has no button to mark, so it only switches the row off and sends no report.
    if (ShapeStyle(style) == ShapeStyle::none) {
        setStyleEnabled(false);
        return;
    }
    setRowMark(styles_, style, selected);
    if (!selected)
        return;
    setStyleEnabled(true);
    report(isCustomReport());
}

void ShapePanel::setStyleEnabled(bool enabled)
{
    styleEnabled_ = enabled;
    for (std::size_t i = 0; i < styles_.size(); ++i) {
        const QString image = QString::fromLatin1(styleLooks[i].second);
        styles_[i]->setImageName(enabled ? image : image + QStringLiteral("_disable"));
        styles_[i]->setEnabled(enabled);
        // Switching off also wipes the marks, and switching on does not bring them back;
        // selectStyle has to set one again.
        if (!enabled)
            setRowMark(styles_, int(i), false);
    }
}

void ShapePanel::configure(ShapeColor color, ShapeSize size, ShapeType shape, ShapeStyle style,
                           const QString& customColor, bool isDark)
{
    // The style follows the shape because the shape step sets the row by shape alone. Pair a line
    // shape with none: any other style turns the row on again.
    configureColor(int(color), customColor);
    markChoice(sizes_, size_, int(size));
    selectShape(int(shape));
    selectStyle(int(style));
    applyDark(isDark);
}
