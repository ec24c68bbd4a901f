#include "threading.h"
