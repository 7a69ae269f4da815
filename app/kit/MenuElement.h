#pragma once

// One row of the popup menu: icon, title (with an optional grey second line)
// and check mark in the menu's look, or a screen's own view; a hover control
// over the whole row lights it and reports clicks.

#include "kit/Configuration.h"
#include "kit/MenuItem.h"
#include "runtime/Clock.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class Control;
class QLabel;
class QVariantAnimation;
class MenuElement;

class MenuElementDelegate {
public:
    virtual ~MenuElementDelegate() = default;
    virtual void menuElementDidClick(MenuElement* element) = 0;
    virtual void menuElementDidHover(MenuElement* element, bool isHover) = 0;
};

// The circled tick of the selected row of a choice menu.
class CheckmarkView : public QWidget {
    Q_OBJECT
public:
    explicit CheckmarkView(std::shared_ptr<Configuration> configuration, QWidget* parent = nullptr);

    // Shows the mark: at once for a duration of 0 seconds (the completion
    // runs at once), else drawn along its path over `duration` seconds, after
    // which the completion runs. Once called the mark counts as shown.
    void animateCheckmark(double duration = 0, const std::function<void()>& completion = {});
    bool isShown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Configuration> configuration_;
    bool shown_ = false;
    // How much of the path is drawn (0 to 1).
    qreal strokeEnd_ = 0;
    QPointer<QVariantAnimation> animation_;
};

class MenuElement : public QWidget {
    Q_OBJECT
public:
    MenuElement(const MenuItem& menuItem, bool isSelected, std::shared_ptr<Configuration> configuration,
                QWidget* parent = nullptr);
    ~MenuElement() override;

    MenuElementDelegate* delegate = nullptr;

    // The hover surface of a normal row; null for a custom-view row.
    Control* control() const { return control_; }
    // The surface under a custom view (lit on hover, never acts).
    Control* customControl() const { return customControl_; }
    CheckmarkView* checkmark() const { return checkmark_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* descLabel() const { return descLabel_; }
    const std::optional<MenuItem>& menuItem() const { return menuItem_; }
    qreal alphaValue() const { return alpha_; }
    bool isMarqueeRunning() const { return marqueeTimer_.isActive(); }
    // The views of the row's stack, in order (check mark, icons, text).
    QList<QWidget*> arrangedViews() const;
    // The width that shows the row's whole title (and description); 0 for a
    // custom-view row.
    int naturalWidth() const;

    void menuElementClicked();
    void updateHover(bool isHovering, bool isSelected);
    void stepMarquee();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupCustomView(QWidget* view);
    void setupContent(const MenuItem& menuItem, bool isSelected);
    QLabel* makeLabel(const QString& text, const std::optional<QColor>& color, const std::optional<QFont>& font);
    QLabel* makeIcon(const QIcon& icon);
    void setIconTint(QLabel* icon, const std::optional<QColor>& tint);
    void setTitleColor(const QColor& color);

    MenuItem::Action handler_;
    std::shared_ptr<Configuration> configuration_;
    CheckmarkView* checkmark_ = nullptr;
    Control* control_ = nullptr;
    Control* customControl_ = nullptr;
    std::optional<MenuItem> menuItem_;
    rt::TimerHandle marqueeTimer_;
    QLabel* titleLabel_ = nullptr;
    QLabel* descLabel_ = nullptr;
    QLabel* leadingIcon_ = nullptr;
    QLabel* trailingIcon_ = nullptr;
    QWidget* stack_ = nullptr;
    QPointer<QWidget> customView_;
    qreal alpha_ = 1.0;
};
