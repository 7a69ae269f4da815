#pragma once

#include "signalling/BaseRequest.h"

#include <QString>

// Reports the connection's and the application's versions.
class UploadVersionRequest : public BaseRequest {
public:
    UploadVersionRequest()
    {
        reqType = 0;
        reqSubType = 3;
        recvType = QStringLiteral("version_info");
    }

    QString xmppVersion;
    QString appVersion;
};
