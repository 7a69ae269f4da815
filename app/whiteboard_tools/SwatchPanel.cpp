/*
 * Implements the grid of ringed buttons behind the tool panels, along with their colour state. A
 * subclass constructor adds its rows and then calls finishLayout; from there a tap runs through
 * addRow's handler to markChoice or setCurrentColor, which move the mark and call the subclass's
 * report. The colour text depends on three things together: the chosen index, the custom text and
 * the theme. A non-empty custom text is what makes a report count as custom. Restoring uses the
 * same paths as tapping, so it reports as well.
 */
#include "whiteboard_tools/SwatchPanel.h"

#include "whiteboard_tools/ColorPickerPanelController.h"
#include "whiteboard_tools/CompactColorPickerView.h"
#include "whiteboard_tools/ToolImages.h"

#include "kit/ButtonExtensions.h"
#include "kit/base/Palette.h"
#include "kit/base/TapStreams.h"
#include "runtime/MainThread.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr int ringSize = 54;
constexpr int swatchSize = 40;

} // namespace

SwatchRing::SwatchRing(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius)
{
    setFixedSize(ringSize, ringSize);
}

void SwatchRing::setMarked(bool marked)
{
    marked_ = marked;
    update();
}

void SwatchRing::paintEvent(QPaintEvent*)
{
    if (!marked_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(markColor, 2));
    // The 2-pixel pen is centred on its path, so the inset of 1 keeps the whole stroke inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_ - 1, radius_ - 1);
}

SwatchButton::SwatchButton(qreal radius, QWidget* parent) : QAbstractButton(parent), radius_(radius)
{
    setFixedSize(swatchSize, swatchSize);
    setCursor(Qt::PointingHandCursor);
}

void SwatchButton::setImageName(const QString& name)
{
    imageName = name;
    image = toolImage(name, QSize(swatchSize, swatchSize));
    update();
}

void SwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half the border lies on each side of the path; a border of 1 needs an inset of 0.5 to avoid
    // clipping.
    const qreal inset = borderWidth / 2;
    shape.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    painter.fillPath(shape, fill);
    if (borderWidth > 0) {
        painter.setPen(QPen(borderColor, borderWidth));
        painter.drawPath(shape);
    }
    // An image takes precedence over text, so a lettered button must have no image set.
    if (!image.isNull())
        painter.drawPixmap(rect(), image);
    else if (!text().isEmpty()) {
        painter.setPen(isEnabled() ? QColor(0x33, 0x33, 0x33) : QColor(0xC4, 0xC6, 0xCB));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

// The starting index is the last preset before the custom entry: 8 for ten colours. It reads the
// member rawColors_, which is declared earlier and so is already filled, not the moved-from
// parameter.
SwatchPanel::SwatchPanel(std::vector<QString> rawColors, bool firstIsTheme, QWidget* parent)
    : QWidget(parent), rawColors_(std::move(rawColors)), firstIsTheme_(firstIsTheme),
      currentColor_(int(rawColors_.size()) - 2), grid_(new QGridLayout(this))
{
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, Qt::white);
    setPalette(ground);
    grid_->setContentsMargins(10, 10, 10, 10);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(2);
    colorPickerPanel_ = std::make_unique<ColorPickerPanelController>();
    // The posted call may run after the panel is gone; the QPointer is then null and the pick is
    // dropped.
    QPointer<SwatchPanel> self(this);
    colorPickerPanel_->colorDidChange = [self](const QString& text) {
        // Handled after the picker's own event, in order.
        rt::postToMain([self, text] {
            if (!self)
                return;
            self->customColor_ = text;
            self->report(true);
        });
    };
}

// The picker's full type is known here, as the unique_ptr needs for deleting it.
SwatchPanel::~SwatchPanel() = default;

