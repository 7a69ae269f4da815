#pragma once

#include <QString>

// The user's Documents folder, without a trailing slash; created when missing.
// Computed once, on first use, from any thread.
const QString& documentsPath();
