/*
 * Checks the small call-window helpers on fixed inputs, including the edges of their ranges; the
 * throttle test moves time by hand.
 */
#include "call_window/CallWindowSupport.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <QObject>

// Hours appear from 3600 on, without a leading zero; 86399 is 23*3600 + 59*60 + 59. Negative input
// counts as zero.
TEST(CallClockText, FormatsMinutesAndHours)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00"},        {59, "00:59"},       {60, "01:00"},       {3599, "59:59"},
        {3600, "1:00:00"},   {36000, "10:00:00"}, {86399, "23:59:59"}, {-5, "00:00"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(callClockText(elapsed), QString::fromLatin1(text)) << elapsed;
}

// The heights fit 24 per row plus 20: 8 rows give 212, while 30 rows would give 740 and stop at
// 600.
TEST(DeviceMenuSize, WidthAndHeightAreBounded)
{
    EXPECT_EQ(deviceMenuSize(8, 100), QSize(210, 212));  // narrow names keep the least width
    EXPECT_EQ(deviceMenuSize(3, 900), QSize(400, 92));   // a very long name is capped
    EXPECT_EQ(deviceMenuSize(3, 250), QSize(300, 92));
    EXPECT_EQ(deviceMenuSize(30, 100), QSize(210, 600)); // thirty rows are capped
    // xyz and abc are equally long, so the first wins.
    EXPECT_EQ(longestMenuName({"ab", "xyz", "abc"}), QStringLiteral("xyz"));
    EXPECT_EQ(longestMenuName({}), QString());
}

TEST(FitScale, TakesTheSmallerRatio)
{
    // 950/1920 is about 0.495 and 560/1080 about 0.519, so the width decides; in the next case the
    // height does.
    EXPECT_NEAR(fitScale(QSizeF(950, 560), QSizeF(1920, 1080)), 950.0 / 1920.0, 1e-9);
    EXPECT_NEAR(fitScale(QSizeF(950, 560), QSizeF(1080, 1920)), 560.0 / 1920.0, 1e-9);
    // A default QSizeF is -1 by -1 and must give 0, not a negative scale.
    EXPECT_EQ(fitScale(QSizeF(950, 560), QSizeF()), 0.0);
}

TEST(LevelThrottle, BurstGivesFirstAtOnceAndLatestAtTheEnd)
{
    testsupport::ManualClock clock;
    QObject context;
    std::vector<qint32> seen;
    LevelThrottle throttle(rt::Millis(100), &context, [&](qint32 l) { seen.push_back(l); });
    // 10 goes out at once; 20 and 30 are replaced while held, and 40 comes out when the 100 ms
    // end.
    for (qint32 l : {10, 20, 30, 40})
        throttle.push(l);
    EXPECT_EQ(seen, std::vector<qint32>({10}));
    clock.advance(rt::Millis(100));
    EXPECT_EQ(seen, std::vector<qint32>({10, 40}));
    // Nothing more is held; a later value after the window passes at once.
    clock.advance(rt::Millis(200));
    EXPECT_EQ(seen.size(), 2u);
    throttle.push(50);
    EXPECT_EQ(seen.back(), 50);
}
