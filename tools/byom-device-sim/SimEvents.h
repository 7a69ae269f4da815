#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

// One JSON object per line on standard output, flushed at once: what the
// simulated device heard and did, for the tests that read it.
void simEvent(const nlohmann::json& event);

// A plain line on standard output ("TCP_PORT=5000").
void simLine(const QString& line);
