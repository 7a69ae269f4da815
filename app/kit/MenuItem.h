#pragma once

// One row of a popup menu. A value: copies share the id, and the menu keeps
// its own copies, so later changes to a screen's copy do not reach it.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Menu;

class MenuItem {
public:
    using Action = std::function<void(const QUuid&)>;

    explicit MenuItem(QString title, std::optional<QString> desc = std::nullopt,
                      std::optional<QColor> titleColor = std::nullopt,
                      std::optional<QColor> hoverColor = std::nullopt,
                      std::optional<QFont> titleFont = std::nullopt, std::optional<QIcon> image = std::nullopt,
                      QWidget* customView = nullptr, bool isSelectable = false, bool shouldMarquee = false,
                      QString marqueePrefix = QString(), Action action = {});
    // The row of a custom view (borrowed: the screen owns the view).
    explicit MenuItem(QWidget* customView);

    static MenuItem separator();

    const QUuid& id() const { return id_; }
    const Action& action() const { return action_; }
    const QString& title() const { return title_; }
    const std::optional<QString>& desc() const { return desc_; }
    const std::optional<QColor>& titleColor() const { return titleColor_; }
    const std::optional<QColor>& hoverColor() const { return hoverColor_; }
    const std::optional<QFont>& titleFont() const { return titleFont_; }
    const std::optional<QIcon>& image() const { return image_; }
    bool isSelectable() const { return isSelectable_; }

    // "separator", or "title: T, id: UPPER-CASE-UUID".
    QString debugDescription() const;

    bool isEnabled = true;
    bool shouldMarquee = false;
    QString marqueePrefix;
    QPointer<QWidget> customView;
    bool isSeparator = false;
    std::shared_ptr<Menu> subMenu;

private:
    QUuid id_;
    Action action_;
    QString title_;
    std::optional<QString> desc_;
    std::optional<QColor> titleColor_;
    std::optional<QColor> hoverColor_;
    std::optional<QFont> titleFont_;
    std::optional<QIcon> image_;
    bool isSelectable_ = false;
};