std::vector<SwatchButton*> SwatchPanel::addRow(const std::vector<QString>& stems, int columns, qreal ringRadius,
                                               qreal buttonRadius, std::function<void(int)> onTap)
{
    std::vector<SwatchButton*> buttons;
    QPointer<SwatchPanel> self(this);
    for (int i = 0; i < int(stems.size()); ++i) {
        auto* ringView = new SwatchRing(ringRadius, this);
        ringView->setObjectName(stems[std::size_t(i)] + QLatin1Char('V'));
        auto* swatch = new SwatchButton(buttonRadius, ringView);
        swatch->setObjectName(stems[std::size_t(i)] + QLatin1Char('B'));
        // Centres the button in its ring: (54 - 40) / 2 leaves 7 pixels on each side.
        swatch->move((ringSize - swatchSize) / 2, (ringSize - swatchSize) / 2);
        // With 5 columns, index 7 lands one line down in column 2.
        grid_->addWidget(ringView, nextGridRow_ + i / columns, i % columns);
        safeDrive(taps(swatch), [self, onTap, i] {
            if (self)
                onTap(i);
        }).disposed(bag_);
        buttons.push_back(swatch);
    }
    // Rounds up to whole lines: 8 stems in 4 columns take 2, and 11 in 5 would take 3. One further
    // grid row is then used as the gap, so ten colours fill rows 0 and 1, and the next choices
    // start at row 3.
    nextGridRow_ += (int(stems.size()) + columns - 1) / columns;
    // A gap between rows.
    grid_->setRowMinimumHeight(nextGridRow_, 8);
    ++nextGridRow_;
    return buttons;
}

void SwatchPanel::addColorRow(const std::vector<ColorSwatch>& swatches)
{
    std::vector<QString> stems;
    for (const ColorSwatch& s : swatches)
        stems.push_back(s.name);
    QPointer<SwatchPanel> self(this);
    const int custom = customIndex();
    const auto buttons = addRow(stems, 5, 27, 20, [self, custom](int index) {
        if (!self)
            return;
        // The order matters: customColorClicked must read the colour text while the old swatch is
        // still current, so that the custom colour starts from it. After red, for example, the
        // picker opens on red's raw value.
        if (index == custom)
            self->customColorClicked();
        self->setCurrentColor(index);
    });
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        SwatchButton* b = buttons[i];
        if (swatches[i].paint.isValid()) {
            b->fill = swatches[i].paint;
            b->borderColor = swatches[i].border;
            b->borderWidth = swatches[i].borderWidth;
        } else {
            b->setImageName(QStringLiteral("icon_custom"));
        }
        // Rings are collected in swatch order, so a colour index addresses its ring directly.
        colorRings_.push_back(findChild<SwatchRing*>(swatches[i].name + QLatin1Char('V')));
    }
    firstSwatch_ = buttons.front();
    // The theme swatch starts with its light look whatever the table says; applyDark changes it
    // later.
    if (firstIsTheme_) {
        firstSwatch_->fill = QColor(Qt::black);
        firstSwatch_->borderColor = QColor(0xCB, 0xCB, 0xCB);
        firstSwatch_->borderWidth = 0;
    }
}

std::vector<SwatchButton*> SwatchPanel::addSizeRow(int count, int& current)
{
    std::vector<QString> stems;
    for (int i = 1; i <= count; ++i)
        stems.push_back(QStringLiteral("size%1").arg(i));
    QPointer<SwatchPanel> self(this);
    // The handler is created before addRow returns the buttons, so it shares this vector, which is
    // filled afterwards. It also holds current by reference: pass a member that lives as long as
    // the panel, not a local.
    auto row = std::make_shared<std::vector<SwatchButton*>>();
    *row = addRow(stems, 5, 27, 20, [self, row, &current](int i) {
        if (self)
            self->markChoice(*row, current, i);
    });
    for (int i = 0; i < count; ++i)
        (*row)[std::size_t(i)]->setImageName(QStringLiteral("icon_size%1").arg(i + 1));
    return *row;
}

void SwatchPanel::finishLayout()
{
    // Removes the gap below the last row before the size is fixed. Call this after all rows are
    // added, as the panel does not grow later.
    grid_->setRowMinimumHeight(nextGridRow_ - 1, 0);
    setFixedSize(grid_->sizeHint());
}

void SwatchPanel::setRowMark(const std::vector<SwatchButton*>& row, int index, bool marked)
{
    // An index outside the row is ignored. The ring is the button's parent because addRow creates
    // it that way.
    if (index >= 0 && index < int(row.size()))
        if (auto* ringView = qobject_cast<SwatchRing*>(row[std::size_t(index)]->parentWidget()))
            ringView->setMarked(marked);
}

void SwatchPanel::markChoice(const std::vector<SwatchButton*>& row, int& current, int next)
{
    const int previous = current;
    // Stored before the report, which reads it. Clearing the old mark first keeps the ring lit
    // when the same choice is tapped again; that tap reports too.
    current = next;
    setRowMark(row, previous, false);
    setRowMark(row, next, true);
    report(isCustomReport());
}

SwatchRing* SwatchPanel::ring(const QString& name) const
{
    return findChild<SwatchRing*>(name);
}

SwatchButton* SwatchPanel::button(const QString& name) const
{
    return findChild<SwatchButton*>(name);
}

QString SwatchPanel::colorText() const
{
    // The theme colour wins even over a custom text: index 0 gives #FFFFFF in dark mode and
    // #000000 in light.
    if (firstIsTheme_ && currentColor_ == 0)
        return isDark_ ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
    if (!customColor_.isEmpty())
        return customColor_;
    return rawColors_[std::size_t(currentColor_)];
}

void SwatchPanel::presetPicker(const QString& text)
{
    // Silent: the picker reports only what the user picks.
    if (const auto color = Palette::fromHexString(text); color && colorPickerPanel_
                                                         && colorPickerPanel_->colorPickerView())
        colorPickerPanel_->colorPickerView()->setColor(*color);
}

void SwatchPanel::setCurrentColor(int index)
{
    const int previous = currentColor_;
    currentColor_ = index;
    // Choosing a preset closes the picker; choosing custom leaves it open and loads the current
    // colour into it.
    if (index != customIndex() && colorPickerPanel_)
        colorPickerPanel_->hide();
    if (index == customIndex())
        presetPicker(colorText());
    updateColorMark(previous, false);
    updateColorMark(index, true);
}

void SwatchPanel::updateColorMark(int index, bool selected)
{
    if (index >= 0 && index < int(colorRings_.size()) && colorRings_[std::size_t(index)])
        colorRings_[std::size_t(index)]->setMarked(selected);
    // For the custom swatch only the ring changes: its text must survive, and its report comes
    // from customColorClicked or the picker.
    if (index == customIndex() || !selected)
        return;
    // Cleared before the report, or colorText would still return the old custom colour instead of
    // the preset's.
    customColor_.clear();
    report(false);
}

void SwatchPanel::customColorClicked()
{
    const QString text = colorText();
    if (colorPickerPanel_) {
        presetPicker(text);
        colorPickerPanel_->show(this);
    }
    // Storing the text makes the choice custom at once, even if the user then picks nothing.
    customColor_ = text;
    report(true);
}

void SwatchPanel::configureColor(int color, const QString& customColor)
{
    // Set first, because setCurrentColor loads the picker from it. A non-empty text overrides the
    // color argument; an empty one selects that preset.
    customColor_ = customColor;
    setCurrentColor(customColor.isEmpty() ? color : customIndex());
}

void SwatchPanel::applyDark(bool isDark)
{
    // Kept even without a theme swatch. Nothing is reported here; the new theme text goes out with
    // the next report.
    isDark_ = isDark;
    if (!firstIsTheme_ || !firstSwatch_)
        return;
    firstSwatch_->fill = isDark ? QColor(Qt::white) : QColor(Qt::black);
    // The white swatch needs an outline on the white panel; the black one does not.
    firstSwatch_->borderWidth = isDark ? 1 : 0;
    firstSwatch_->update();
}
