#pragma once

// The tile pager: pages in a stack, one arranged object per page, turned
// with a horizontal slide. Its delegate hooks tie identifiers to pages.

#include <QStackedWidget>
#include <QStringList>

#include <functional>

class QVariantAnimation;

class TilePager : public QStackedWidget {
    Q_OBJECT
public:
    explicit TilePager(QWidget* parent = nullptr);

    // Delegate hooks.
    std::function<QString(const QString& object)> identifierForObject;
    std::function<QWidget*(const QString& identifier)> viewControllerForIdentifier;
    std::function<void()> didEndLiveTransition;

    QStringList arrangedObjects() const { return arrangedObjects_; }
    void setArrangedObjects(const QStringList& objects);
    int selectedIndex() const { return selectedIndex_; }
    // Shows the arranged object at `index` without a transition.
    void setSelectedIndex(int index);

    // One page back or forward with the slide; the end calls didEndLiveTransition.
    void navigateBack();
    void navigateForward();
    void completeTransition();
    bool isTransitioning() const;

    int slideDuration = 250;

private:
    void showObject(int index);
    void slideTo(int index, int direction);

    QStringList arrangedObjects_;
    int selectedIndex_ = -1;
    QVariantAnimation* slide_;
    QWidget* placeholder_ = nullptr;
};
