// The Linux implementation of the platform table.
#include "platform/platform.h"
