// The capture engine, its stream output and its sequence, on a fake stream
// and synthetic frames.

#include "CaptureFakes.h"

#include "capture/CaptureEngine.h"
#include "capture/CaptureEngineStreamOutput.h"
#include "capture/CaptureSequence.h"

#include "runtime/SerialQueue.h"
#include "webrtc/VideoFrame.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <thread>

using namespace capturetest;
using namespace std::chrono_literals;

namespace {

// Tests keep the returned pointer and compare it with the resulting frame to tell a buffer passed
// through from a scaled or cropped copy.
std::shared_ptr<const rtc::VideoFrameBuffer> solidBuffer(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return rtc::VideoFrameBuffer::fromImage(image);
}

// Fills in everything makeFrame asks for, so that a test can take away one field at a time. With
// the default scale of 1 the content rectangle is already in pixels.
ScreenSample completeSample(std::shared_ptr<const rtc::VideoFrameBuffer> image, QRectF content, double scale = 1)
{
    ScreenSample s;
    s.status = FrameStatus::complete;
    s.contentRect = content;
    s.scaleFactor = scale;
    s.image = std::move(image);
    return s;
}

// The mask removes the alpha byte, so callers have to mask the colour they expect in the same way.
QRgb pixelOf(const std::shared_ptr<const rtc::VideoFrameBuffer>& b, int x, int y)
{
    return rtc::VideoFrame{b, 0, 0}.toImage().pixel(x, y) & 0xffffff;
}

} // namespace

