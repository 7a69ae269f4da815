# Every outside library the project uses, found once here.
find_package(PkgConfig REQUIRED)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus Multimedia Svg Test)
find_package(Qt6 COMPONENTS LinguistTools)
set(CMAKE_AUTOMOC ON)

find_package(nlohmann_json 3.11 REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(Qt6Keychain REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(STROPHE REQUIRED IMPORTED_TARGET libstrophe>=0.12)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
# OpenSSL, loaded by the media engine's DTLS and the XMPP library's TLS: only
# its exit clean-up is switched off (runtime/ProcessExit.h).
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET
  gstreamer-1.0>=1.22 gstreamer-sdp-1.0 gstreamer-webrtc-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh)
pkg_check_modules(XLIB REQUIRED IMPORTED_TARGET x11 xfixes xrandr)
find_library(PHONENUMBER_LIB phonenumber REQUIRED)
# Video pictures converted and scaled to their tiles (no CMake or pkg-config file).
find_library(YUV_LIB yuv REQUIRED)
find_path(YUV_INCLUDE_DIR libyuv.h REQUIRED)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark)
endif()
