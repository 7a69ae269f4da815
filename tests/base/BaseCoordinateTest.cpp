/*
 * Checks which presented pages a coordinator takes off its root widget, and that it becomes inert
 * once that root is deleted. Pages creates the widgets and presents them on the root with an
 * animator that finishes at once. The coordinator is then built on the same root, so what it
 * dismissed can be read straight from Presentation::presentedPages without running an event loop.
 */
#include "base/BaseCoordinate.h"

#include "kit/PresentationAnimators.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace {

// Presents and dismisses at once, so that the test sees the end state.
class InstantAnimator final : public PresentationAnimator {
public:
    void animatePresentation(QWidget*, QWidget*) override {}
    void animateDismissal(QWidget*, QWidget*, std::function<void()> detach) override { detach(); }
};

// Holds the widgets through QPointer because a test may delete the root early. Each pointer turns
// null when its widget dies, whoever deletes it, so the deletes in the destructor cannot hit a
// widget twice.
struct Pages {
    Pages()
    {
        root = new QWidget;
        root->resize(375, 667);
        first = new QWidget;
        second = new QWidget;
    }
    ~Pages()
    {
        delete first.data();
        delete second.data();
        delete root.data();
    }
    void present(QWidget* page) { Presentation::present(root, page, std::make_shared<InstantAnimator>()); }

    QPointer<QWidget> root;
    QPointer<QWidget> first;
    QPointer<QWidget> second;
};

} // namespace

TEST(BaseCoordinate, TakesAwayTheLastOrEveryPresentedPage)
{
    struct Row {
        int presented;
        bool all;
        int left;
    };
    for (const Row row : {Row{2, false, 1}, Row{2, true, 0}, Row{1, false, 0}, Row{1, true, 0}, Row{0, false, 0},
                          Row{0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << row.presented << " pages, all=" << row.all);
        Pages pages;
        if (row.presented > 0)
            pages.present(pages.first);
        if (row.presented > 1)
            pages.present(pages.second);
        BaseCoordinate coordinator(pages.root, nullptr);
        if (row.all)
            coordinator.dismissAllControllers();
        else
            coordinator.dismissTopController();
        const auto left = Presentation::presentedPages(pages.root);
        // Stops the row on a wrong count, since first() below must not be called on an empty list.
        ASSERT_EQ(left.size(), row.left);
        if (row.left == 1)
            EXPECT_EQ(left.first(), pages.first.data());
        // A dismissed page is detached, not deleted.
        if (row.presented == 2)
            EXPECT_EQ(pages.second->parentWidget(), nullptr);
    }
}

TEST(BaseCoordinate, DoesNothingOnceTheRootIsGone)
{
    Pages pages;
    pages.present(pages.first);
    // The page given as third argument is what viewController() returns, but only while the root
    // lives.
    BaseCoordinate coordinator(pages.root, nullptr, pages.first);
    EXPECT_EQ(coordinator.viewController(), pages.first.data());
    delete pages.root.data();
    EXPECT_EQ(coordinator.rootController(), nullptr);
    EXPECT_EQ(coordinator.viewController(), nullptr);
    coordinator.dismissTopController();
    coordinator.dismissAllControllers();
}
