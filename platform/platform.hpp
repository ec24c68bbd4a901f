#pragma once

/* Linux stand-ins for the operating-system services the studio asks for. */

#include "data-paths.hpp"
#include "desktop-features.hpp"
#include "dll-blocklist.hpp"
#include "process-priority.hpp"
#include "single-instance.hpp"
#include "system-info.hpp"
