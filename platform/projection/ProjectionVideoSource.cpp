/*
 * Anchors the vtable of the abstract capture interface in one object file.
 */
#include "projection/ProjectionVideoSource.h"

ProjectionVideoSource::~ProjectionVideoSource() = default;
