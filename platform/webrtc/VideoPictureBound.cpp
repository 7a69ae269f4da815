#include "webrtc/VideoPictureBound.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

namespace rtc {

namespace {

// Bits of a NAL unit's payload, its emulation prevention bytes (the 03 of
// 00 00 03) left out.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool bit(std::uint32_t& out)
    {
        if (bitsLeft_ == 0 && !nextByte())
            return false;
        --bitsLeft_;
        out = (current_ >> bitsLeft_) & 1u;
        return true;
    }
    bool bits(int count, std::uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < count; ++i) {
            std::uint32_t b = 0;
            if (!bit(b))
                return false;
            out = (out << 1) | b;
        }
        return true;
    }
    // ue(v): at most 32 bits of value.
    bool unsignedGolomb(std::uint64_t& out)
    {
        int zeros = 0;
        for (std::uint32_t b = 0;;) {
            if (!bit(b))
                return false;
            if (b)
                break;
            if (++zeros > 31)
                return false;
        }
        std::uint32_t rest = 0;
        if (!bits(zeros, rest))
            return false;
        out = (std::uint64_t(1) << zeros) - 1 + rest;
        return true;
    }
    bool signedGolomb(std::int64_t& out)
    {
        std::uint64_t k = 0;
        if (!unsignedGolomb(k))
            return false;
        out = (k & 1) ? std::int64_t((k + 1) / 2) : -std::int64_t(k / 2);
        return true;
    }
    bool skipUnsigned(int count = 1)
    {
        std::uint64_t ignored = 0;
        for (int i = 0; i < count; ++i) {
            if (!unsignedGolomb(ignored))
                return false;
        }
        return true;
    }

private:
    bool nextByte()
    {
        if (at_ >= size_)
            return false;
        if (zeros_ >= 2 && data_[at_] == 3) {
            zeros_ = 0;
            if (++at_ >= size_)
                return false;
        }
        current_ = data_[at_++];
        zeros_ = current_ == 0 ? zeros_ + 1 : 0;
        bitsLeft_ = 8;
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    int zeros_ = 0;
    std::uint32_t current_ = 0;
    int bitsLeft_ = 0;
};

bool skipScalingList(BitReader& in, int entries)
{
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < entries; ++j) {
        if (next != 0) {
            std::int64_t delta = 0;
            if (!in.signedGolomb(delta) || delta < -128 || delta > 127)
                return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// Profiles whose parameter sets carry the chroma format, bit depths and
// scaling matrices.
bool highProfile(std::uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

constexpr std::int64_t kHugeSide = std::int64_t(1) << 30;

// The picture size of a sequence parameter set's payload (after its NAL
// header), in macroblocks: nothing when it cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> spsMacroblocks(const std::uint8_t* payload, std::size_t size)
{
    BitReader in(payload, size);
    std::uint32_t profile = 0;
    std::uint32_t ignored = 0;
    if (!in.bits(8, profile) || !in.bits(16, ignored) || !in.skipUnsigned()) // constraints, level, id
        return std::nullopt;
    if (highProfile(profile)) {
        std::uint64_t chroma = 0;
        if (!in.unsignedGolomb(chroma) || chroma > 3)
            return std::nullopt;
        if (chroma == 3 && !in.bit(ignored))
            return std::nullopt;
        std::uint32_t matrices = 0;
        if (!in.skipUnsigned(2) || !in.bit(ignored) || !in.bit(matrices)) // bit depths, bypass
            return std::nullopt;
        if (matrices) {
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                std::uint32_t present = 0;
                if (!in.bit(present) || (present && !skipScalingList(in, i < 6 ? 16 : 64)))
                    return std::nullopt;
            }
        }
    }
    std::uint64_t orderType = 0;
    if (!in.skipUnsigned() || !in.unsignedGolomb(orderType)) // frame number bits
        return std::nullopt;
    if (orderType == 0) {
        if (!in.skipUnsigned())
            return std::nullopt;
    } else if (orderType == 1) {
        std::int64_t offset = 0;
        std::uint64_t cycle = 0;
        if (!in.bit(ignored) || !in.signedGolomb(offset) || !in.signedGolomb(offset) || !in.unsignedGolomb(cycle) ||
            cycle > 255)
            return std::nullopt;
        for (std::uint64_t i = 0; i < cycle; ++i) {
            if (!in.signedGolomb(offset))
                return std::nullopt;
        }
    } else if (orderType != 2) {
        return std::nullopt;
    }
    std::uint64_t widthMinus1 = 0;
    std::uint64_t heightMinus1 = 0;
    std::uint32_t framesOnly = 0;
    if (!in.skipUnsigned() || !in.bit(ignored) || !in.unsignedGolomb(widthMinus1) ||
        !in.unsignedGolomb(heightMinus1) || !in.bit(framesOnly)) // reference frames, gaps
        return std::nullopt;
    const std::int64_t width = std::int64_t(widthMinus1) + 1;
    const std::int64_t height = (std::int64_t(heightMinus1) + 1) * (framesOnly ? 1 : 2);
    return std::make_pair(width, height);
}

// Several sizes in one frame: the largest of each side.
void takeSize(DeclaredPicture& out, std::int64_t widthPx, std::int64_t heightPx)
{
    out.declares = true;
    out.width = std::max(out.width, int(std::min(widthPx, kHugeSide)));
    out.height = std::max(out.height, int(std::min(heightPx, kHugeSide)));
}

// Frame sizes in macroblocks (MaxFS) of the H.264 levels.
int levelMacroblocks(int profile, int constraints, int level)
{
    // Level 1b of the baseline, main and extended profiles.
    if (level == 11 && (constraints & 0x10) && (profile == 66 || profile == 77 || profile == 88))
        return 99;
    switch (level) {
    case 9: case 10: return 99;
    case 11: case 12: case 13: case 20: return 396;
    case 21: return 792;
    case 22: case 30: return 1620;
    case 31: return 3600;
    case 32: return 5120;
    case 40: case 41: return 8192;
    case 42: return 8704;
    case 50: return 22080;
    case 51: case 52: return 36864;
    case 60: case 61: case 62: return 139264;
    default: return 0;
    }
}

// Level 3.1 (1280x720), as our own offers state it.
constexpr int kDefaultLevelMacroblocks = 3600;
// Four times the level's frame size, twice its sides: our own shares send
// 1920x1080 under level 3.1, and browsers send what they capture whatever
// level they state.
constexpr int kAreaMargin = 4;
constexpr int kSideMargin = 2;
// Level 5.1's frame (4096x2304) and sides, whatever is negotiated.
constexpr int kHardCapMacroblocks = 36864;

int sideMacroblocks(int frameMacroblocks)
{
    return int(std::sqrt(8.0 * frameMacroblocks));
}

} // namespace

DeclaredPicture h264DeclaredPicture(const std::uint8_t* accessUnit, std::size_t size)
{
    DeclaredPicture out;
    if (!accessUnit)
        return out;
    // Each NAL unit follows a start code (00 00 01) and runs to the next one.
    const auto nextStart = [&](std::size_t from) {
        for (std::size_t i = from + 2; i < size;) {
            const void* one = std::memchr(accessUnit + i, 1, size - i);
            if (!one)
                break;
            i = std::size_t(static_cast<const std::uint8_t*>(one) - accessUnit);
            if (accessUnit[i - 1] == 0 && accessUnit[i - 2] == 0)
                return i - 2;
            ++i;
        }
        return size;
    };
    std::size_t at = nextStart(0);
    while (at < size) {
        const std::size_t begin = at + 3;
        const std::size_t end = nextStart(begin);
        if (begin < end && (accessUnit[begin] & 0x1f) == 5)
            out.keyFrame = true;
        if (begin < end && (accessUnit[begin] & 0x1f) == 7) {
            const auto mbs = spsMacroblocks(accessUnit + begin + 1, end - begin - 1);
            if (mbs) {
                takeSize(out, mbs->first * 16, mbs->second * 16);
            } else {
                out.declares = true;
                out.readable = false;
            }
        }
        at = end;
    }
    return out;
}

DeclaredPicture vp8DeclaredPicture(const std::uint8_t* frame, std::size_t size)
{
    DeclaredPicture out;
    // Bit 0 of the frame tag clear: a key frame, whose header states the size.
    if (!frame || size < 1 || (frame[0] & 1) != 0)
        return out;
    out.declares = true;
    out.keyFrame = true;
    if (size < 10 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) {
        out.readable = false;
        return out;
    }
    const int width = (frame[6] | (frame[7] << 8)) & 0x3fff;
    const int height = (frame[8] | (frame[9] << 8)) & 0x3fff;
    if (width == 0 || height == 0) {
        out.readable = false;
        return out;
    }
    takeSize(out, (width + 15) / 16 * 16, (height + 15) / 16 * 16);
    return out;
}

VideoPictureBound VideoPictureBound::forMacroblocks(int frameMacroblocks)
{
    const int level = std::max(frameMacroblocks, kDefaultLevelMacroblocks);
    return VideoPictureBound(std::min(level * kAreaMargin, kHardCapMacroblocks),
                             std::min(sideMacroblocks(level) * kSideMargin, sideMacroblocks(kHardCapMacroblocks)));
}

VideoPictureBound VideoPictureBound::forH264(const std::string& profileLevelId)
{
    int levelMbs = 0;
    if (profileLevelId.size() == 6 &&
        std::all_of(profileLevelId.begin(), profileLevelId.end(), [](char c) { return std::isxdigit(unsigned(c)); })) {
        const unsigned long value = std::stoul(profileLevelId, nullptr, 16);
        levelMbs = levelMacroblocks(int(value >> 16), int((value >> 8) & 0xff), int(value & 0xff));
    }
    return forMacroblocks(levelMbs);
}

VideoPictureBound VideoPictureBound::forVp8()
{
    return forMacroblocks(0);
}

bool VideoPictureBound::admits(const DeclaredPicture& picture) const
{
    if (!picture.declares)
        return true;
    if (!picture.readable || picture.width <= 0 || picture.height <= 0)
        return false;
    const std::int64_t wide = (std::int64_t(picture.width) + 15) / 16;
    const std::int64_t high = (std::int64_t(picture.height) + 15) / 16;
    return wide <= maxSideMacroblocks_ && high <= maxSideMacroblocks_ && wide * high <= maxMacroblocks_;
}

std::string VideoPictureBound::describe() const
{
    return std::to_string(maxMacroblocks_) + " macroblocks, " + std::to_string(maxSideMacroblocks_ * 16) +
           " pixels a side";
}

std::int64_t VideoPictureBound::hardCapPixels()
{
    return std::int64_t(kHardCapMacroblocks) * 256;
}

} // namespace rtc
