/*
 * Builds the text tool's colour row and four lettered size buttons on SwatchPanel. Taps and
 * configure move the base's marks, and report sends the resulting colour and size as text.
 */
#include "whiteboard_tools/TextPanel.h"

#include "whiteboard_tools/PanelSwatches.h"

#include "kit/KitFonts.h"

#include <QPointer>

TextPanel::TextPanel(QWidget* parent) : SwatchPanel(rawValues<TextColor>(), true, parent)
{
    addColorRow(panel_swatches::themedColors());
    QPointer<TextPanel> self(this);
    // Uses addRow directly, since addSizeRow would set dot images and those would hide the
    // letters.
    sizes_ = addRow(panel_swatches::sizeStems(4), 5, 27, 20, [self](int i) {
        if (self)
            self->markChoice(self->sizes_, self->size_, i);
    });
    // Each size shows a letter of about its size.
    const int pixels[] = {12, 15, 19, 24};
    // The count has to match both the stems requested above and the pixel table.
    for (int i = 0; i < 4; ++i) {
        sizes_[std::size_t(i)]->setText(QStringLiteral("A"));
        sizes_[std::size_t(i)]->setFont(kitFont(QStringLiteral("PingFangSC-Regular"), pixels[i]));
        sizes_[std::size_t(i)]->fill = QColor(0xF2, 0xF3, 0xF5);
    }
    finishLayout();
}

void TextPanel::configure(TextColor color, TextFontSize size, const QString& customColor, bool isDark)
{
    // The colour and size steps may each run selectCallback before the theme is applied.
    configureColor(int(color), customColor);
    markChoice(sizes_, size_, int(size));
    applyDark(isDark);
}

void TextPanel::report(bool isCustom)
{
    if (selectCallback)
        selectCallback(isCustom, colorText(), rawValue(currentSize()));
}
