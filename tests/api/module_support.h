// The installed module's test helpers under their former name, for the host
// program's tests until they include tests/support/module.h themselves.
#pragma once

#include "tests/support/module.h"
#include "tests/support/process.h"

namespace zvtest = zv::test;
