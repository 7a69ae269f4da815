/*
 * Writes events and plain lines to standard output, flushing after each so that a reader on a pipe
 * sees it immediately.
 */
#include "byom-device-sim/SimEvents.h"

#include <nlohmann/json.hpp>

#include <cstdio>

void simEvent(const nlohmann::json& event)
{
    // Invalid UTF-8 is replaced instead of making dump() throw, as payloads may hold arbitrary
    // bytes.
    const std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void simLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
