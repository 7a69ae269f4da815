#include "core/CheckType.h"

std::optional<CheckType> checkTypeFromRaw(int raw)
{
    if (raw != int(CheckType::phone) && raw != int(CheckType::email))
        return std::nullopt;
    return CheckType(raw);
}
