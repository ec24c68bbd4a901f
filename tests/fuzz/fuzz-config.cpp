// ini reader: parse from text and from a file, then save, re-read and save again. What was read must survive the
// save unchanged, and saving what was re-read must give the same bytes.

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "fuzz-support.h"
#include "util/config-file.h"

namespace {

using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// Copies the sections, keys and values into owned strings in index order, so a snapshot outlives
// its config and two snapshots compare with ==, order included.
std::vector<Section> contents(config_t *config)
{
	std::vector<Section> out;
	size_t sections = config_num_sections(config);
	for (size_t s = 0; s < sections; s++) {
		const char *section = config_get_section(config, s);
		if (!section)
			abort();
		Section sec{section, {}};
		size_t keys = config_num_keys(config, section);
		for (size_t k = 0; k < keys; k++) {
			const char *key = config_get_key(config, section, k);
			if (!key)
				abort();
			// A null value is recorded as an empty string, so the two count as equal in a
			// comparison.
			const char *value = config_get_string(config, section, key);
			sec.second.emplace_back(key, value ? value : "");
		}
		out.push_back(std::move(sec));
	}
	return out;
}

std::string read_file(const std::string &path)
{
	// Binary mode keeps line ends as stored, since the result is compared byte for byte.
	std::ifstream in(path, std::ios::binary);
	if (!in)
		abort();
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// Reads every value through each typed getter so their number parsing sees the input too.
void read_typed(config_t *config)
{
	// The loop runs over a copy, so the name pointers handed to the getters stay valid throughout.
	for (const Section &sec : contents(config)) {
		for (const auto &kv : sec.second) {
			const char *s = sec.first.c_str(), *k = kv.first.c_str();
			(void)config_get_int(config, s, k);
			(void)config_get_uint(config, s, k);
			(void)config_get_double(config, s, k);
			(void)config_get_bool(config, s, k);
			(void)config_has_user_value(config, s, k);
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

	config_t *from_string = nullptr;
	if (config_open_string(&from_string, text.c_str()) == CONFIG_SUCCESS)
		read_typed(from_string);
	// Reached whether or not the open succeeded, which is why the pointer starts out null.
	config_close(from_string);

	std::string path = fuzz::scratch().write("fuzz.ini", data, size);
	config_t *first = nullptr;
	// Input that does not open as ini is skipped. The second open aborts instead, because its file
	// was written by config_save.
	if (config_open(&first, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
		config_close(first);
		return 0;
	}
	// Taken while the config is open, for comparison after it is closed and its file overwritten.
	std::vector<Section> read = contents(first);
	if (config_save(first) != CONFIG_SUCCESS)
		abort();
	config_close(first);
	std::string saved = read_file(path);

	config_t *second = nullptr;
	if (config_open(&second, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
		abort();
	if (contents(second) != read)
		abort();
	if (config_save_safe(second, "tmp", nullptr) != CONFIG_SUCCESS)
		abort();
	config_close(second);
	// The baseline is the first save, not the input, whose layout the writer need not reproduce.
	if (read_file(path) != saved)
		abort();
	return 0;
}
