#pragma once

/* Numbers of the update channel's JSON files. */

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

/* The floating-point number `value` (field `key`) truncated to the 64-bit integer it names, given as that integer's
 * bits so that a narrower type narrows it as it would the integer; out_of_range past 64 bits, where there is no such
 * integer. */
inline uint64_t TruncatedJsonFloat(const nlohmann::json &value, const char *key)
{
	const double d = value.get<double>();
	if (d >= 0 && d < 0x1p64)
		return (uint64_t)d;
	if (d < 0 && d >= -0x1p63)
		return (uint64_t)(int64_t)d;
	throw nlohmann::json::out_of_range::create(406, std::string("number out of range for key ") + key, &value);
}
