/*
 * Keeps INI-style settings in memory and reads and writes them as text. A config holds two stores
 * of sections and keys, user and defaults: lookups try user first, while saving, listing and
 * removal touch the user store alone. Text enters through parse_ini or set_value, stays as
 * strings, and is converted by get_value on each read. The rwlock guards both stores; getters take
 * it shared, setters and removal exclusive. A save copies the text out under that lock and does
 * its file work under save_mutex.
 */
#include "config-file.h"
#include "base.h"
#include "bmem.h"
#include "platform.h"

#include <pthread.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

/* Items and sections live behind unique_ptr so the strings handed out keep
 * their address while the containers grow. */
struct config_item {
	std::string name;
	std::string value;
};

struct config_section {
	std::string name;
	std::vector<std::unique_ptr<config_item>> items;
	// Keys are views into config_item::name, so a name must not change while its entry is here.
	// items holds the order for saving, this map the fast lookup; both must list the same entries.
	std::unordered_map<std::string_view, config_item *> index;

	config_item *find(std::string_view key) const
	{
		auto it = index.find(key);
		return it == index.end() ? nullptr : it->second;
	}

	config_item *get_or_add(std::string_view key)
	{
		config_item *item = find(key);
		if (item)
			return item;
		auto owned = std::make_unique<config_item>();
		owned->name.assign(key);
		item = owned.get();
		items.push_back(std::move(owned));
		// The view is taken from the stored name, not from `key`, whose text may belong to the
		// caller and vanish after the call.
		index.emplace(std::string_view(item->name), item);
		return item;
	}

	bool remove(std::string_view key)
	{
		config_item *item = find(key);
		if (!item)
			return false;
		// The map entry goes first, since its key views the name that is freed with the item.
		index.erase(std::string_view(item->name));
		// Linear, since the map does not know positions; erasing from the vector keeps the
		// remaining keys in order for the next save.
		for (auto it = items.begin(); it != items.end(); ++it) {
			if (it->get() == item) {
				items.erase(it);
				break;
			}
		}
		return true;
	}
};

struct config_store {
	std::vector<std::unique_ptr<config_section>> sections;
	// Views config_section::name under the same rule as the item index. No section is erased from
	// a store, so section pointers and names last until the config is closed.
	std::unordered_map<std::string_view, config_section *> index;

	config_section *find(std::string_view name) const
	{
		auto it = index.find(name);
		return it == index.end() ? nullptr : it->second;
	}

	config_section *get_or_add(std::string_view name)
	{
		config_section *section = find(name);
		if (section)
			return section;
		auto owned = std::make_unique<config_section>();
		owned->name.assign(name);
		section = owned.get();
		sections.push_back(std::move(owned));
		index.emplace(std::string_view(section->name), section);
		return section;
	}

	config_item *find_item(const char *section, const char *key) const
	{
		config_section *s = find(section);
		return s ? s->find(key) : nullptr;
	}
};

} // namespace

struct config_data {
	std::string file;
	// False for a config made from a string or without a file name; save_file then refuses, as
	// there is nowhere to write.
	bool has_file = false;
	config_store user;
	config_store defaults;
	// Guards user and defaults. file and has_file are set before the config is handed out and not
	// changed later, so they are read without it.
	pthread_rwlock_t lock;
	/* Serialises whole saves so two threads never write the same temp file. */
	pthread_mutex_t save_mutex;

	config_data()
	{
		pthread_rwlock_init(&lock, nullptr);
		pthread_mutex_init(&save_mutex, nullptr);
	}
	~config_data()
	{
		pthread_rwlock_destroy(&lock);
		pthread_mutex_destroy(&save_mutex);
	}
};

namespace {

// Holds the shared lock for its scope, so early returns release it too. Copying is deleted because
// a copy would unlock a second time.
class read_guard {
	pthread_rwlock_t *lock;

public:
	explicit read_guard(config_t *config) : lock(&config->lock) { pthread_rwlock_rdlock(lock); }
	~read_guard() { pthread_rwlock_unlock(lock); }
	read_guard(const read_guard &) = delete;
	read_guard &operator=(const read_guard &) = delete;
};

class write_guard {
	pthread_rwlock_t *lock;

public:
	explicit write_guard(config_t *config) : lock(&config->lock) { pthread_rwlock_wrlock(lock); }
	~write_guard() { pthread_rwlock_unlock(lock); }
	write_guard(const write_guard &) = delete;
	write_guard &operator=(const write_guard &) = delete;
};

inline bool is_space(char c)
{
	return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
	while (!s.empty() && is_space(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && is_space(s.back()))
		s.remove_suffix(1);
	return s;
}

/* A line break inside a value would end the line on save and let the rest be
 * read back as another key or section, so it is stored as a space. */
std::string sanitize_value(const char *value)
{
	std::string out = value ? value : "";
	for (char &c : out) {
		if (c == '\n' || c == '\r')
			c = ' ';
	}
	return out;
}

// Merges INI text into `store`, line by line. `section` is the target of the key lines; while it
// is null, as before the first header, key lines are dropped.
void parse_ini(config_store &store, std::string_view text)
{
	config_section *section = nullptr;

	if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0)
		text.remove_prefix(3);

	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);

