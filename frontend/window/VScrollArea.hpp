#pragma once

#include "components/VScrollArea.hpp"
