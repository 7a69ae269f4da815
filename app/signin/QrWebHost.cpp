/*
 * Defines the web view host's destructor, defaulted outside the class.
 */
#include "signin/QrWebHost.h"

QrWebHost::~QrWebHost() = default;
