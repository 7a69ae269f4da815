#include "data/NetworkError.h"

rx::Error NetworkError::toError() const
{
    return rx::Error{QString::fromLatin1(domain), int(kind), message, *this};
}

const NetworkError* NetworkError::from(const rx::Error& error)
{
    return std::any_cast<NetworkError>(&error.detail);
}
