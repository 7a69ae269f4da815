#include "signalling/BaseRequest.h"

BaseRequest::BaseRequest() = default;

BaseRequest::BaseRequest(const QString& recvType) : recvType(recvType), serverType(1) {}

BaseRequest::~BaseRequest() = default;
