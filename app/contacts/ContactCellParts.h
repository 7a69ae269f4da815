#pragma once

// The pieces the contact rows are made of: plain-text labels (names come
// from the service and are never read as markup), round avatars loaded
// through the image cache, and the marks that let clicks on a row's
// background, avatar and labels fall through to the list.

#include <QLabel>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace contact_cells {

// A text label that shows its text on one line, cut with an ellipsis at
// `elide` when it does not fit.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode elide = Qt::ElideRight);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QString full_;
    Qt::TextElideMode elide_;
};

// A label in the named font (pixels) and colour, empty, plain text.
ElidedLabel* makeLabel(QWidget* parent, const QString& font, qreal pixels, const QColor& color,
                       Qt::Alignment alignment, Qt::TextElideMode elide = Qt::ElideRight);
// An empty round image view of `side` pixels.
QLabel* makeAvatarView(QWidget* parent, int side);
// Shows the avatar of a name, number and avatar identifier in `view`.
void loadAvatar(QLabel* view, const QString& name, const QString& number, const std::optional<QString>& avatarId,
                int side);
// Clicks on the widget pass to what lies behind it.
void markHoverTarget(QWidget* widget);

} // namespace contact_cells
