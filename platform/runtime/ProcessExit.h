#pragma once

namespace rt {

// Called first thing in main, before any TLS use: the TLS library (OpenSSL)
// runs no clean-up of its own at exit. That clean-up frees the per-thread
// state of every thread, and a media streaming thread still ending at that
// moment frees its own again (a double free at exit).
void keepTlsStateAtExit();

} // namespace rt
