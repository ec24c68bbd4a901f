// Locale files: build a lookup from the input, layer the same file over it, and look up fixed keys and the keys the
// first lines seem to define.

#include <cstring>
#include <vector>

#include "fuzz-support.h"
#include "util/text-lookup.h"

namespace {

// The text before the first '=' of each of the first lines: the keys a reader would expect the file to define.
std::vector<std::string> candidate_keys(const std::string &text)
{
	std::vector<std::string> keys{"", "Key", "Language"};
	size_t pos = 0;
	for (int line = 0; line < 8 && pos < text.size(); line++) {
		size_t end = text.find('\n', pos);
		if (end == std::string::npos)
			end = text.size();
		size_t eq = text.find('=', pos);
		if (eq != std::string::npos && eq < end)
			keys.push_back(text.substr(pos, eq - pos));
		pos = end + 1;
	}
	return keys;
}

void look_up(lookup_t *lookup, const std::vector<std::string> &keys)
{
	for (const std::string &key : keys) {
		const char *out = nullptr;
		if (text_lookup_getstr(lookup, key.c_str(), &out)) {
			if (!out)
				abort();
			(void)strlen(out);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	std::string path = fuzz::scratch().write("fuzz.ini", data, size);
	std::vector<std::string> keys = candidate_keys(text);

	lookup_t *lookup = text_lookup_create(path.c_str());
	if (!lookup)
		return 0;
	look_up(lookup, keys);
	if (text_lookup_add(lookup, path.c_str()))
		look_up(lookup, keys);
	text_lookup_destroy(lookup);
	return 0;
}
