#include "settings/VoiceAudio.h"

MonitorEngine::~MonitorEngine() = default;
