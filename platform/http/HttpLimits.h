#pragma once

// The bounds of each kind of request the program makes, fitted to what its
// server has to send. Every exchange of the program takes its bounds here.

#include "http/HttpExchange.h"

namespace http_limits {

// The media server's WebRTC interface: a JSON object with one SDP answer,
// within the request's time-out.
HttpExchange::Limits mediaServer(int timeoutMs);
// The service's media configuration document.
HttpExchange::Limits mediaConfiguration(int timeoutMs);
// A picture shown in a view (avatars, covers); `silenceMs` 0: 15 s.
HttpExchange::Limits image(int silenceMs);
// The avatar taken over from a WeChat account.
HttpExchange::Limits avatar();
// The WeChat sign-in QR page.
HttpExchange::Limits qrPage();
// One upload of the event log's files, `uploadBytes` long: the log service
// answers with a short status.
HttpExchange::Limits logUpload(qint64 uploadBytes);

} // namespace http_limits
