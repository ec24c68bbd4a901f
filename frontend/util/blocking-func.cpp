#include "util/blocking-func.hpp"

std::atomic<int> blocking_func_count{0};
