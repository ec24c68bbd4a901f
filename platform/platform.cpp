#include "platform.hpp"
