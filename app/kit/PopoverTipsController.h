#pragma once

// One centred line of explanation on white, sized to its text (text width at
// Regular 15 plus 24, by 50), shown in a popup frame above a small
// explanation button. A click anywhere else closes the popup.

#include <QWidget>

class QLabel;

enum class PopoverTipsType { voice, fluency, thirdLogin };

// "voice_tips", "fluency_tips" or "other_login_tip".
QString popoverTipsKey(PopoverTipsType type);

class PopoverTipsController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    static constexpr int kHorizontalPadding = 24;

    explicit PopoverTipsController(QWidget* parent = nullptr);
    ~PopoverTipsController() override;

    PopoverTipsType type = PopoverTipsType::voice;

    // Sets the label to the text of `type` and sizes the view to it.
    void updateTipText();
    QLabel* lblTip();

    // The size the view takes for `text`, and for a text measuring `width`.
    static QSize sizeForText(const QString& text);
    static QSize sizeForTextWidth(qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* lblTip_ = nullptr;
};

// Shows a tip of `type` in a popup frame, centred above `anchor` (its bottom
// edge on the anchor's top edge, kept on the anchor's screen). The popup
// deletes itself when closed; the caller keeps a QPointer to drop it early.
QWidget* showTipsPopover(PopoverTipsType type, QWidget* anchor);