		std::string_view trimmed = trim(line);
		if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
			continue;

		if (trimmed.front() == '[') {
			size_t close = trimmed.find(']');
			if (close == std::string_view::npos) {
				// A header without ']' clears the target, so the keys below it are dropped instead
				// of landing in the section before.
				section = nullptr;
				continue;
			}
			// For "[video]" close is 6 and substr(1, 5) gives "video". Text after ']' is ignored,
			// and a name seen before reopens its section.
			std::string_view name = trim(trimmed.substr(1, close - 1));
			section = name.empty() ? nullptr : store.get_or_add(name);
			continue;
		}

		if (!section)
			continue;

		// The first '=' splits, on the untrimmed line, so "a = b=c " gives key "a" and value "b=c
		// " with its trailing space.
		size_t eq = line.find('=');
		if (eq == std::string_view::npos)
			continue;

		std::string_view key = trim(line.substr(0, eq));
		if (key.empty())
			continue;

		/* A stray carriage return would not survive the next save, so it reads
		 * as a space, like a line break stored through config_set_string. */
		std::string value(line.substr(eq + 1));
		for (char &c : value) {
			if (c == '\r')
				c = ' ';
		}
		size_t start = 0;
		while (start < value.size() && is_space(value[start]))
			start++;

		/* A repeated key keeps its first position and its last value. */
		section->get_or_add(key)->value.assign(value, start);
	}
}

std::string serialize(const config_store &store)
{
	std::string out;
	bool first = true;

	for (const auto &section : store.sections) {
		if (!first)
			out += '\n';
		first = false;

		out += '[';
		out += section->name;
		out += "]\n";
		for (const auto &item : section->items) {
			out += item->name;
			out += '=';
			out += item->value;
			out += '\n';
		}
	}
	return out;
}

bool read_file(const char *path, std::string &out, int &err)
{
	FILE *f = fopen(path, "rb");
	if (!f) {
		err = errno;
		return false;
	}

	char buf[16384];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);

	// fread returns 0 both at the end and on failure; ferror tells them apart, and a failure is
	// reported as EIO.
	bool ok = !ferror(f);
	err = ok ? 0 : EIO;
	fclose(f);
	return ok;
}

bool write_file_plain(const char *path, const std::string &data)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;

	const char *p = data.data();
	size_t left = data.size();
	while (left) {
		ssize_t w = write(fd, p, left);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			close(fd);
			return false;
		}
		p += w;
		left -= (size_t)w;
	}
	// close can report a delayed write error, so its result counts too.
	return close(fd) == 0;
}

// Returned by value, so the formatters need no shared buffer; the longest int64_t text has 20
// characters.
struct number_text_buf {
	char text[64];
};

number_text_buf format_int(int64_t value)
{
	number_text_buf buf;
	snprintf(buf.text, sizeof(buf.text), "%" PRId64, value);
	return buf;
}

number_text_buf format_uint(uint64_t value)
{
	number_text_buf buf;
	snprintf(buf.text, sizeof(buf.text), "%" PRIu64, value);
	return buf;
}

number_text_buf format_double(double value)
{
	number_text_buf buf;
	// to_chars writes the shortest text that reads back as the same double, 0.1 as "0.1", with no
	// locale and no terminator; the spared last byte leaves room for the one added below.
	auto res = std::to_chars(buf.text, buf.text + sizeof(buf.text) - 1, value);
	*res.ptr = 0;
	return buf;
}

/* Parsers take the leading number and ignore what follows it (trailing
 * spaces or units), like strtoll would, but never consult the locale. */
std::string_view number_text(const char *s)
{
	std::string_view v(s);
	while (!v.empty() && is_space(v.front()))
		v.remove_prefix(1);
	// from_chars does not accept a leading '+', so "+5" is passed on as "5".
	if (!v.empty() && v.front() == '+')
		v.remove_prefix(1);
	return v;
}

// "10px" gives 10 and "1.9" gives 1; text without a leading number, or with one out of range,
// gives 0.
int64_t parse_int(const char *s)
{
	std::string_view v = number_text(s);
	int64_t value = 0;
	auto res = std::from_chars(v.data(), v.data() + v.size(), value);
	return res.ec == std::errc() ? value : 0;
}

