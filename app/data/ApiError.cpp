#include "data/ApiError.h"

QString ApiError::description() const
{
    return QStringLiteral("serverError(response: %1)").arg(response.description());
}
