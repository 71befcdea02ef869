// What every reader and builder source includes from outside the module, taken
// in before a source is wrapped in the generalcore namespace (see CMakeLists.txt):
// the headers' guards then keep the C++ library and the shared records out of it.
// A source that takes in a new system header needs it here too.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdk/abi.h"
#include "sdk/pixelcore.h"
#include "sdk/platform.h"
#include "sdk/records.h"
#include "sdk/status.h"
#include "sdk/vectorcore.h"
