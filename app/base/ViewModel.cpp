#include "base/ViewModel.h"

#include "AppInfo.h"
#include "core/Log.h"
#include "data/NetworkError.h"
#include "kit/base/VersionInfo.h"

#include <QMetaObject>

#include <cstdio>

ViewModel::ViewModel() : typeName_(className(staticMetaObject))
{
    // The subclass is complete only after this constructor; its name is
    // taken once construction is over.
    QMetaObject::invokeMethod(this, [this] { captureTypeName(); }, Qt::QueuedConnection);

    serverError
        .subscribe([this](const rx::Error& e) {
            QString failure;
            if (auto api = apiError(e, &failure)) {
                parsedError.onNext(*api);
            } else if (!failure.isEmpty()) {
                Log::console(failure);
            }
        })
        .disposed(disposeBag);
    parsedError.subscribe([](const ApiError& e) { logError(e.description()); }).disposed(disposeBag);
}

ViewModel::~ViewModel()
{
    disposeBag.dispose();
    logDebug(qualifiedTypeName() + QStringLiteral(": Deinited"));
}

void ViewModel::captureTypeName() { typeName_ = className(this); }

QString ViewModel::qualifiedTypeName() const
{
    return QStringLiteral(ZT_APP_NAME) + QLatin1Char('.') + typeName_;
}

std::optional<ApiError> ViewModel::apiError(const rx::Error& error, QString* failure)
{
    const auto* network = NetworkError::from(error);
    if (!network || !network->response)
        return std::nullopt;
    auto body = ErrorResponse::fromReplyBody(network->response->data, failure);
    if (!body)
        return std::nullopt;
    return ApiError::serverError(std::move(*body));
}