// The crop is shrunk to fit, never enlarged, and both sides are then rounded down to multiples of
// 16. For 2560x1600 the height decides: 1080 / 1600 = 0.675 gives 1728x1080, and 1080 becomes
// 1072. 1366x768 fits already and just loses 6 columns. A side below 16 ends as 0.
TEST(CaptureFrameStep, TargetSizesFitInto1920By1080InSixteens)
{
    const struct {
        QSize crop;
        QSize expected;
    } cases[] = {
        {{3840, 2160}, {1920, 1072}}, {{1920, 1080}, {1920, 1072}}, {{2000, 1000}, {1920, 960}},
        {{2560, 1600}, {1728, 1072}}, {{1000, 2000}, {528, 1072}},  {{1366, 768}, {1360, 768}},
        {{1440, 900}, {1440, 896}},   {{1280, 720}, {1280, 720}},   {{15, 200}, {0, 192}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureEngineStreamOutput::targetSize(c.crop), c.expected) << c.crop.width() << "x" << c.crop.height();
}

// The content is multiplied by the scale and then limited to a 400x200 buffer: 300 + 200 reaches
// past 400, so a width of 100 remains. The origin is rounded down and the size up, so 10.5 with
// width 30.2 becomes 10 with width 31. A negative origin moves to 0 without shortening the size,
// and empty content still gives 1x1.
TEST(CaptureFrameStep, CropIsClampedToTheBufferAndWidenedToWholePixels)
{
    const struct {
        QRectF content;
        double scale;
        QRect expected;
    } cases[] = {
        {{0, 0, 100, 50}, 2, {0, 0, 200, 100}},
        {{-10, -5, 100, 50}, 1, {0, 0, 100, 50}},      // negative origin clamps to 0
        {{300, 100, 200, 200}, 1, {300, 100, 100, 100}}, // reaches past the buffer
        {{500, 300, 10, 10}, 1, {400, 200, 1, 1}},       // starts past the buffer: 1 pixel
        {{10.5, 20.25, 30.2, 40.5}, 1, {10, 20, 31, 41}},
        {{0, 0, 0, 0}, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureEngineStreamOutput::cropRect(c.content, c.scale, 400, 200), c.expected);
}

TEST(CaptureFrameStep, OnlyCompleteFramesWithContentPass)
{
    // The continuation belongs to no sequence; makeFrame hands its result back directly, so none
    // is needed.
    CaptureEngineStreamOutput output{CaptureContinuation()};
    const auto image = solidBuffer(1280, 720, qRgb(10, 20, 30));
    auto sample = completeSample(image, QRectF(0, 0, 1280, 720));
    // The right size already: the same buffer, not a copy.
    EXPECT_EQ(output.makeFrame(sample), image);

    for (auto status : {FrameStatus::idle, FrameStatus::blank, FrameStatus::suspended, FrameStatus::started,
                        FrameStatus::stopped}) {
        // A fresh copy, so that the status is the one thing that differs from the sample accepted
        // above.
        auto other = sample;
        other.status = status;
        EXPECT_EQ(output.makeFrame(other), nullptr);
    }
    // A missing status counts as not complete, and a missing rectangle isn't replaced by the whole
    // buffer.
    auto noStatus = sample;
    noStatus.status.reset();
    EXPECT_EQ(output.makeFrame(noStatus), nullptr);
    auto noRect = sample;
    noRect.contentRect.reset();
    EXPECT_EQ(output.makeFrame(noRect), nullptr);
    // 15 pixels wide: no frame.
    EXPECT_EQ(output.makeFrame(completeSample(image, QRectF(0, 0, 15, 300))), nullptr);
}

TEST(CaptureFrameStep, CropCopiesTheRectangleFromTheTopLeft)
{
    // Top half red, bottom half blue; the content is the bottom half.
    QImage image(640, 480, QImage::Format_RGB32);
    // If the rectangle were measured from the bottom, the crop would show this red half.
    image.fill(qRgb(255, 0, 0));
    for (int y = 240; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    CaptureEngineStreamOutput output{CaptureContinuation()};
    // 640x240 is within the limits and a multiple of 16 both ways, so nothing is scaled and the
    // corner pixels keep their exact colour.
    const auto frame = output.makeFrame(completeSample(rtc::VideoFrameBuffer::fromImage(image), QRectF(0, 240, 640, 240)));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 640);
    EXPECT_EQ(frame->height(), 240);
    EXPECT_EQ(pixelOf(frame, 0, 0), qRgb(0, 0, 255) & 0xffffff);
    EXPECT_EQ(pixelOf(frame, 639, 239), qRgb(0, 0, 255) & 0xffffff);
}

TEST(CaptureFrameStep, WithoutAScaleFactorTheFallbackScales)
{
    // The fallback makes 200x100 into 400x200 pixels, and 200 is then rounded down to 192. Without
    // it the frame would come out smaller than 400 wide.
    CaptureEngineStreamOutput output{CaptureContinuation(), [] { return 2; }};
    auto sample = completeSample(solidBuffer(800, 600, qRgb(1, 2, 3)), QRectF(0, 0, 200, 100));
    sample.scaleFactor.reset();
    const auto frame = output.makeFrame(sample);
    ASSERT_TRUE(frame);
    EXPECT_EQ(QSize(frame->width(), frame->height()), QSize(400, 192));
}

TEST(CaptureFrameStep, AudioCopiesStayWithinTheBuffer)
{
    PcmBuffer stereoS16;
    stereoS16.format = PcmBuffer::SampleFormat::Int16;
    stereoS16.channels = 2;
    stereoS16.sampleRate = 48000;

    AudioSample tooLong;
    tooLong.format = stereoS16;
    // 10 frames × 2 channels × 2 bytes. The two ranges bring 60 bytes, so the copy must stop 10
    // bytes into the second one.
    tooLong.sampleCount = 10; // 40 bytes of room
    tooLong.ranges = {QByteArray(30, 'a'), QByteArray(30, 'b')};
    auto buffer = CaptureEngineStreamOutput::makePcmBuffer(tooLong);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytes, QByteArray(30, 'a') + QByteArray(10, 'b'));
    EXPECT_EQ(buffer->frameLength, 10u);

    AudioSample shortInterleaved = tooLong;
    // 10 bytes at 4 per frame. The frame count is lowered to 2 and the bytes are cut to 8, so the
    // two still agree.
    shortInterleaved.ranges = {QByteArray(10, 'c')}; // two whole frames and a half
    buffer = CaptureEngineStreamOutput::makePcmBuffer(shortInterleaved);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength, 2u);
    EXPECT_EQ(buffer->bytes.size(), 8);

    AudioSample planarShort = tooLong;
    // 20 bytes would fill the first plane of 10 samples and leave nothing for the second. Lowering
    // the frame count would not mend that, so a short planar sample is refused as a whole.
    planarShort.format->interleaved = false;
    planarShort.ranges = {QByteArray(20, 'd')};
    EXPECT_FALSE(CaptureEngineStreamOutput::makePcmBuffer(planarShort));

    AudioSample noFormat = tooLong;
    noFormat.format.reset();
    EXPECT_FALSE(CaptureEngineStreamOutput::makePcmBuffer(noFormat));
    AudioSample huge = tooLong;
    // Too large for a 32-bit frame count; cut down to 32 bits it would turn into 0. The cast comes
    // first so that the shift is done in 64 bits.
    huge.sampleCount = std::int64_t(1) << 33;
    EXPECT_FALSE(CaptureEngineStreamOutput::makePcmBuffer(huge));
}

