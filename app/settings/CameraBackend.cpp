#include "settings/CameraBackend.h"
