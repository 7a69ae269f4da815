// Another demo's room device on this machine, as that demo's application
// and sound bridge write it into shared memory: a picture of one colour in
// the virtual camera's surface (30 a second), a tone in the virtual
// microphone's ring, and another in the virtual speaker's ring once that
// ring exists (as the bridge writes what is played on the speaker). Object
// names follow this process's scope (ZT_VCAM_SCOPE, as its demo sets it).
// Runs until SIGTERM or SIGINT.
//
//   other-room RRGGBB MICROPHONE_HZ SPEAKER_HZ

#include "room_device/SharedSurfacePublisher.h"
#include "room_device/VirtualAudioPCMWriter.h"
#include "virtualaudio/VirtualAudioRing.h"
#include "webrtc/VideoFrame.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

void stop(int) { stopping = 1; }

// 480 stereo frames of a tone of `hz` at 0.3, going on from `phase`.
void tonePacket(std::vector<float>& packet, double hz, double& phase)
{
    for (std::size_t i = 0; i < virtualaudio::kPacketFrames; ++i) {
        const float v = float(0.3 * std::sin(phase));
        packet[2 * i] = v;
        packet[2 * i + 1] = v;
        phase += 2 * M_PI * hz / virtualaudio::kSampleRate;
    }
    phase = std::fmod(phase, 2 * M_PI);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: other-room RRGGBB MICROPHONE_HZ SPEAKER_HZ\n", stderr);
        return 2;
    }
    const unsigned long rgb = std::strtoul(argv[1], nullptr, 16);
    const double microphoneHz = std::atof(argv[2]);
    const double speakerHz = std::atof(argv[3]);
    std::signal(SIGTERM, stop);
    std::signal(SIGINT, stop);

    SharedVideoOutputError surfaceError;
    auto surface = SharedSurfacePublisher::create(30, &surfaceError);
    VirtualAudioPCMWriterError ringError;
    VirtualAudioPCMWriter::Options options;
    options.feederThread = false;
    auto microphone = VirtualAudioPCMWriter::create(virtualaudio::kCapacityFrames, &ringError, options);
    if (!surface || !microphone) {
        std::fputs("other-room: the shared surface or the microphone ring cannot be made\n", stderr);
        return 1;
    }

    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(rgb);           // blue
        pixels[i + 1] = std::uint8_t(rgb >> 8);  // green
        pixels[i + 2] = std::uint8_t(rgb >> 16); // red
        pixels[i + 3] = 255;
    }
    const std::uint8_t* planes[] = {pixels.data()};
    const int strides[] = {kWidth * 4};
    rtc::VideoFrame frame;
    frame.buffer = rtc::VideoFrameBuffer::copy(rtc::PixelFormat::BGRA, kWidth, kHeight, planes, strides);

    std::vector<float> packet(2 * virtualaudio::kPacketFrames);
    double microphonePhase = 0;
    double speakerPhase = 0;
    std::unique_ptr<VirtualAudioRing> speaker;
    std::uint64_t speakerIndex = 0;
    auto next = std::chrono::steady_clock::now();
    for (long tick = 0; !stopping; ++tick) {
        tonePacket(packet, microphoneHz, microphonePhase);
        microphone->writePacket(packet.data());
        // As the bridge does: the application's speaker ring, once it is
        // there, from its index on.
        if (!speaker && tick % 100 == 0) {
            int error = 0;
            speaker = VirtualAudioRing::attach(VirtualAudioRing::Kind::speaker, &error);
            if (speaker)
                speakerIndex = speaker->loadWriteFrameIndex();
        }
        if (speaker) {
            const std::uint64_t published = speaker->loadWriteFrameIndex();
            if (published != speakerIndex)
                speakerIndex = published;
            tonePacket(packet, speakerHz, speakerPhase);
            speaker->writeFrames(speakerIndex, packet.data(), virtualaudio::kPacketFrames);
            speakerIndex += virtualaudio::kPacketFrames;
            speaker->publishWriteFrameIndex(speakerIndex);
        }
        if (tick % 3 == 0) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            surface->write(frame, std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        }
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    return 0;
}
