#include "signalling/SyncMutableDictionary.h"

#include <nlohmann/json.hpp>

namespace syncdetail {

QString describe(const QString& value) { return QStringLiteral("\"%1\"").arg(value); }

QString describe(const nlohmann::json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString describe(long long value) { return QString::number(value); }

QString describe(double value) { return QString::number(value); }

} // namespace syncdetail
