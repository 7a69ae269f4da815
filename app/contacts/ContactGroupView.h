#pragma once

// The row of a section, branch or group in the contact outlines: its title
// in black, cut in the middle within 300 pixels. The outline draws the
// row's disclosure arrow with the images `onIcon` (closed) and `offIcon`
// (open).

#include <QWidget>

namespace contact_cells {
class ElidedLabel;
}

class ContactGroupView : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleWidth = 300;

    explicit ContactGroupView(QWidget* parent = nullptr);

    QString onIcon = QStringLiteral("icon_leftarr_black");
    QString offIcon = QStringLiteral("icon_drapdow_black");
    contact_cells::ElidedLabel* lblGroup;

    void setTitle(const QString& title);

protected:
    void resizeEvent(QResizeEvent* event) override;
};
