/*
 * Supplies callbacks that record what the engine asks of a source type, so that tests can check
 * calls, their order and their thread. Callbacks write either to the one shared journal or to the
 * Instance that input_create allocates, which tests reach through zoz_source_get_type_data.
 * make_input fills in a full set of callbacks and make_filter trims it down for filters.
 * SourceTest starts the engine, registers the types and zeroes the journal before each test, then
 * shuts the engine down. SignalCounter and filter_names show the same events from the outside.
 */
#pragma once

/* Small source types the source tests register, and a fixture that starts the engine with them. */

#include <gtest/gtest.h>

#include "zoz.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srctest {

/* What the test types saw; reset for every test. */
struct Journal {
	// Guards events alone; the counters are atomic and need no lock.
	std::mutex mutex;
	std::vector<std::string> events; /* "<callback>:<source name>" */
	std::atomic<int> updates{0};
	// Updates that arrived before input_create was finished. The engine is expected to hold these
	// back, so tests want 0.
	std::atomic<int> updates_during_create{0};
	// Counts filters as well as inputs, since both use input_destroy.
	std::atomic<int> destroys{0};

	void add(const std::string &event)
	{
		std::lock_guard<std::mutex> lock(mutex);
		events.push_back(event);
	}
	// Returns the events and empties the list under one lock, so an event added at the same moment
	// lands in this batch or the next but is never lost.
	std::vector<std::string> take()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<std::string> out;
		out.swap(events);
		return out;
	}
	// Matches the whole text and, unlike take, leaves the events in place, so a later take still
	// returns them.
	int count(const std::string &event)
	{
		std::lock_guard<std::mutex> lock(mutex);
		int n = 0;
		for (auto &e : events)
			n += e == event;
		return n;
	}
};

// The callbacks have no link to the running test, so they share this object. A static inside an
// inline function is a single object across all the test files.
inline Journal &journal()
{
	static Journal j;
	return j;
}

// Per-source state of the test types, inputs and filters alike. input_create allocates it,
// input_destroy frees it, and tests may read it only while the source is alive.
struct Instance {
	zoz_source_t *source = nullptr;
	// Lets input_update tell whether it was called from within input_create.
	bool create_returned = false;
	std::thread::id update_thread;
	// Value from the last update, as is mode. A change to the settings stays invisible here until
	// the next update.
	long long width = 0;
	std::string mode;
	// Borrowed: the test that sets it must keep the child alive and clear it before letting the
	// child go.
	zoz_source_t *child = nullptr; /* shown through enum_active_sources */
	std::string missing_file;
	int64_t media_time = 0;
	bool paused = false;
	int clicks = 0;
};

inline std::string name_of(Instance *inst)
{
	return zoz_source_get_name(inst->source);
}

inline const char *input_name(void *)
{
	return "Test input";
}

inline void *input_create(zoz_data_t *settings, zoz_source_t *source)
{
	auto *inst = new Instance;
	inst->source = source;
	/* Types commonly apply their settings through the engine from inside create. */
	zoz_data_t *extra = zoz_data_create();
	zoz_data_set_string(extra, "created_by", "create");
	// At this point the engine has not yet received the instance and create_returned is still
	// false, so an update run on the spot would be counted as one during create.
	zoz_source_update(source, extra);
	zoz_data_release(extra);
	(void)settings;
	// Set as the last step, so that the whole body above counts as being inside create.
	inst->create_returned = true;
	return inst;
}

inline void input_destroy(void *data)
{
	journal().destroys++;
	delete static_cast<Instance *>(data);
}

inline void input_update(void *data, zoz_data_t *settings)
{
	auto *inst = static_cast<Instance *>(data);
	journal().updates++;
	if (!inst->create_returned)
		journal().updates_during_create++;
	inst->update_thread = std::this_thread::get_id();
	inst->width = zoz_data_get_int(settings, "width");
	inst->mode = zoz_data_get_string(settings, "mode");
}

// A source created without settings therefore measures 16x9 and has the mode "plain".
inline void input_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_int(settings, "width", 16);
	zoz_data_set_default_int(settings, "height", 9);
	zoz_data_set_default_string(settings, "mode", "plain");
}

inline zoz_properties_t *input_properties(void *data)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_int(props, "width", "Width", 1, 4096, 1);
	// Without an instance the properties describe the type alone. Leaving out "mode" in that case
	// lets tests see which way the properties were requested.
	if (data)
		zoz_properties_add_text(props, "mode", "Mode", ZOZ_TEXT_DEFAULT);
	return props;
}

inline uint32_t input_width(void *data)
{
	return (uint32_t) static_cast<Instance *>(data)->width;
}

