#pragma once

#include "data/ErrorResponse.h"

#include <QString>

// A failed REST request whose reply carried a readable error body.
struct ApiError {
    enum class Kind { serverError };

    Kind kind = Kind::serverError;
    ErrorResponse response;

    static ApiError serverError(ErrorResponse response) { return ApiError{Kind::serverError, std::move(response)}; }

    // "serverError(response: ErrorResponse(...))".
    QString description() const;

    bool operator==(const ApiError&) const = default;
};