TEST(CaptureSequenceTest, KeepsOnlyTheNewestItemAndEndsAfterIt)
{
    auto [sequence, continuation] = CaptureSequence::make();
    CaptureData a, b;
    a.video = solidBuffer(16, 16, qRgb(1, 1, 1));
    b.video = solidBuffer(32, 32, qRgb(2, 2, 2));
    continuation.yield(a);
    // Nobody has read yet, so b takes the place of a.
    continuation.yield(b);
    continuation.finish(CaptureError{CaptureError::NoCaptureSource, {}});
    continuation.yield(a); // after the end: dropped

    // Ending the sequence doesn't discard the waiting item: it comes out first, and the error
    // follows.
    auto step = sequence.next(100ms);
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    EXPECT_EQ(step.item.video, b.video);
    step = sequence.next(100ms);
    EXPECT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(step.error.code, CaptureError::NoCaptureSource);
    // The end is lasting, so asking again gives the same answer.
    EXPECT_EQ(sequence.next(10ms).step, CaptureSequence::Step::failed);

    auto [quiet, end] = CaptureSequence::make();
    // A timeout is no end. The sequence stays open and may be asked again, as the finish below
    // shows.
    EXPECT_EQ(quiet.next(10ms).step, CaptureSequence::Step::timedOut);
    end.finish();
    EXPECT_EQ(quiet.next(10ms).step, CaptureSequence::Step::finished);
}

// The log is shared with the factory of fake streams, so a test can still read the calls after the
// engine has let go of its stream. No real capture takes place, which makes the window number in
// the filter arbitrary.
class CaptureEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeCaptureStream::Log> log = std::make_shared<FakeCaptureStream::Log>();
    ReportRecorder reports;

    static CaptureFilter windowFilter()
    {
        CaptureFilter f;
        f.type = CaptureType::window;
        f.window.windowID = 42;
        return f;
    }
};

