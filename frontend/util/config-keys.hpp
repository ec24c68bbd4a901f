/* Typed keys of the studio's configuration files and their accessors.
 *
 * Each file has one table of its keys (basic-ini-keys.hpp, user-ini-keys.hpp, global-ini-keys.hpp,
 * tavix-ini-keys.hpp): section, key as stored, kind, default. A key is a constant named after its section and
 * key, so a mistyped name does not compile and a reader of the wrong kind does not either. The accessors call the
 * engine's config_* function of the same name and kind, so what is read and written is stored as before. */

#pragma once

#include <util/config-file.h>

#include <cstdint>

namespace cfg {

enum class Kind { String, Int, UInt, Bool, Double };

template <Kind K> struct ValueOf;
template <> struct ValueOf<Kind::String> {
	using type = const char *;
};
template <> struct ValueOf<Kind::Int> {
	using type = int64_t;
};
template <> struct ValueOf<Kind::UInt> {
	using type = uint64_t;
};
template <> struct ValueOf<Kind::Bool> {
	using type = bool;
};
template <> struct ValueOf<Kind::Double> {
	using type = double;
};

/* A key of a configuration file; `value` is its default where `hasDefault` says there is a constant one. */
template <Kind K> struct Key {
	const char *section;
	const char *name;
	bool hasDefault = false;
	typename ValueOf<K>::type value{};
};

using StringKey = Key<Kind::String>;
using IntKey = Key<Kind::Int>;
using UIntKey = Key<Kind::UInt>;
using BoolKey = Key<Kind::Bool>;
using DoubleKey = Key<Kind::Double>;

/* Integer keys are read and written signed or unsigned as the caller needs, as the files store both alike. */
template <Kind K> constexpr bool isInteger = K == Kind::Int || K == Kind::UInt;

inline const char *get_string(config_t *config, StringKey key)
{
	return config_get_string(config, key.section, key.name);
}

template <Kind K> inline int64_t get_int(config_t *config, Key<K> key)
{
	static_assert(isInteger<K>, "an integer reader of a key that is not an integer");
	return config_get_int(config, key.section, key.name);
}

template <Kind K> inline uint64_t get_uint(config_t *config, Key<K> key)
{
	static_assert(isInteger<K>, "an integer reader of a key that is not an integer");
	return config_get_uint(config, key.section, key.name);
}

inline bool get_bool(config_t *config, BoolKey key)
{
	return config_get_bool(config, key.section, key.name);
}

inline double get_double(config_t *config, DoubleKey key)
{
	return config_get_double(config, key.section, key.name);
}

inline void set_string(config_t *config, StringKey key, const char *value)
{
	config_set_string(config, key.section, key.name, value);
}

template <Kind K> inline void set_int(config_t *config, Key<K> key, int64_t value)
{
	static_assert(isInteger<K>, "an integer writer of a key that is not an integer");
	config_set_int(config, key.section, key.name, value);
}

template <Kind K> inline void set_uint(config_t *config, Key<K> key, uint64_t value)
{
	static_assert(isInteger<K>, "an integer writer of a key that is not an integer");
	config_set_uint(config, key.section, key.name, value);
}

inline void set_bool(config_t *config, BoolKey key, bool value)
{
	config_set_bool(config, key.section, key.name, value);
}

inline void set_double(config_t *config, DoubleKey key, double value)
{
	config_set_double(config, key.section, key.name, value);
}

template <Kind K> inline bool has_user_value(config_t *config, Key<K> key)
{
	return config_has_user_value(config, key.section, key.name);
}

template <Kind K> inline bool has_default_value(config_t *config, Key<K> key)
{
	return config_has_default_value(config, key.section, key.name);
}

template <Kind K> inline bool remove_value(config_t *config, Key<K> key)
{
	return config_remove_value(config, key.section, key.name);
}

/* Registration of a default, by the kind of the key (used by the tables' registering functions). */
inline void set_default(config_t *config, StringKey key, const char *value)
{
	config_set_default_string(config, key.section, key.name, value);
}
inline void set_default(config_t *config, IntKey key, int64_t value)
{
	config_set_default_int(config, key.section, key.name, value);
}
inline void set_default(config_t *config, UIntKey key, uint64_t value)
{
	config_set_default_uint(config, key.section, key.name, value);
}
inline void set_default(config_t *config, BoolKey key, bool value)
{
	config_set_default_bool(config, key.section, key.name, value);
}
inline void set_default(config_t *config, DoubleKey key, double value)
{
	config_set_default_double(config, key.section, key.name, value);
}

/* A default known at run time; a text that is not known (null) registers none. */
inline void set_run_default(config_t *config, StringKey key, const char *value)
{
	if (value)
		config_set_default_string(config, key.section, key.name, value);
}
template <Kind K, typename T> inline void set_run_default(config_t *config, Key<K> key, T value)
{
	set_default(config, key, value);
}

} // namespace cfg

/* The tables' entries:
 *   KEY(Section, Id, "Key", Kind)                      a key without a default
 *   DEF(Group, Section, Id, "Key", Kind, value)        a key with a constant default, registered with Group
 *   RUN(Group, Section, Id, "Key", Kind, field)        a key whose default is known only at run time (a screen
 *                                                      size, a folder, a text): the field of the file's Defaults
 * Id is the key as stored where that is a C++ name ("Pre22.1Settings" is Pre22_1Settings). */
#define TAVIX_CFG_DECLARE_KEY(Section, Id, Name, Kind)      \
	namespace Section {                                 \
	inline constexpr cfg::Kind##Key Id{#Section, Name}; \
	}
#define TAVIX_CFG_DECLARE_DEF(Group, Section, Id, Name, Kind, Value)     \
	namespace Section {                                              \
	inline constexpr cfg::Kind##Key Id{#Section, Name, true, Value}; \
	}
#define TAVIX_CFG_DECLARE_RUN(Group, Section, Id, Name, Kind, Field) TAVIX_CFG_DECLARE_KEY(Section, Id, Name, Kind)

#define TAVIX_CFG_IGNORE_KEY(Section, Id, Name, Kind)
#define TAVIX_CFG_REGISTER_DEF(Group_, Section, Id, Name, Kind, Value) \
	if (group == Group::Group_)                                    \
		cfg::set_default(config, Section::Id, Section::Id.value);
#define TAVIX_CFG_REGISTER_RUN(Group_, Section, Id, Name, Kind, Field) \
	if (group == Group::Group_)                                    \
		cfg::set_run_default(config, Section::Id, defaults.Field);
