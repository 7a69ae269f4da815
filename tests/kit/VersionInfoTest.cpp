#include "kit/base/VersionInfo.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimer>

namespace demo {
class ContactSelectController : public QObject {
    Q_OBJECT
};
} // namespace demo

TEST(VersionInfo, VersionStringWithAndWithoutAVersion)
{
    EXPECT_EQ(versionString(QStringLiteral("2.3.1"), QStringLiteral("240612")), QStringLiteral("V2.3.1(240612)_Release"));
    EXPECT_EQ(versionString(std::nullopt, QStringLiteral("240612")), QStringLiteral("Unknow Version"));
    const QRegularExpression shape(QStringLiteral(R"(^V\d+\.\d+\.\d+\(\d{6}\)_Release$)"));
    EXPECT_TRUE(shape.match(versionString()).hasMatch()) << versionString().toStdString();
}

TEST(VersionInfo, ClassNameDropsNamespaces)
{
    demo::ContactSelectController controller;
    EXPECT_EQ(className(&controller), QStringLiteral("ContactSelectController"));
    EXPECT_EQ(className<demo::ContactSelectController>(), QStringLiteral("ContactSelectController"));
    QTimer timer;
    EXPECT_EQ(className(&timer), QStringLiteral("QTimer"));
    EXPECT_EQ(className(static_cast<QObject*>(nullptr)), QString());
}

#include "VersionInfoTest.moc"
