// The external video output as the room-device model drives it: log lines,
// the size kept in the settings, and what a reader sees after a stop.

#include "SurfaceTestFrames.h"

#include "core/Settings.h"
#include "core/UserDefaults.h"
#include "room_device/ExternalVideoOutputService.h"
#include "support/ManualClock.h"
#include "support/SurfaceScope.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace roomdevicetest;

namespace {

const QString kWidth = QString::fromLatin1(Settings::currentVideoWidthKey);
const QString kHeight = QString::fromLatin1(Settings::currentVideoHeightKey);
const QString kTimestamp = QString::fromLatin1(Settings::currentVideoTimestampKey);

// Handler captures this, so the sink must outlive the service it is given to. Here it does, since
// log is a fixture member and each service is a local of a test body.
class LogSink {
public:
    ExternalVideoOutputService::LogHandler handler()
    {
        return [this](const QString& line) {
            std::lock_guard lock(mutex_);
            lines_ << line;
        };
    }
    QStringList take()
    {
        std::lock_guard lock(mutex_);
        // Hands out the lines and empties the list under one lock, so each expectation sees only
        // what was logged since the previous take.
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    QStringList lines_;
};

class ExternalVideoOutputServiceTest : public ::testing::Test {
protected:
    ExternalVideoOutputServiceTest() { clock.setWallTime(QDateTime::fromSecsSinceEpoch(1714521600, Qt::UTC)); }
    // The body runs before the members are destroyed, so the keys go while scope is still alive,
    // and no size leaks into the next test.
    ~ExternalVideoOutputServiceTest() override { UserDefaults::remove(QStringList{kWidth, kHeight, kTimestamp}); }

    testsupport::SurfaceScope scope;
    testsupport::ManualClock clock;
    LogSink log;
};

TEST_F(ExternalVideoOutputServiceTest, TheFirstFrameStartsOutputAndKeepsItsSize)
{
    ExternalVideoOutputService service(30);
    service.setOnLog(log.handler());
    EXPECT_FALSE(service.sharedTransportInitializationError());
    EXPECT_FALSE(service.isOutputting());

    // The fixture sets the wall clock to 1714521600; 1500 ms more gives the 1714521601.5 expected
    // as the timestamp below.
    clock.advance(rt::Millis(1500));
    // No startOutput comes first: the write itself has to start the output, which is why two start
    // lines are expected before any other.
    service.write(solidFrame(640, 360, 0xFF3366CCu), 42);
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("已切换到外部视频帧输入模式。"), QStringLiteral("正在输出外部视频流")}));
    EXPECT_TRUE(service.isOutputting());
    EXPECT_EQ(UserDefaults::integer(kWidth), 640);
    EXPECT_EQ(UserDefaults::integer(kHeight), 360);
    EXPECT_DOUBLE_EQ(UserDefaults::doubleValue(kTimestamp), 1714521601.5);

    PostedWord word;
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(word.metadata());
    EXPECT_EQ(word.metadata()->state, 1u);
    EXPECT_EQ(word.metadata()->frameRate, 30u);
    EXPECT_EQ(word.metadata()->surfaceID, service.surfaceID());
    // Coordinates count from zero, so (639, 359) is the last pixel of a 640 by 360 frame and shows
    // that the copy reached the far corner.
    EXPECT_EQ(surfacePixel(service.surfaceID(), 639, 359), 0xFF3366CCu);

    // A frame that cannot be copied logs and leaves the last good size.
    service.write(rtc::VideoFrame{}, 43);
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("写入外部视频帧失败：外部视频帧中没有可读像素缓冲。")});
    EXPECT_EQ(UserDefaults::integer(kWidth), 640);
    EXPECT_TRUE(service.isOutputting());
}