inline void input_show(void *data)
{
	journal().add("show:" + name_of(static_cast<Instance *>(data)));
}
inline void input_hide(void *data)
{
	journal().add("hide:" + name_of(static_cast<Instance *>(data)));
}
inline void input_activate(void *data)
{
	journal().add("activate:" + name_of(static_cast<Instance *>(data)));
}
inline void input_deactivate(void *data)
{
	journal().add("deactivate:" + name_of(static_cast<Instance *>(data)));
}

// Names the child so that the engine can pass showing and active states on to it. With no child
// set, nothing is reported.
inline void input_enum_active(void *data, zoz_source_enum_proc_t cb, void *param)
{
	auto *inst = static_cast<Instance *>(data);
	if (inst->child)
		cb(inst->source, inst->child, param);
}

inline void input_load(void *data, zoz_data_t *settings)
{
	auto *inst = static_cast<Instance *>(data);
	std::string entry = "load:" + name_of(inst);
	const char *peer = zoz_data_get_string(settings, "peer");
	// An unset "peer" reads as an empty string and adds nothing to the entry. Otherwise the suffix
	// records whether that source already existed at load time, giving for example "load:A+peer".
	if (*peer) {
		zoz_source_t *found = zoz_get_source_by_name(peer);
		entry += found ? "+peer" : "-peer";
		zoz_source_release(found);
	}
	journal().add(entry);
}

// Stores the new path through an ordinary update, which merges it and leaves the other settings
// alone. The first argument is the source that input_missing passed along.
inline void missing_cb(void *src, const char *new_path, void *)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "file", new_path);
	zoz_source_update(static_cast<zoz_source_t *>(src), settings);
	zoz_data_release(settings);
}

// Reports any path that is not empty, without looking at the disk. The returned list belongs to
// the caller.
inline zoz_missing_files_t *input_missing(void *data)
{
	auto *inst = static_cast<Instance *>(data);
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_data_t *settings = zoz_source_get_settings(inst->source);
	const char *file = zoz_data_get_string(settings, "file");
	if (*file)
		zoz_missing_files_add_file(files, zoz_missing_file_create(file, missing_cb, ZOZ_MISSING_FILE_SOURCE,
									  inst->source, nullptr));
	// The path text belongs to the settings, so they are released only after the file entry has
	// been made from it.
	zoz_data_release(settings);
	return files;
}

inline void media_play_pause(void *data, bool pause)
{
	static_cast<Instance *>(data)->paused = pause;
}
// Resets the time but leaves the paused flag as it was.
inline void media_restart(void *data)
{
	static_cast<Instance *>(data)->media_time = 0;
}
inline void media_stop(void *) {}
inline int64_t media_duration(void *)
{
	return 5000;
}
inline int64_t media_get_time(void *data)
{
	return static_cast<Instance *>(data)->media_time;
}
inline void media_set_time(void *data, int64_t ms)
{
	static_cast<Instance *>(data)->media_time = ms;
}
// Knows just two states, so a "none" seen in a test must come from the engine and not from this
// callback.
inline enum zoz_media_state media_state(void *data)
{
	return static_cast<Instance *>(data)->paused ? ZOZ_MEDIA_STATE_PAUSED : ZOZ_MEDIA_STATE_PLAYING;
}
inline void mouse_click(void *data, const struct zoz_mouse_event *, int32_t, bool, uint32_t count)
{
	static_cast<Instance *>(data)->clicks += (int)count;
}

inline const char *filter_name(void *)
{
	return "Test filter";
}

// Sets the media and mouse callbacks whatever the flags say. Tests depend on this: when a call has
// no effect on a type without the flag, the engine held it back, not a missing callback.
inline zoz_source_info make_input(const char *id, uint32_t flags)
{
	zoz_source_info info = {};
	info.id = id;
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = flags;
	info.icon_type = ZOZ_ICON_TYPE_CAMERA;
	info.get_name = input_name;
	info.create = input_create;
	info.destroy = input_destroy;
	info.update = input_update;
	info.get_defaults = input_defaults;
	info.get_properties = input_properties;
	info.get_width = input_width;
	// Reads the live settings on each call, whereas the width comes from the last update. Having
	// no captures, the lambda converts to a plain function pointer.
	info.get_height = [](void *data) -> uint32_t {
		zoz_data_t *s = zoz_source_get_settings(static_cast<Instance *>(data)->source);
		uint32_t h = (uint32_t)zoz_data_get_int(s, "height");
		zoz_data_release(s);
		return h;
	};
	info.show = input_show;
	info.hide = input_hide;
	info.activate = input_activate;
	info.deactivate = input_deactivate;
	info.enum_active_sources = input_enum_active;
	info.load = input_load;
	info.missing_files = input_missing;
	info.media_play_pause = media_play_pause;
	info.media_restart = media_restart;
	info.media_stop = media_stop;
	info.media_get_duration = media_duration;
	info.media_get_time = media_get_time;
	info.media_set_time = media_set_time;
	info.media_get_state = media_state;
	info.mouse_click = mouse_click;
	return info;
}

