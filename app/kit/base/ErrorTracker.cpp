#include "kit/base/ErrorTracker.h"

ErrorTracker::~ErrorTracker() { _subject.onCompleted(); }