// from_chars takes no minus sign for an unsigned type, so "-1" gives 0, not a huge wrapped value.
uint64_t parse_uint(const char *s)
{
	std::string_view v = number_text(s);
	uint64_t value = 0;
	auto res = std::from_chars(v.data(), v.data() + v.size(), value);
	return res.ec == std::errc() ? value : 0;
}

double parse_double(const char *s)
{
	std::string_view v = number_text(s);
	double value = 0.0;
	auto res = std::from_chars(v.data(), v.data() + v.size(), value);
	return res.ec == std::errc() ? value : 0.0;
}

bool parse_bool(const char *s)
{
	if (strcasecmp(s, "true") == 0)
		return true;
	if (strcasecmp(s, "false") == 0)
		return false;
	// Other text counts as a number: "2" is true, while "yes" has no leading digits and is false.
	return parse_int(s) != 0;
}

/* noexcept: an allocation failure ends the process here instead of unwinding
 * through the C API, as bmalloc does. */
void set_value(config_t *config, bool is_default, const char *section, const char *name, const char *value) noexcept
{
	if (!config || !section || !name)
		return;

	// Copied before the store is touched, so `value` may point at the very string about to be
	// replaced, as when it came from config_get_string.
	std::string text = sanitize_value(value);
	write_guard guard(config);
	config_store &store = is_default ? config->defaults : config->user;
	store.get_or_add(section)->get_or_add(name)->value = std::move(text);
}

/* The string returned here is read under the lock; the converting getters
 * below parse it before the lock is released. */
const char *lookup(config_t *config, const char *section, const char *name)
{
	// A user entry wins even when its value is empty: config_get_int then yields 0, not the
	// default.
	config_item *item = config->user.find_item(section, name);
	if (!item)
		item = config->defaults.find_item(section, name);
	return item ? item->value.c_str() : nullptr;
}

// Common path of the typed getters: `parse` runs while the guard is held. NULL arguments and an
// unset key give T(), that is 0, false or a null pointer.
template <typename T, typename Parse>
T get_value(config_t *config, const char *section, const char *name, Parse parse) noexcept
{
	if (!config || !section || !name)
		return T();

	read_guard guard(config);
	const char *value = lookup(config, section, name);
	return value ? parse(value) : T();
}

config_t *create_config(const char *file, const char *text) noexcept
{
	config_t *config = new config_data;
	if (file) {
		config->file = file;
		config->has_file = true;
	}
	if (text)
		parse_ini(config->user, text);
	return config;
}

int open_file(config_t **config, const char *file, enum config_open_type open_type) noexcept
{
	std::string text;
	int err = 0;
	if (!read_file(file, text, err)) {
		if (err != ENOENT) {
			blog(LOG_WARNING, "config_open: could not read '%s': %s", file, strerror(err));
			return CONFIG_ERROR;
		}
		// With CONFIG_OPEN_ALWAYS a missing file leaves text empty and gives an empty config;
		// opening does not create the file.
		if (open_type != CONFIG_OPEN_ALWAYS)
			return CONFIG_FILENOTFOUND;
	}

	*config = create_config(file, text.c_str());
	return CONFIG_SUCCESS;
}

enum class save_mode { plain, safe };

int save_file(config_t *config, save_mode mode, const char *temp_ext, const char *backup_ext) noexcept
{
	if (!config || !config->has_file)
		return CONFIG_ERROR;

	std::string data;
	{
		// The text is built in memory under the shared lock, so slow file writes do not hold up
		// setters.
		read_guard guard(config);
		data = serialize(config->user);
	}

	pthread_mutex_lock(&config->save_mutex);
	bool ok = mode == save_mode::safe
			  ? os_safe_replace_file(config->file.c_str(), data.data(), data.size(), temp_ext, backup_ext)
			  : write_file_plain(config->file.c_str(), data);
	// Taken before the unlock and the log call, which might change errno.
	int err = errno;
	pthread_mutex_unlock(&config->save_mutex);

	if (!ok) {
		blog(LOG_WARNING, "config: could not save '%s': %s", config->file.c_str(), strerror(err));
		return CONFIG_ERROR;
	}
	return CONFIG_SUCCESS;
}

} // namespace

config_t *config_create(const char *file)
{
	return create_config(file, nullptr);
}

int config_open(config_t **config, const char *file, enum config_open_type open_type)
{
	if (!config)
		return CONFIG_ERROR;
	*config = nullptr;
	if (!file)
		return CONFIG_ERROR;
	return open_file(config, file, open_type);
}

