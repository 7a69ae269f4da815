#pragma once

// The small wait of the application: a turning image, a line of text and a
// cancel button, 240 x 160. The alert window shows it while a request runs.

#include "kit/AlertClickType.h"

#include <QWidget>

#include <optional>

class FlatButton;
class QLabel;

class ProgressAlertVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 160;

    explicit ProgressAlertVC(QWidget* parent = nullptr);

    QLabel* imgProgress() const { return imgProgress_; }
    QLabel* lblTips() const { return lblTips_; }
    FlatButton* btnCancel() const { return btnCancel_; }

    // Absent texts read the localised "requesting" and "cancel"; the handler
    // replaces the one before (an absent one clears it).
    void setupTips(const std::optional<QString>& tips, const std::optional<QString>& cancelTitle,
                   AlertClickHandler cancelHandler);

    // Starts turning the image on the next turn of the event loop; `reverse`
    // turns it the other way.
    void startRotation(bool reverse);
    void stopRotation();
    bool isRotating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* imgProgress_;
    QLabel* lblTips_;
    FlatButton* btnCancel_;
    AlertClickHandler cancelHandler_;
};
