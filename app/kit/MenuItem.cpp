/*
 * Builds the value behind a menu row; the full constructor draws a fresh id, and the custom-view
 * and separator forms both go through it, so they get one too.
 */
#include "kit/MenuItem.h"

MenuItem::MenuItem(QString title, std::optional<QString> desc, std::optional<QColor> titleColor,
                   std::optional<QColor> hoverColor, std::optional<QFont> titleFont, std::optional<QIcon> image,
                   QWidget* customView, bool isSelectable, bool shouldMarquee, QString marqueePrefix, Action action)
    : shouldMarquee(shouldMarquee)
    , marqueePrefix(std::move(marqueePrefix))
    , customView(customView)
    , id_(QUuid::createUuid())
    , action_(std::move(action))
    , title_(std::move(title))
    , desc_(std::move(desc))
    , titleColor_(std::move(titleColor))
    , hoverColor_(std::move(hoverColor))
    , titleFont_(std::move(titleFont))
    , image_(std::move(image))
    , isSelectable_(isSelectable)
{
}

MenuItem::MenuItem(QWidget* customView)
    : MenuItem(QString(), QString())
{
    // The parameter hides the member of the same name, so this-> is what makes the view reach the
    // row.
    this->customView = customView;
}

MenuItem MenuItem::separator()
{
    // A null pointer converts to QWidget* more directly than to QString, so this picks the
    // custom-view constructor, with no view.
    MenuItem item(nullptr);
    item.isSeparator = true;
    return item;
}

QString MenuItem::debugDescription() const
{
    if (isSeparator)
        return QStringLiteral("separator");
    return QStringLiteral("title: ") + title_ + QStringLiteral(", id: ")
        + id_.toString(QUuid::WithoutBraces).toUpper();
}