int config_open_string(config_t **config, const char *str)
{
	if (!config)
		return CONFIG_ERROR;
	*config = nullptr;
	if (!str)
		return CONFIG_ERROR;
	*config = create_config(nullptr, str);
	return CONFIG_SUCCESS;
}

int config_save(config_t *config)
{
	return save_file(config, save_mode::plain, nullptr, nullptr);
}

int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext)
{
	// Without a temporary extension the file is written in place and `backup_ext` has no effect.
	if (!temp_ext || !*temp_ext)
		return config_save(config);

	return save_file(config, save_mode::safe, temp_ext, (backup_ext && *backup_ext) ? backup_ext : nullptr);
}

// No lock is taken: the caller must make sure that no other thread still uses the config. Strings
// obtained from it end here.
void config_close(config_t *config)
{
	delete config;
}

size_t config_num_sections(config_t *config)
{
	if (!config)
		return 0;
	read_guard guard(config);
	return config->user.sections.size();
}

const char *config_get_section(config_t *config, size_t idx)
{
	if (!config)
		return nullptr;
	read_guard guard(config);
	if (idx >= config->user.sections.size())
		return nullptr;
	return config->user.sections[idx]->name.c_str();
}

size_t config_num_keys(config_t *config, const char *section)
{
	if (!config || !section)
		return 0;
	read_guard guard(config);
	config_section *s = config->user.find(section);
	return s ? s->items.size() : 0;
}

// Indexes follow insertion order and move down when an earlier key is removed; the returned name
// lasts until its own key is removed or the config is closed.
const char *config_get_key(config_t *config, const char *section, size_t idx)
{
	if (!config || !section)
		return nullptr;
	read_guard guard(config);
	config_section *s = config->user.find(section);
	if (!s || idx >= s->items.size())
		return nullptr;
	return s->items[idx]->name.c_str();
}

void config_set_string(config_t *config, const char *section, const char *name, const char *value)
{
	set_value(config, false, section, name, value);
}

void config_set_int(config_t *config, const char *section, const char *name, int64_t value)
{
	// The temporary buffer lives to the end of this statement, and set_value copies its text
	// before that.
	set_value(config, false, section, name, format_int(value).text);
}

void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
	set_value(config, false, section, name, format_uint(value).text);
}

void config_set_bool(config_t *config, const char *section, const char *name, bool value)
{
	set_value(config, false, section, name, value ? "true" : "false");
}

void config_set_double(config_t *config, const char *section, const char *name, double value)
{
	set_value(config, false, section, name, format_double(value).text);
}

void config_set_default_string(config_t *config, const char *section, const char *name, const char *value)
{
	set_value(config, true, section, name, value);
}

void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value)
{
	set_value(config, true, section, name, format_int(value).text);
}

void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value)
{
	set_value(config, true, section, name, format_uint(value).text);
}

void config_set_default_bool(config_t *config, const char *section, const char *name, bool value)
{
	set_value(config, true, section, name, value ? "true" : "false");
}

void config_set_default_double(config_t *config, const char *section, const char *name, double value)
{
	set_value(config, true, section, name, format_double(value).text);
}

const char *config_get_string(config_t *config, const char *section, const char *name)
{
	// Points into the stored value: setting or removing this entry, or closing the config, ends
	// its use.
	return get_value<const char *>(config, section, name, [](const char *v) { return v; });
}

int64_t config_get_int(config_t *config, const char *section, const char *name)
{
	return get_value<int64_t>(config, section, name, parse_int);
}

uint64_t config_get_uint(config_t *config, const char *section, const char *name)
{
	return get_value<uint64_t>(config, section, name, parse_uint);
}

bool config_get_bool(config_t *config, const char *section, const char *name)
{
	return get_value<bool>(config, section, name, parse_bool);
}

double config_get_double(config_t *config, const char *section, const char *name)
{
	return get_value<double>(config, section, name, parse_double);
}

bool config_has_user_value(config_t *config, const char *section, const char *name)
{
	if (!config || !section || !name)
		return false;
	read_guard guard(config);
	return config->user.find_item(section, name) != nullptr;
}

bool config_has_default_value(config_t *config, const char *section, const char *name)
{
	if (!config || !section || !name)
		return false;
	read_guard guard(config);
	return config->defaults.find_item(section, name) != nullptr;
}

bool config_remove_value(config_t *config, const char *section, const char *name)
{
	if (!config || !section || !name)
		return false;
	write_guard guard(config);
	config_section *s = config->user.find(section);
	// A default for the key becomes visible again. The section stays, even when this was its last
	// key.
	return s ? s->remove(name) : false;
}
