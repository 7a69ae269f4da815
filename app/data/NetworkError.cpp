#include "data/NetworkError.h"

rx::Error NetworkError::toError() const
{
    return rx::Error{QString::fromLatin1(domain), int(kind), message, *this};
}

const NetworkError* NetworkError::from(const rx::Error& error)
{
    return std::any_cast<NetworkError>(&error.detail);
}

QString NetworkError::messageKey(const rx::Error& error)
{
    const NetworkError* failure = from(error);
    if (failure && (failure->kind == Kind::statusCode || failure->kind == Kind::jsonMapping))
        return QStringLiteral("req_error");
    return QStringLiteral("network_exception");
}
