/* The URL recorder of test-url-recorder.hpp: this file gives the header its meta-object code. */

#include "test-url-recorder.hpp"
