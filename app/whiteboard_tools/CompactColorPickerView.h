#pragma once

// The white card of the colour picker: the wheel over the opacity slider.
// Keeps the base colour and the opacity and makes the colour text: black
// mixed towards the base by the opacity, "#RRGGBB", or "#AARRGGBB" with the
// alpha first below full opacity. Only the user's input is reported; a
// preset is silent and gives back the text it was made from.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class CircularColorPicker;
class OpacityGradientPicker;

class CompactColorPickerView : public QWidget {
    Q_OBJECT
public:
    explicit CompactColorPickerView(QWidget* parent = nullptr);

    CircularColorPicker* circularPicker() const { return circularPicker_; }
    OpacityGradientPicker* opacityPicker() const { return opacityPicker_; }
    QColor currentBaseColor() const;
    qreal currentOpacity() const { return currentOpacity_; }

    std::function<void(const QString&)> colorDidChange;

    // Base components 0…1.
    struct Rgb {
        double red = 1, green = 0, blue = 0;
    };
    static QString colorText(const QColor& base, qreal opacity);
    static QString colorText(const Rgb& base, qreal opacity);
    QString colorText() const;
    // Presets wheel and slider from a colour whose alpha is the opacity and
    // whose components are the mixed colour; reports nothing.
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBaseColor(const QColor& color);

    CircularColorPicker* circularPicker_;
    OpacityGradientPicker* opacityPicker_;
    // Kept in doubles so that a preset gives back its own text.
    Rgb currentBaseColor_;
    qreal currentOpacity_ = 1.0;
};