// Starts from an input and takes away the size and child callbacks. Create, destroy, update, show
// and missing-file callbacks remain, so filters appear in the journal and in missing-file lists
// just as inputs do.
inline zoz_source_info make_filter(const char *id, uint32_t flags)
{
	zoz_source_info info = make_input(id, flags);
	info.type = ZOZ_SOURCE_TYPE_FILTER;
	info.get_name = filter_name;
	info.get_width = nullptr;
	info.get_height = nullptr;
	info.enum_active_sources = nullptr;
	info.icon_type = ZOZ_ICON_TYPE_UNKNOWN;
	return info;
}

/* Registered ids. */
constexpr const char *INPUT = "srctest_input";
constexpr const char *MEDIA = "srctest_media";
constexpr const char *ASYNC = "srctest_async";
constexpr const char *SINGLE = "srctest_single"; /* DO_NOT_DUPLICATE */
constexpr const char *FILTER = "srctest_filter";
constexpr const char *ASYNC_FILTER = "srctest_async_filter";

inline void register_types()
{
	// Built once, but registered again in each test because the engine is started anew. The
	// registry test relies on this order, with INPUT before MEDIA and FILTER before ASYNC_FILTER.
	static const zoz_source_info infos[] = {
		make_input(INPUT, ZOZ_SOURCE_VIDEO),
		make_input(MEDIA, ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA | ZOZ_SOURCE_INTERACTION),
		make_input(ASYNC, ZOZ_SOURCE_ASYNC_VIDEO),
		make_input(SINGLE, ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_DO_NOT_DUPLICATE),
		make_filter(FILTER, ZOZ_SOURCE_VIDEO),
		make_filter(ASYNC_FILTER, ZOZ_SOURCE_ASYNC_VIDEO),
	};
	for (const auto &info : infos)
		zoz_register_source(&info);
}

struct SourceTest : ::testing::Test {
	void SetUp() override
	{
		ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-source-test", nullptr));
		register_types();
		// Cleared here and not in TearDown because shutdown can still destroy sources, such as one
		// left in an output channel, and those would be counted after the test has ended.
		journal().take();
		journal().updates = 0;
		journal().updates_during_create = 0;
		journal().destroys = 0;
	}
	void TearDown() override { zoz_shutdown(); }
};

/* Counts emissions of one signal; disconnects itself when it goes out of scope. */
struct SignalCounter {
	signal_handler_t *handler;
	const char *signal;
	std::atomic<int> count{0};
	// Has no guard, unlike count, so read it only when no other thread can be emitting.
	std::vector<std::string> names; /* "source" name at each emission */
	// Borrowed from the signal and not kept alive by this object.
	zoz_source_t *last_source = nullptr;

	zoz_source_t *owner = nullptr; /* keeps the handler's source alive while connected */

	// Used directly for the global handler, in which case there is no source to hold and owner
	// stays null. The object's address is registered, so it must stay where it is until destroyed.
	SignalCounter(signal_handler_t *h, const char *s) : handler(h), signal(s)
	{
		signal_handler_connect(handler, signal, on_signal, this);
	}
	SignalCounter(zoz_source_t *source, const char *s) : SignalCounter(zoz_source_get_signal_handler(source), s)
	{
		owner = zoz_source_get_ref(source);
	}
	~SignalCounter()
	{
		// Disconnects first, because the release may drop the last reference to the source and its
		// handler with it.
		signal_handler_disconnect(handler, signal, on_signal, this);
		zoz_source_release(owner);
	}

	static void on_signal(void *data, calldata_t *cd)
	{
		auto *self = static_cast<SignalCounter *>(data);
		self->count++;
		self->last_source = static_cast<zoz_source_t *>(calldata_ptr(cd, "source"));
		// A signal without a source adds an empty name, which keeps names in step with count.
		const char *name = self->last_source ? zoz_source_get_name(self->last_source) : nullptr;
		self->names.push_back(name ? name : "");
	}
};

/* Names of the filters of `source` in chain order. */
inline std::vector<std::string> filter_names(zoz_source_t *source)
{
	std::vector<std::string> names;
	zoz_source_enum_filters(
		source,
		[](zoz_source_t *, zoz_source_t *filter, void *param) {
			static_cast<std::vector<std::string> *>(param)->push_back(zoz_source_get_name(filter));
		},
		&names);
	return names;
}

} // namespace srctest
