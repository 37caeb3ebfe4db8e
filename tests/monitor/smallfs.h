#pragma once
// Moved to tests/support/smallfs.h; this file goes once the window's tests include that.
#include "tests/support/smallfs.h"
