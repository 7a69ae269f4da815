/*
 * The callback handed to init() is dropped without ever being called.
 */
#include "shell/StandIns.h"

void InertProjectionModule::init(std::function<void(const QString&)>) {}

void InertProjectionModule::uninit() {}
