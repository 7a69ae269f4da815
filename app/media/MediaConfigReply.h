#pragma once

#include "media/AcvConference.h"
#include "media/AcvP2P.h"

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

// Fills the media-configuration records from the service's reply
// (data[0].content.video, then its "p2p" and "conference" parts), entry by
// entry; what the reply lacks keeps its value. Gives false when the reply has
// no such video object, in which case nothing changed.
//
// The records are changed in place: a caller that shares them with other
// threads applies the reply to copies and swaps them in under its own guard.
bool applyMediaConfigReply(const QByteArray& body, AcvP2P& p2p, AcvConference& conference);
bool applyMediaConfigReply(const nlohmann::json& reply, AcvP2P& p2p, AcvConference& conference);
