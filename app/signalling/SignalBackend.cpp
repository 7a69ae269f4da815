#include "signalling/SignalBackend.h"

SignalBackend::~SignalBackend() = default;
