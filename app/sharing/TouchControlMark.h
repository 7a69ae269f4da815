#pragma once

// The mark shown under the share bar while the room device controls this
// desktop by touch: what is going on, the hotkey, and a button that takes
// control back. Kept out of captured pictures.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

class TouchControlMark final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 4;

    // `stop` runs on a click of the button.
    explicit TouchControlMark(std::function<void()> stop);
    ~TouchControlMark() override;

    // Centred under `bar` (the share bar's frame).
    void placeUnder(const QRect& bar);

    QLabel* lblTips = nullptr;
    QPushButton* btnStop = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupLanguage();
};
