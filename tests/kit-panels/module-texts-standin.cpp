/* The module handle and texts of the panel tests that run the panels without a loaded module. */

#include "engine-standin.hpp"

#include <zoz-module.h>

#include <map>
#include <string>

namespace {
std::map<std::string, std::string> texts;
} // namespace

void standin::SetText(const std::string &key, const std::string &text)
{
	texts[key] = text;
}

extern "C" {

zoz_module_t *zoz_current_module(void)
{
	return nullptr;
}

bool zoz_module_get_string(const char *key, const char **out)
{
	auto it = texts.find(key);
	if (it == texts.end())
		return false;
	*out = it->second.c_str();
	return true;
}

const char *zoz_module_text(const char *key)
{
	const char *out = key;
	zoz_module_get_string(key, &out);
	return out;
}
}