TEST_F(CaptureEngineTest, StartRegistersBothOutputsAndFramesFlowUntilStop)
{
    CaptureEngine engine(FakeCaptureStream::factory(log));
    EXPECT_FALSE(engine.didStopWithError());
    auto sequence = engine.startCapture({}, windowFilter());
    // Both outputs are added before the stream starts. takeCalls also empties the log, so later
    // checks see just the calls made since.
    EXPECT_EQ(log->takeCalls(), (std::vector<std::string>{"add screen", "add audio", "start"}));

    // 640 and 352 are multiples of 16 and the content covers the buffer, so the very same buffer
    // must arrive in the sequence.
    const auto image = solidBuffer(640, 352, qRgb(0, 200, 0));
    log->screenOutput->didOutputScreenSample(completeSample(image, QRectF(0, 0, 640, 352)));
    auto step = sequence.next(1s);
    ASSERT_EQ(step.step, CaptureSequence::Step::item);
    EXPECT_EQ(step.item.kind, CaptureData::Kind::video);
    EXPECT_EQ(step.item.video, image);

    engine.stopCapture();
    EXPECT_EQ(sequence.next(1s).step, CaptureSequence::Step::finished);
    // Teardown runs in the opposite order to the setup: the stream stops before its outputs are
    // removed.
    EXPECT_EQ(log->takeCalls(), (std::vector<std::string>{"stop", "remove audio", "remove screen"}));
    EXPECT_EQ(reports.messages(), QStringList{QStringLiteral("captureEngine 停止捕获")});
    EXPECT_FALSE(engine.didStopWithError());
    EXPECT_EQ(log->live, 0);

    // A sample after the stop finds no handler.
    log->screenOutput->didOutputScreenSample(completeSample(image, QRectF(0, 0, 640, 352)));
    EXPECT_EQ(sequence.next(20ms).step, CaptureSequence::Step::finished);
}

// A stop returns only once the samples the stream queued are done with, and
// a sample that comes later makes no frame: nothing is scaled or handed on
// after the stop (while the process quits, nothing it needs is left).
TEST_F(CaptureEngineTest, AStopWaitsForQueuedSamplesAndLaterOnesMakeNoFrame)
{
    CaptureEngine engine(FakeCaptureStream::factory(log));
    auto sequence = engine.startCapture({}, windowFilter());
    std::shared_ptr<CaptureStreamOutput> output = log->screenOutput;
    rt::SerialQueue* queue = log->screenQueue;
    ASSERT_TRUE(output && queue);
    std::atomic<bool> queuedDone{false};
    // Keeps the queue busy for 100 ms, so the next task is still waiting when stopCapture is
    // called. A stop that didn't wait would return with queuedDone still false.
    queue->async([] { std::this_thread::sleep_for(100ms); });
    queue->async([&] { queuedDone = true; });
    engine.stopCapture();
    EXPECT_TRUE(queuedDone) << "the stop returned while queued samples were still to be worked on";

    int scaled = 0;
    // Counts the uses of the scale fallback. The sample below has no scale factor, so the count
    // shows that work was done on a sample even if no frame was handed on.
    CaptureEngineStreamOutput direct{CaptureContinuation(), [&scaled] {
                                         ++scaled;
                                         return 1;
                                     }};
    auto sample = completeSample(solidBuffer(800, 600, qRgb(1, 2, 3)), QRectF(0, 0, 500, 300));
    sample.scaleFactor.reset();
    int frames = 0;
    direct.setCapturedFrameHandler([&frames](const auto&) { ++frames; });
    direct.didOutputScreenSample(sample);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(scaled, 1);
    // From here neither count may rise: the sample has to be turned away before its scale is
    // worked out, not just before the handler is called.
    direct.invalidate();
    direct.didOutputScreenSample(sample);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(scaled, 1) << "an ended output still made a frame";
}

TEST_F(CaptureEngineTest, ASecondStartEndsTheFirstSequenceAndStopsItsStream)
{
    CaptureEngine engine(FakeCaptureStream::factory(log));
    auto first = engine.startCapture({}, windowFilter());
    auto second = engine.startCapture({}, windowFilter());
    EXPECT_EQ(first.next(1s).step, CaptureSequence::Step::finished);
    // A timeout and not an end: stopping the first stream must leave the second sequence open.
    EXPECT_EQ(second.next(20ms).step, CaptureSequence::Step::timedOut);
    const auto calls = log->takeCalls();
    // The old stream is stopped before the new one gets its outputs. Unlike stopCapture, a restart
    // doesn't remove the old outputs one by one.
    EXPECT_EQ(calls, (std::vector<std::string>{"add screen", "add audio", "start", "stop", "add screen", "add audio",
                                               "start"}));
    EXPECT_EQ(log->live, 1);
}

