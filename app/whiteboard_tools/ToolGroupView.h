#pragma once

// One group of tool buttons side by side: each 48 wide, 56 apart, filling
// the group's height; the group is as wide as its buttons.

#include <QWidget>

#include <vector>

class QAbstractButton;

class ToolGroupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int buttonWidth = 48;
    static constexpr int buttonPitch = 56;

    // Takes the buttons as children, left to right.
    explicit ToolGroupView(std::vector<QAbstractButton*> buttons, QWidget* parent = nullptr);

    const std::vector<QAbstractButton*>& buttons() const { return buttons_; }
    // 48 + (n − 1) × 56; 0 for no button.
    static int groupWidth(int count);

    void layoutButtons();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const std::vector<QAbstractButton*> buttons_;
};
