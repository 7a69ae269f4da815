#pragma once

// The contract between the application, which publishes video frames, and the
// virtual-camera program, which reads them: the names of the shared objects,
// the layout of a surface and the packing of the 64-bit state word.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace surface {

inline constexpr std::string_view kNotificationBaseName = "com.yoq.virtualcamera.surface-metadata";
inline constexpr std::string_view kSurfaceBaseName = "com.yoq.virtualcamera.surface";
inline constexpr std::uint32_t kPixelFormatBGRA = 0x42475241; // 'BGRA'
inline constexpr std::uint32_t kMetadataVersion = 1;

// Optional scope appended to every object name, so that test runs side by
// side keep apart; letters, digits, '-' and '_' only, else ignored.
inline constexpr const char* kScopeVariable = "ZT_VCAM_SCOPE";

inline std::string objectScope()
{
    const char* raw = std::getenv(kScopeVariable);
    if (!raw || !*raw)
        return {};
    const std::string_view scope(raw);
    if (scope.size() > 64)
        return {};
    for (const char c : scope) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return {};
    }
    return std::string(scope);
}

// "com.yoq.virtualcamera.surface-metadata", with the scope when one is set.
inline std::string notificationName()
{
    std::string name(kNotificationBaseName);
    if (const auto scope = objectScope(); !scope.empty())
        name += "." + scope;
    return name;
}

// "/com.yoq.virtualcamera.surface.<id>", with the scope before the id when one is set.
inline std::string surfaceObjectName(std::uint32_t id)
{
    std::string name = "/" + std::string(kSurfaceBaseName) + ".";
    if (const auto scope = objectScope(); !scope.empty())
        name += scope + ".";
    return name + std::to_string(id);
}

// The description of the published surface. Only version, surfaceID, state
// and frameRate travel in the state word.
struct SharedSurfaceMetadata {
    std::uint32_t version = kMetadataVersion;
    std::uint32_t surfaceID = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t pixelFormat = kPixelFormatBGRA;
    std::uint32_t state = 0; // 0 = cleared, no live frames; 1 = frames are written
    std::uint32_t frameRate = 1;
    std::uint64_t timestampNs = 0;

    bool operator==(const SharedSurfaceMetadata&) const = default;
};

constexpr std::uint64_t clampToByte(std::uint32_t value) { return value < 255 ? value : 255; }

// version<<56 | frameRate<<40 | state<<32 | surfaceID, each byte clamped to
// 255; bits 48-55 stay zero.
constexpr std::uint64_t stateWord(const SharedSurfaceMetadata& m)
{
    return clampToByte(m.version) << 56 | clampToByte(m.frameRate) << 40 | clampToByte(m.state) << 32 |
           std::uint64_t(m.surfaceID);
}

// A word of 0 means nothing was published. Geometry is not carried: width,
// height and bytesPerRow read 0.
constexpr std::optional<SharedSurfaceMetadata> metadataFromStateWord(std::uint64_t word)
{
    if (word == 0)
        return std::nullopt;
    SharedSurfaceMetadata m;
    m.version = std::uint32_t(word >> 56);
    m.frameRate = std::uint32_t((word >> 40) & 0xff);
    m.state = std::uint32_t((word >> 32) & 0xff);
    m.surfaceID = std::uint32_t(word & 0xffffffffu);
    m.width = m.height = m.bytesPerRow = 0;
    m.pixelFormat = kPixelFormatBGRA;
    m.timestampNs = 0;
    return m;
}

// Layout of a surface object: this header at offset 0, the pixels from
// kSurfacePixelOffset (a page boundary), rows of bytesPerRow bytes.
inline constexpr std::uint32_t kSurfaceMagic = 0x5a565346; // 'ZVSF'
inline constexpr std::size_t kSurfacePixelOffset = 4096;
inline constexpr std::uint32_t kMaxSurfaceSide = 16384;

struct SurfaceHeader {
    std::atomic<std::uint32_t> magic; // set last by the creator
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bytesPerRow; // width * 4 rounded up to 64
    std::uint32_t pixelFormat;
    std::uint32_t reserved;
    std::uint64_t allocSize; // bytes of pixels: bytesPerRow * height
    std::atomic<std::uint32_t> seq; // odd while the writer changes the pixels
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(SurfaceHeader) <= kSurfacePixelOffset);
static_assert(offsetof(SurfaceHeader, seq) == 32);

constexpr std::uint32_t surfaceBytesPerRow(std::uint32_t width) { return (width * 4 + 63) / 64 * 64; }

// A surface's geometry as its header gives it at one moment.
struct SurfaceGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t pixelFormat = 0;
    std::uint64_t allocSize = 0;

    bool operator==(const SurfaceGeometry&) const = default;
};

// Whether rows of that geometry lie inside an object of `objectSize` bytes:
// sides of at most kMaxSurfaceSide, rows of whole pixels at least the width
// long, and all of them within the declared size, which lies within the
// object. A side of 0 fits (there is nothing to read).
constexpr bool geometryFits(const SurfaceGeometry& g, std::uint64_t objectSize)
{
    const std::uint64_t rows = std::uint64_t(g.bytesPerRow) * g.height;
    return g.width <= kMaxSurfaceSide && g.height <= kMaxSurfaceSide && g.bytesPerRow % 4 == 0 &&
           std::uint64_t(g.bytesPerRow) >= std::uint64_t(g.width) * 4 && g.allocSize >= rows &&
           objectSize >= kSurfacePixelOffset && g.allocSize <= objectSize - kSurfacePixelOffset;
}

} // namespace surface