TEST_F(ExternalVideoOutputServiceTest, StopClearsTheSurfaceTheWordAndTheKeys)
{
    ExternalVideoOutputService service(25);
    service.setOnLog(log.handler());
    service.startOutput(QStringLiteral("开始输出"));
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("已切换到外部视频帧输入模式。"), QStringLiteral("开始输出")}));
    PostedWord word;
    EXPECT_EQ(word.metadata()->state, 1u);

    service.write(solidFrame(1920, 1080, 0xFFFFFFFFu), 1);
    // The explicit start has already logged both lines, so the first frame after it adds none.
    EXPECT_TRUE(log.take().isEmpty());
    // Without this check, the missing key after the stop would prove nothing.
    ASSERT_TRUE(UserDefaults::contains(kWidth));

    for (int round = 0; round < 2; ++round) { // a stop while stopped does it all again
        service.stopOutput(QStringLiteral("会话结束"));
        EXPECT_EQ(log.take(), (QStringList{QStringLiteral("外部视频帧输入已停止。"), QStringLiteral("会话结束")}));
        EXPECT_FALSE(service.isOutputting());
        EXPECT_FALSE(UserDefaults::contains(kWidth));
        EXPECT_FALSE(UserDefaults::contains(kHeight));
        EXPECT_FALSE(UserDefaults::contains(kTimestamp));
        ASSERT_TRUE(word.metadata());
        // The same PostedWord read state 1 before the stop, so metadata() must be called again to
        // see the change.
        EXPECT_EQ(word.metadata()->state, 0u);
        // A stopped word still names the surface; only its state falls to 0.
        EXPECT_EQ(word.metadata()->surfaceID, service.surfaceID());
        EXPECT_TRUE(surfaceIsZero(service.surfaceID()));
    }
}

TEST_F(ExternalVideoOutputServiceTest, WithoutAPublisherStartsAndFramesLogTheReason)
{
    // Has to come before the service is built, since the error is already expected right after
    // construction.
    ASSERT_TRUE(plantForeignStatePage());

    ExternalVideoOutputService service(30);
    service.setOnLog(log.handler());
    const QString reason = QStringLiteral("共享帧缓冲初始化失败：无法注册 Darwin notify，状态码：%1。").arg(EPROTO);
    EXPECT_EQ(service.sharedTransportInitializationError(), reason);
    EXPECT_EQ(service.surfaceID(), 0u);

    // Seeds a width that differs from the 16-pixel frame, so the 1280 read back shows that neither
    // the refused start nor the refused write touched the key.
    UserDefaults::set(kWidth, 1280);
    service.startOutput(QStringLiteral("开始输出"));
    service.write(solidFrame(16, 16, 0xFF000000u), 1);
    // One reason comes from startOutput and one from write.
    EXPECT_EQ(log.take(), (QStringList{reason, reason}));
    EXPECT_FALSE(service.isOutputting());
    EXPECT_EQ(UserDefaults::integer(kWidth), 1280);

    // A stop clears the keys and logs its lines even though no output ever started.
    service.stopOutput(QStringLiteral("会话结束"));
    EXPECT_EQ(log.take(), (QStringList{QStringLiteral("外部视频帧输入已停止。"), QStringLiteral("会话结束")}));
    EXPECT_FALSE(UserDefaults::contains(kWidth));
}

TEST_F(ExternalVideoOutputServiceTest, StartsAndStopsInterleaveSafelyWithFramesOfChangingSize)
{
    ExternalVideoOutputService service(30);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        const rtc::VideoFrame sizes[] = {solidFrame(64, 36, 0xFF0000FFu), solidFrame(32, 18, 0xFF00FF00u)};
        // Even n writes 64 by 36 and odd n 32 by 18, so the size changes with each frame while the
        // main thread starts and stops.
        for (std::uint64_t n = 0; !done.load(); ++n)
            service.write(sizes[n % 2], n);
    });
    for (int i = 0; i < 200; ++i) {
        service.startOutput(QStringLiteral("开始输出"));
        service.stopOutput(QStringLiteral("会话结束"));
    }
    // Must be set before the join, or the frame loop would never end.
    done = true;
    frames.join();

    // A frame written after the loop's last stop may have started the output again. With the
    // writer joined, nothing can follow this stop, so the checks below see a settled state.
    service.stopOutput(QStringLiteral("会话结束"));
    PostedWord word;
    EXPECT_EQ(word.metadata()->state, 0u);
    EXPECT_TRUE(surfaceIsZero(service.surfaceID()));
    EXPECT_FALSE(UserDefaults::contains(kWidth));
}

} // namespace
