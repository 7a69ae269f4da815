/*
 * Checks the identity and the copy behaviour of MenuItem as a value type. An id is made at
 * construction and travels with copies, while the public fields of a copy change on their own. The
 * special forms, separator and custom view, are checked for what they leave empty and for their
 * debug text.
 */
#include "kit/MenuItem.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

TEST(MenuItem, IdsAreNewPerConstructionAndSharedByCopies)
{
    // Equal titles must not make equal ids, because a choice is reported by id.
    const MenuItem a(QStringLiteral("Edit"));
    const MenuItem b(QStringLiteral("Edit"));
    EXPECT_NE(a.id(), b.id());
    EXPECT_FALSE(a.id().isNull());

    MenuItem copy = a;
    EXPECT_EQ(copy.id(), a.id());
    // The menu keeps its own copies: a change to one stays with it.
    copy.isEnabled = false;
    copy.marqueePrefix = QStringLiteral("No. ");
    EXPECT_TRUE(a.isEnabled);
    EXPECT_TRUE(a.marqueePrefix.isEmpty());

    QUuid ran;
    const MenuItem withAction(QStringLiteral("Delete"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, nullptr, false, false, QString(),
                              [&](const QUuid& id) { ran = id; });
    const MenuItem actionCopy = withAction;
    // The action gets the id from its caller. A copy's id equals the original's, so running the
    // copied action still names the original item.
    actionCopy.action()(actionCopy.id());
    EXPECT_EQ(ran, withAction.id());
}

TEST(MenuItem, SpecialItemsAndDescriptions)
{
    const MenuItem plain(QStringLiteral("Copy link"));
    EXPECT_TRUE(plain.isEnabled);
    EXPECT_FALSE(plain.isSeparator);
    EXPECT_FALSE(plain.desc().has_value());
    EXPECT_FALSE(plain.subMenu);
    // QUuid prints lower-case digits, hence toUpper() for the expected text.
    EXPECT_EQ(plain.debugDescription(),
              QStringLiteral("title: Copy link, id: ") + plain.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^title: Copy link, id: [0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(plain.debugDescription())
                    .hasMatch());

    MenuItem separator = MenuItem::separator();
    EXPECT_TRUE(separator.isSeparator);
    EXPECT_EQ(separator.title(), QString());
    ASSERT_TRUE(separator.desc().has_value());
    EXPECT_EQ(*separator.desc(), QString());
    EXPECT_EQ(separator.debugDescription(), QStringLiteral("separator"));
    // Two separators stay distinguishable, as each call of separator() makes a new id.
    EXPECT_NE(separator.id(), MenuItem::separator().id());

    // The custom view is borrowed: the item does not keep it alive.
    auto* view = new QWidget;
    const MenuItem custom(view);
    EXPECT_EQ(custom.customView, view);
    EXPECT_FALSE(custom.isSeparator);
    EXPECT_TRUE(custom.isEnabled);
    ASSERT_TRUE(custom.desc().has_value());
    EXPECT_TRUE(custom.desc()->isEmpty());
    EXPECT_FALSE(custom.action());
    delete view;
    // Deleting the view clears the pointer inside the item, even a const one, so no dangling
    // address is left to test against.
    EXPECT_EQ(custom.customView, nullptr);
}
