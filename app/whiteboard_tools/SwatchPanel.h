#pragma once

// The base of the tool settings panels: code-built rows of choices, each a
// ring (54 × 54, its border #077DFF while selected) around a round swatch
// button (40 × 40). It keeps the colour row's state (the chosen colour,
// the custom colour text, the theme), owns the custom colour picker and
// reports through the panel's own callback (report()).

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QWidget>

#include "runtime/Disposable.h"

#include <functional>
#include <memory>
#include <vector>

class ColorPickerPanelController;
class QGridLayout;

// A round (or, with a small radius, square) ring that marks a choice.
class SwatchRing : public QWidget {
    Q_OBJECT
public:
    static inline const QColor markColor{0x07, 0x7D, 0xFF};
    explicit SwatchRing(qreal radius, QWidget* parent = nullptr);
    bool isMarked() const { return marked_; }
    void setMarked(bool marked);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    bool marked_ = false;
};

// The clickable colour, size, brush, shape or style inside a ring.
class SwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwatchButton(qreal radius, QWidget* parent = nullptr);
    QColor fill = Qt::transparent;
    QColor borderColor = Qt::transparent;
    qreal borderWidth = 0;
    QPixmap image;
    QString imageName;
    void setImageName(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

class SwatchPanel : public QWidget {
    Q_OBJECT
public:
    ~SwatchPanel() override;

    ColorPickerPanelController* colorPickerPanel() const { return colorPickerPanel_.get(); }
    int currentColorIndex() const { return currentColor_; }
    QString customColor() const { return customColor_; }
    bool isDark() const { return isDark_; }
    // The colour text of the current state: theme, custom colour, raw value.
    QString colorText() const;

    SwatchRing* ring(const QString& name) const;
    SwatchButton* button(const QString& name) const;

    struct ColorSwatch {
        QString name; // outlet stem: "<name>V" ring, "<name>B" button
        QColor paint; // invalid: the custom swatch
        QColor border = Qt::transparent;
        qreal borderWidth = 0;
    };

protected:
    // `firstIsTheme`: the first colour is the theme colour (black light, white dark).
    SwatchPanel(std::vector<QString> rawColors, bool firstIsTheme, QWidget* parent);

    // Adds a row of choices named "<stem>V"/"<stem>B" to the grid; `columns`
    // per line. Each tap runs `onTap(index)` (throttled per button).
    std::vector<SwatchButton*> addRow(const std::vector<QString>& stems, int columns, qreal ringRadius,
                                      qreal buttonRadius, std::function<void(int)> onTap);
    void addColorRow(const std::vector<ColorSwatch>& swatches);
    // The sizes "size1".."size<count>" with the dot images; taps move `current`.
    std::vector<SwatchButton*> addSizeRow(int count, int& current);
    void finishLayout();
    // Moves a row's mark from `current` to `next` (current becomes next) and reports.
    void markChoice(const std::vector<SwatchButton*>& row, int& current, int next);
    static void setRowMark(const std::vector<SwatchButton*>& row, int index, bool marked);

    // The colour observer: every assignment, also of the same colour.
    void setCurrentColor(int index);
    void configureColor(int color, const QString& customColor);
    void applyDark(bool isDark);
    // (isCustom, colour text) plus the panel's own texts, to its callback.
    virtual void report(bool isCustom) = 0;
    bool isCustomReport() const { return !customColor_.isEmpty(); }
    int customIndex() const { return int(rawColors_.size()) - 1; }

    std::unique_ptr<ColorPickerPanelController> colorPickerPanel_;
    std::vector<SwatchRing*> colorRings_;

private:
    void customColorClicked();
    void updateColorMark(int index, bool selected);
    void presetPicker(const QString& text);

    const std::vector<QString> rawColors_;
    const bool firstIsTheme_;
    int currentColor_;
    QString customColor_;
    bool isDark_ = false;
    SwatchButton* firstSwatch_ = nullptr;
    QGridLayout* grid_;
    int nextGridRow_ = 0;
    rx::DisposeBag bag_;
};