TEST_F(CaptureEngineTest, StopWhileIdleOnlyReports)
{
    // With no stream there is nothing to call, but the stop is still reported.
    CaptureEngine engine(FakeCaptureStream::factory(log));
    engine.stopCapture();
    EXPECT_TRUE(log->takeCalls().empty());
    EXPECT_EQ(reports.messages(), QStringList{QStringLiteral("captureEngine 停止捕获")});
}

TEST_F(CaptureEngineTest, UpdatesApplyConfigurationThenFilterAndAFailureEndsTheSequence)
{
    CaptureEngine idle(FakeCaptureStream::factory(log));
    // The update is reported even though the engine has no stream to pass it to.
    idle.update({}, windowFilter());
    EXPECT_EQ(reports.messages(), QStringList{QStringLiteral("stream 更新配置")});
    EXPECT_TRUE(log->takeCalls().empty());

    FakeCaptureStream::Script script;
    script.configurationFails = CaptureError{-7, QStringLiteral("bad size")};
    CaptureEngine engine(FakeCaptureStream::factory(log, script));
    auto sequence = engine.startCapture({}, windowFilter());
    // Clears the calls and reports so far, so that the checks below see the update alone.
    log->takeCalls();
    reports.clear();
    engine.update({}, windowFilter());
    EXPECT_EQ(log->takeCalls(), std::vector<std::string>{"update configuration"}); // the filter is skipped
    auto step = sequence.next(1s);
    ASSERT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(step.error.message, QStringLiteral("bad size"));
    const auto records = reports.records();
    // The first record is the ordinary update message, written before the stream is asked; the
    // failure follows as the second.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["message"], "stream 更新配置异常");
    EXPECT_EQ(records[1]["error"], "bad size");
}

TEST_F(CaptureEngineTest, AStreamEndingWithAnErrorFailsTheSequence)
{
    CaptureEngine engine(FakeCaptureStream::factory(log));
    auto sequence = engine.startCapture({}, windowFilter());
    // Plays the part of the stream, which tells the engine through a weakly held delegate.
    log->delegate.lock()->didStopWithError(CaptureError{CaptureError::NoCaptureSource, {}});
    auto step = sequence.next(1s);
    ASSERT_EQ(step.step, CaptureSequence::Step::failed);
    // Compares with the bare number, so a change to the value of the constant is noticed.
    EXPECT_EQ(step.error.code, -3815);
    EXPECT_TRUE(engine.didStopWithError());
    const auto records = reports.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["message"], "sck捕获异常 didStopWithError");
    // The error was given no message text, yet the field has to be there.
    EXPECT_TRUE(records[0].contains("error"));
    engine.stopCapture();
    // An explicit stop clears the error state that the stream left behind.
    EXPECT_FALSE(engine.didStopWithError());
}

TEST_F(CaptureEngineTest, AFailedSetupEndsTheSequenceAndLeavesTheEngineIdle)
{
    FakeCaptureStream::Script script;
    // Adding the screen output is the first call of a setup, so the failure comes before the
    // stream is started.
    script.addScreenFails = CaptureError{-9, QStringLiteral("no output")};
    CaptureEngine engine(FakeCaptureStream::factory(log, script));
    // The failure isn't thrown: startCapture still returns a sequence, and its first step carries
    // the error.
    auto sequence = engine.startCapture({}, windowFilter());
    auto step = sequence.next(1s);
    ASSERT_EQ(step.step, CaptureSequence::Step::failed);
    EXPECT_EQ(step.error.message, QStringLiteral("no output"));
    // A failed setup is told through the sequence alone. It isn't reported, and it doesn't count
    // as a stream that stopped with an error.
    EXPECT_TRUE(reports.messages().isEmpty());
    EXPECT_EQ(log->live, 0);
    EXPECT_FALSE(engine.didStopWithError());
    // Empties the log so that the stop below can be seen to make no stream calls, which shows that
    // the engine kept no half-built stream.
    log->takeCalls();
    engine.stopCapture();
    EXPECT_TRUE(log->takeCalls().empty());
}
