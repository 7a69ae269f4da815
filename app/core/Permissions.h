#pragma once

#include <cstdint>

// Kinds of capture device a permission is asked for.
enum class MediaType { video, audio };

// The settings panes that grant a permission.
enum class PrivacyPane : std::uint8_t { microphone, camera, systemInformation, screenCapture, accessibility, notifications };

// The result of ordering two views for drawing.
enum class ComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };
