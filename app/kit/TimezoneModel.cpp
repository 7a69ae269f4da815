#include "kit/TimezoneModel.h"

#include <utility>

TimezoneModel::TimezoneModel(std::optional<QString> label, std::optional<QString> identifier, float order)
    : timezoneString(std::move(label)), timezoneIdString(std::move(identifier)), order(order)
{
}
