// JSON loader: whatever parses must serialise, and its compact and pretty texts must parse back to an object that
// serialises to exactly the same compact text.

#include "fuzz-support.h"
#include "zoz-data.h"

namespace {

std::string reparsed_json(const char *text)
{
	zoz_data_t *again = zoz_data_create_from_json(text);
	if (!again)
		abort();
	const char *json = zoz_data_get_json(again);
	if (!json)
		abort();
	std::string out = json;
	zoz_data_release(again);
	return out;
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

	zoz_data_t *obj = zoz_data_create_from_json(text.c_str());
	if (!obj)
		return 0;

	const char *json = zoz_data_get_json(obj);
	if (!json)
		abort();
	std::string compact = json;
	const char *pretty_json = zoz_data_get_json_pretty(obj);
	if (!pretty_json)
		abort();
	std::string pretty = pretty_json;
	zoz_data_release(obj);

	if (reparsed_json(compact.c_str()) != compact)
		abort();
	if (reparsed_json(pretty.c_str()) != compact)
		abort();
	return 0;
}
