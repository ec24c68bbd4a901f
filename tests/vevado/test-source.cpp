/*
 * Covers the life of a source from type registration through creation, updates, saving, loading,
 * showing and output channels to its destruction. Tests work through the public calls and compare
 * the results with the journal, the Instance behind a source, and signals counted or handled by
 * the small callbacks defined between the tests. Destruction runs through a queue, so a test must
 * drop its references and then wait for the queue before it checks what is gone. References taken
 * by lookups and counters matter as much as those from create.
 */
#include "test-source-types.h"

#include <cstring>
#include <set>

using namespace srctest;

namespace {

// Copies the text, so the result outlives the data object, and turns a missing text into an empty
// string.
std::string json_of(zoz_data_t *data)
{
	const char *json = zoz_data_get_json(data);
	return json ? json : "";
}

// Takes the enumeration function itself as its argument. The callback returns true to go on to the
// next source, so the whole list is collected in the engine's order.
std::vector<std::string> enum_names(void (*enumerate)(bool (*)(void *, zoz_source_t *), void *))
{
	std::vector<std::string> names;
	enumerate(
		[](void *param, zoz_source_t *src) {
			static_cast<std::vector<std::string> *>(param)->push_back(zoz_source_get_name(src));
			return true;
		},
		&names);
	return names;
}

} // namespace

TEST_F(SourceTest, RegistryAnswersByIdAndRefusesBadTypes)
{
	// The duplicate differs in its flags, which is how the check below can tell which of the two
	// registrations the engine kept.
	zoz_source_info dup = make_input(INPUT, ZOZ_SOURCE_AUDIO);
	zoz_register_source(&dup); // taken id: the first registration stays
	EXPECT_EQ(zoz_get_source_output_flags(INPUT), (uint32_t)ZOZ_SOURCE_VIDEO);

	zoz_source_info no_create = make_input("srctest_nocreate", ZOZ_SOURCE_VIDEO);
	no_create.create = nullptr;
	zoz_register_source(&no_create);
	// With the id refused there is no type to ask, so the display name is null.
	EXPECT_EQ(zoz_source_get_display_name("srctest_nocreate"), nullptr);

	zoz_source_info v2 = make_input("srctest_ver", ZOZ_SOURCE_VIDEO);
	v2.version = 2;
	zoz_source_info v1 = make_input("srctest_ver", ZOZ_SOURCE_VIDEO);
	// The newer version is registered first, so that the "latest" query must go by version number
	// and not by the last registration. Version 2 gets the id "srctest_ver_v2", while the entry
	// whose version stays 0 keeps the plain id.
	zoz_register_source(&v2);
	zoz_register_source(&v1);
	EXPECT_STREQ(zoz_get_latest_input_type_id("srctest_ver"), "srctest_ver_v2");
	EXPECT_EQ(zoz_get_latest_input_type_id("srctest_none"), nullptr);

	std::vector<std::string> inputs, unversioned, filters;
	const char *id, *base;
	for (size_t i = 0; zoz_enum_input_types2(i, &id, &base); i++) {
		inputs.push_back(id);
		unversioned.push_back(base);
	}
	for (size_t i = 0; zoz_enum_filter_types(i, &id); i++)
		filters.push_back(id);
	// Gives the position, or the size of the list if the text is absent. The FILTER check below
	// uses that to show that filters are not listed among the inputs.
	auto at = [](const std::vector<std::string> &v, const std::string &s) {
		return std::find(v.begin(), v.end(), s) - v.begin();
	};
	// Registration order, versioned ids with their base ids.
	EXPECT_LT(at(inputs, INPUT), at(inputs, MEDIA));
	EXPECT_LT(at(inputs, "srctest_ver_v2"), at(inputs, "srctest_ver"));
	EXPECT_EQ(unversioned[at(inputs, "srctest_ver_v2")], "srctest_ver");
	EXPECT_EQ(at(inputs, FILTER), (long)inputs.size());
	EXPECT_LT(at(filters, FILTER), at(filters, ASYNC_FILTER));

	EXPECT_STREQ(zoz_source_get_display_name(INPUT), "Test input");
	EXPECT_TRUE(zoz_is_source_configurable(INPUT));
	EXPECT_FALSE(zoz_is_source_configurable("srctest_none"));
	EXPECT_EQ(zoz_source_get_icon_type(INPUT), ZOZ_ICON_TYPE_CAMERA);
	EXPECT_EQ(zoz_source_get_icon_type("srctest_none"), ZOZ_ICON_TYPE_UNKNOWN);

	EXPECT_EQ(zoz_get_source_properties("srctest_none"), nullptr);
	zoz_properties_t *props = zoz_get_source_properties(INPUT);
	ASSERT_NE(props, nullptr);
	EXPECT_NE(zoz_properties_get(props, "width"), nullptr);
	EXPECT_EQ(zoz_properties_get(props, "mode"), nullptr); // type alone: built with data NULL
	zoz_properties_destroy(props);
}

TEST_F(SourceTest, CreateNamesPlaceholdersAndLookups)
{
	struct Case {
		const char *id;
		const char *name;
		bool priv;
		const char *expected;
		bool invalid;
	};
	// The expected numbers depend on the rows before: the second "Cam" becomes "Cam 2" because the
	// first is still alive. The two ids that are not registered yield placeholders, which is why
	// they are marked invalid.
	const Case cases[] = {
		{INPUT, "Cam", false, "Cam", false},
		{INPUT, "Cam", false, "Cam 2", false},
		{MEDIA, "Cam", false, "Cam 3", false},
		{"vlc_source", "Cam", false, "Cam 4", true}, // placeholders take part in names
		{INPUT, "Cam", true, "Cam", false},          // private: no uniqueness
		{FILTER, "Cam", false, "Cam", false},        // filters: unique per parent only
		{"game_capture", "Game", true, "Game", true},
	};

	SignalCounter created(zoz_get_signal_handler(), "source_create");
	// Holds the references through the whole test, so the names stay taken while later rows are
	// created.
	std::vector<zoz_source_t *> sources;
	int expected_announcements = 0;
	for (const Case &c : cases) {
		zoz_source_t *src = c.priv ? zoz_source_create_private(c.id, c.name, nullptr)
					   : zoz_source_create(c.id, c.name, nullptr, nullptr);
		ASSERT_NE(src, nullptr) << c.id;
		EXPECT_STREQ(zoz_source_get_name(src), c.expected) << c.id;
		EXPECT_EQ(zoz_obj_invalid(src), c.invalid) << c.id;
		EXPECT_EQ(zoz_obj_is_private(src), c.priv) << c.id;
		EXPECT_STREQ(zoz_source_get_id(src), c.id);
		// Private sources are not announced. Five of the seven rows are public, and the filter is
		// one of them.
		expected_announcements += !c.priv;
		sources.push_back(src);
	}
	EXPECT_EQ(created.count, expected_announcements);
	// A null id yields no source at all, unlike an unknown id, which gets a placeholder.
	EXPECT_EQ(zoz_source_create(nullptr, "None", nullptr, nullptr), nullptr);

	// Lookups: by name only public non-filters; by uuid everything alive.
	zoz_source_t *by_name = zoz_get_source_by_name("Cam");
	// A private source and a filter are also called "Cam", so the lookup has to pass over both and
	// return the first public input.
	EXPECT_EQ(by_name, sources[0]);
	zoz_source_release(by_name);
	for (zoz_source_t *src : sources) {
		zoz_source_t *found = zoz_get_source_by_uuid(zoz_source_get_uuid(src));
		EXPECT_EQ(found, src);
		zoz_source_release(found);
	}
	// The only source of that name is private, so the name lookup must not find it although the
	// uuid lookup just did.
	EXPECT_EQ(zoz_get_source_by_name("Game"), nullptr);

	// Enumerations: inputs (not private, not filters), creation order.
	EXPECT_EQ(enum_names(zoz_enum_sources), (std::vector<std::string>{"Cam", "Cam 2", "Cam 3", "Cam 4"}));

	// Renaming to a taken public name is refused; a free one is announced.
	SignalCounter renamed(sources[1], "rename");
	SignalCounter renamed_global(zoz_get_signal_handler(), "source_rename");
	zoz_source_set_name(sources[1], "Cam 3");
	// "Cam 3" belongs to sources[2]. A rename onto a taken name leaves the old name standing,
	// whereas create would have added a number.
	EXPECT_STREQ(zoz_source_get_name(sources[1]), "Cam 2");
	EXPECT_EQ(renamed.count, 0);
	zoz_source_set_name(sources[1], "Camera");
	EXPECT_STREQ(zoz_source_get_name(sources[1]), "Camera");
	EXPECT_EQ(renamed.count, 1);
	EXPECT_EQ(renamed_global.count, 1);
	// The private source may take any name.
	zoz_source_set_name(sources[4], "Camera");
	// sources[1] has just become "Camera", so two sources now share the name, which is allowed
	// because this one is private.
	EXPECT_STREQ(zoz_source_get_name(sources[4]), "Camera");

	// A removed source gives its name back.
	zoz_source_remove(sources[0]);
	// sources[0] is still referenced by the list at this point. Its removal, not its destruction,
	// is what frees the name.
	zoz_source_t *again = zoz_source_create(INPUT, "Cam", nullptr, nullptr);
	EXPECT_STREQ(zoz_source_get_name(again), "Cam");
	zoz_source_release(again);

	for (zoz_source_t *src : sources)
		zoz_source_release(src);
}

// input_create calls zoz_source_update on its own source. The test follows that request until it
// has run, then goes through later updates and a settings reset on the same source.
TEST_F(SourceTest, UpdateInsideCreateRunsOnceAfterCreate)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_int(settings, "width", 640);
	zoz_source_t *src = zoz_source_create(INPUT, "Deferred", settings, nullptr);
	zoz_data_release(settings);

	// The update the type asked for inside create ran exactly once, after create returned, before
	// zoz_source_create returned, with defaults, given settings and the type's own merge.
	EXPECT_EQ(journal().updates, 1);
	EXPECT_EQ(journal().updates_during_create, 0);
	auto *inst = static_cast<Instance *>(zoz_source_get_type_data(src));
	// 640 was given by the caller and replaces the default of 16, while the mode was not given and
	// falls back to "plain".
	EXPECT_EQ(inst->width, 640);
	EXPECT_EQ(inst->mode, "plain");
	EXPECT_EQ(zoz_source_get_width(src), 640u);
	EXPECT_EQ(zoz_source_get_height(src), 9u);

	// A reference to the source's own settings object, not a copy. It is held past the reset below
	// so that the test can see the old values disappear from that same object.
	zoz_data_t *live = zoz_source_get_settings(src);
	EXPECT_STREQ(zoz_data_get_string(live, "created_by"), "create");

	// Later updates run synchronously on the calling thread; writes to the live object apply on update.
	zoz_data_set_string(live, "mode", "live");
	// Passing no new data makes the type read the settings as they stand, including the mode
	// written just above.
	std::thread worker([src] { zoz_source_update(src, nullptr); });
	// Must be read before the join: a joined thread reports an empty id.
	const std::thread::id worker_id = worker.get_id();
	worker.join();
	EXPECT_EQ(inst->update_thread, worker_id);
	EXPECT_EQ(inst->mode, "live");

	// reset_settings drops user values the new data lacks.
	zoz_data_t *fresh = zoz_data_create();
	zoz_data_set_int(fresh, "width", 32);
	zoz_source_reset_settings(src, fresh);
	zoz_data_release(fresh);
	// The new data has no mode, so "live" is dropped and the default shows again.
	EXPECT_EQ(inst->mode, "plain");
	EXPECT_EQ(inst->width, 32);
	EXPECT_FALSE(zoz_data_has_user_value(live, "created_by"));
	zoz_data_release(live);

	zoz_properties_t *props = zoz_source_properties(src);
	ASSERT_NE(props, nullptr);
	// Requested through a live source, so the type receives its instance and adds "mode", which it
	// leaves out for the type alone.
	EXPECT_NE(zoz_properties_get(props, "mode"), nullptr);
	zoz_properties_destroy(props);

	zoz_source_release(src);
}

namespace {

// Filled in by the signal handler and the thread it starts. The handler joins that thread before
// returning, so the fields need no lock.
struct CreateProbe {
	bool found_by_name = false;
	bool found_in_enum = false;
	bool returned = false;
	std::string name;
};

void on_create_from_other_thread(void *data, calldata_t *cd)
{
	auto *probe = static_cast<CreateProbe *>(data);
	auto *source = static_cast<zoz_source_t *>(calldata_ptr(cd, "source"));
	probe->name = zoz_source_get_name(source);

	// Answered "blocking-queued": another thread works with the source list while this one waits.
	std::thread ui([probe] {
		// If zoz_source_create still held the source list's lock while emitting, this lookup would
		// block, the join below would never return, and the test would hang.
		zoz_source_t *found = zoz_get_source_by_name(probe->name.c_str());
		probe->found_by_name = found != nullptr;
		zoz_source_release(found);
		zoz_enum_sources(
			[](void *param, zoz_source_t *src) {
				auto *p = static_cast<CreateProbe *>(param);
				if (p->name == zoz_source_get_name(src))
					p->found_in_enum = true;
				return true;
			},
			probe);
		// Creation from the second thread has to work too. The source is private, so it is not
		// announced and does not call this handler again.
		zoz_source_t *dup = zoz_source_create_private(INPUT, "from-ui", nullptr);
		zoz_source_release(dup);
	});
	ui.join();
	probe->returned = true;
}

} // namespace

TEST_F(SourceTest, SourceCreateIsAnnouncedCompleteAndWithoutLocks)
{
	CreateProbe probe;
	signal_handler_t *global = zoz_get_signal_handler();
	// Connected by hand and not through a SignalCounter, because the handler has to do work while
	// the signal is being emitted.
	signal_handler_connect(global, "source_create", on_create_from_other_thread, &probe);
	zoz_source_t *src = zoz_source_create(INPUT, "Announced", nullptr, nullptr);
	// The handler writes to a local variable, so it must be disconnected before that goes out of
	// scope.
	signal_handler_disconnect(global, "source_create", on_create_from_other_thread, &probe);

	EXPECT_TRUE(probe.returned);
	EXPECT_EQ(probe.name, "Announced");
	EXPECT_TRUE(probe.found_by_name);
	EXPECT_TRUE(probe.found_in_enum);
	zoz_source_release(src);
}

namespace {

// What a handler sees while the source is being destroyed. Both flags start as true, the failing
// value, so a handler that never runs can't pass the test.
struct DestroyWatch {
	zoz_weak_source_t *weak = nullptr;
	std::string uuid;
	int calls = 0;
	bool upgraded = true;
	bool found_by_uuid = true;
};

void on_destroy(void *data, calldata_t *)
{
	auto *w = static_cast<DestroyWatch *>(data);
	w->calls++;
	// By the time "destroy" is emitted the last reference is gone. Turning the weak reference into
	// a strong one must fail here, or a dying source could be brought back.
	zoz_source_t *strong = zoz_weak_source_get_source(w->weak);
	w->upgraded = strong != nullptr;
	zoz_source_release(strong);
	zoz_source_t *by_uuid = zoz_get_source_by_uuid(w->uuid.c_str());
	w->found_by_uuid = by_uuid != nullptr;
	zoz_source_release(by_uuid);
}

} // namespace

TEST_F(SourceTest, RemoveIsIdempotentAndDestroyComesLast)
{
	zoz_source_t *src = zoz_source_create(INPUT, "Doomed", nullptr, nullptr);
	SignalCounter removed_global(zoz_get_signal_handler(), "source_remove");
	SignalCounter destroyed_global(zoz_get_signal_handler(), "source_destroy");
	{
		// This counter holds a reference to the source, so it gets its own block. The global
		// counters hold none and can stay until the end.
		SignalCounter removed(src, "remove");
		EXPECT_FALSE(zoz_source_removed(src));
		zoz_source_remove(src);
		zoz_source_remove(src);
		EXPECT_TRUE(zoz_source_removed(src));
		// The second call finds the source already removed and must not signal again.
		EXPECT_EQ(removed.count, 1);
		EXPECT_EQ(removed_global.count, 1);
	}

	// Removed but alive: still enumerated (callers test removed), no longer found by name.
	EXPECT_EQ(enum_names(zoz_enum_sources), std::vector<std::string>{"Doomed"});
	EXPECT_EQ(zoz_get_source_by_name("Doomed"), nullptr);

	DestroyWatch watch;
	// The weak reference and the copied uuid give the handler ways to look the source up without
	// keeping it alive.
	watch.weak = zoz_source_get_weak_source(src);
	watch.uuid = zoz_source_get_uuid(src);
	// Connected directly because a SignalCounter would own a reference, and the source could then
	// never be destroyed while the counter was listening.
	signal_handler_connect(zoz_source_get_signal_handler(src), "destroy", on_destroy, &watch);
	zoz_source_release(src);
	zoz_wait_for_destroy_queue();

	EXPECT_EQ(watch.calls, 1);
	EXPECT_FALSE(watch.upgraded);
	EXPECT_FALSE(watch.found_by_uuid);
	EXPECT_EQ(destroyed_global.count, 1);
	EXPECT_EQ(journal().destroys, 1);
	EXPECT_TRUE(enum_names(zoz_enum_sources).empty());
	zoz_weak_source_release(watch.weak);
}

TEST_F(SourceTest, WeakObjectsFollowTheSource)
{
	zoz_source_t *src = zoz_source_create(INPUT, "Weakly", nullptr, nullptr);
	// The generic object calls take a different pointer type for the same address, which the
	// pointer comparison below confirms.
	zoz_weak_object_t *weak = zoz_object_get_weak_object(reinterpret_cast<zoz_object_t *>(src));
	ASSERT_NE(weak, nullptr);
	EXPECT_EQ(zoz_obj_get_type(src), ZOZ_OBJ_TYPE_SOURCE);
	EXPECT_STREQ(zoz_obj_get_id(src), INPUT);

	zoz_object_t *obj = zoz_weak_object_get_object(weak);
	EXPECT_EQ(static_cast<void *>(obj), static_cast<void *>(src));
	EXPECT_TRUE(zoz_weak_object_references_object(weak, obj));
	// The upgrade returned a strong reference. Unless it is released, the source survives the wait
	// below and the final null check fails.
	zoz_object_release(obj);

	zoz_source_release(src);
	zoz_wait_for_destroy_queue();
	EXPECT_EQ(zoz_weak_object_get_object(weak), nullptr);
	zoz_weak_object_release(weak);
}

// Gives a source values that differ from the defaults, saves it, destroys it and loads it back,
// then compares the saved texts. The second half does the same with a type the engine doesn't
// know.
TEST_F(SourceTest, SaveLoadRoundTripKeepsTextAndPlaceholders)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_int(settings, "width", 320);
	zoz_data_set_string(settings, "mode", "fancy");
	zoz_source_t *src = zoz_source_create(INPUT, "Saved", settings, nullptr);
	zoz_data_release(settings);
	zoz_source_set_enabled(src, false);
	zoz_source_set_deinterlace_mode(src, ZOZ_DEINTERLACE_MODE_YADIF);
	zoz_source_set_deinterlace_field_order(src, ZOZ_DEINTERLACE_FIELD_ORDER_BOTTOM);
	zoz_data_t *priv = zoz_source_get_private_settings(src);
	zoz_data_set_bool(priv, "mixer_hidden", true);
	zoz_data_release(priv);
	zoz_source_t *filter = zoz_source_create(FILTER, "Sharpen", nullptr, nullptr);
	zoz_source_filter_add(src, filter);
	zoz_source_release(filter);

	zoz_data_t *saved = zoz_save_source(src);
	// Captured as text now, because foreign members are added to the same object before it is
	// loaded.
	const std::string first = json_of(saved);
	const std::string uuid = zoz_source_get_uuid(src);
	EXPECT_STREQ(zoz_data_get_string(saved, "id"), INPUT);
	EXPECT_STREQ(zoz_data_get_string(saved, "versioned_id"), INPUT);
	// The height was never set, so it exists only as the default of 9.
	EXPECT_EQ(first.find("\"height\""), std::string::npos); // defaults are not saved

	zoz_source_remove(src);
	zoz_source_release(src);
	// The old source has to be gone before the load, or its uuid would still be in use when the
	// saved one is restored.
	zoz_wait_for_destroy_queue();

	// Foreign members written by importers are ignored.
	zoz_data_set_int(saved, "sl_id", 7);
	zoz_data_set_bool(saved, "preexist", true);
	zoz_source_t *loaded = zoz_load_source(saved);
	zoz_data_release(saved);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(zoz_source_filter_count(loaded), 0u); // filters come with the second phase
	// The second phase creates the filters, so the chain is empty before it and complete after it.
	zoz_source_load2(loaded);
	EXPECT_EQ(filter_names(loaded), std::vector<std::string>{"Sharpen"});

	EXPECT_STREQ(zoz_source_get_uuid(loaded), uuid.c_str());
	EXPECT_FALSE(zoz_source_enabled(loaded));
	EXPECT_EQ(zoz_source_get_deinterlace_mode(loaded), ZOZ_DEINTERLACE_MODE_YADIF);
	EXPECT_EQ(static_cast<Instance *>(zoz_source_get_type_data(loaded))->width, 320);
	zoz_data_t *again = zoz_save_source(loaded);
	// Comparing the full text covers what is not checked singly, such as the private settings and
	// the field order, and shows that the two foreign members did not come back.
	EXPECT_EQ(json_of(again), first);
	zoz_data_release(again);
	zoz_source_release(loaded);

	// An unknown type loads as a placeholder whose data is saved back unchanged.
	const char *foreign =
		R"({"id":"vlc_source","versioned_id":"vlc_source","name":"Playlist",)"
		R"("uuid":"0b7a2b8e-4f0c-4d43-9f5e-2a9c1c1b0a11",)"
		R"("settings":{"playlist":[{"value":"/a.mp4"},{"value":"/b.mp4"}],"loop":true,"speed":1.5},)"
		R"("hotkeys":{"libvlc_play":[{"key":"ZOZ_KEY_P"}]},"src_id":3,)"
		R"("filters":[{"id":"foreign_filter","name":"Foreign","settings":{"strength":0.25}}]})";
	// The original data stays at hand so that parts of the saved result can be compared with it.
	zoz_data_t *foreign_data = zoz_data_create_from_json(foreign);
	zoz_source_t *placeholder = zoz_load_source(foreign_data);
	ASSERT_NE(placeholder, nullptr);
	EXPECT_TRUE(zoz_obj_invalid(placeholder));
	EXPECT_STREQ(zoz_source_get_uuid(placeholder), "0b7a2b8e-4f0c-4d43-9f5e-2a9c1c1b0a11");
	zoz_source_load2(placeholder);
	zoz_source_t *foreign_filter = zoz_source_get_filter_by_name(placeholder, "Foreign");
	ASSERT_NE(foreign_filter, nullptr); // unknown filter types stay on the chain
	EXPECT_TRUE(zoz_obj_invalid(foreign_filter));
	EXPECT_EQ(zoz_source_get_type(foreign_filter), ZOZ_SOURCE_TYPE_FILTER);
	zoz_source_release(foreign_filter);
	zoz_data_t *resaved = zoz_save_source(placeholder);
	zoz_data_t *settings_in = zoz_data_get_obj(foreign_data, "settings");
	zoz_data_t *settings_out = zoz_data_get_obj(resaved, "settings");
	zoz_data_t *hotkeys_in = zoz_data_get_obj(foreign_data, "hotkeys");
	zoz_data_t *hotkeys_out = zoz_data_get_obj(resaved, "hotkeys");
	// Compared part by part and not as a whole, because the saved object does not carry over
	// everything, as the "src_id" check below shows.
	EXPECT_EQ(json_of(settings_out), json_of(settings_in));
	ASSERT_NE(hotkeys_out, nullptr);
	EXPECT_EQ(json_of(hotkeys_out), json_of(hotkeys_in));
	EXPECT_STREQ(zoz_data_get_string(resaved, "id"), "vlc_source");
	zoz_data_array_t *filters_out = zoz_data_get_array(resaved, "filters");
	zoz_data_t *filter_out = zoz_data_array_item(filters_out, 0);
	zoz_data_t *filter_settings = zoz_data_get_obj(filter_out, "settings");
	EXPECT_STREQ(zoz_data_get_string(filter_out, "id"), "foreign_filter");
	EXPECT_EQ(json_of(filter_settings), "{\"strength\":0.25}");
	zoz_data_release(filter_settings);
	zoz_data_release(filter_out);
	zoz_data_array_release(filters_out);
	// Settings and hotkeys survive untouched, but an unrecognised member at the top level is
	// dropped even for a placeholder.
	EXPECT_FALSE(zoz_data_has_user_value(resaved, "src_id"));
	for (zoz_data_t *d : {settings_in, settings_out, hotkeys_in, hotkeys_out, resaved, foreign_data})
		zoz_data_release(d);
	zoz_source_release(placeholder);
}

TEST_F(SourceTest, LoadSourcesCreatesAllBeforeSecondPhase)
{
	const char *json = R"({"sources":[)"
			   R"({"id":"srctest_input","name":"A","settings":{"peer":"C"}},)"
			   R"({"name":"No id"},)"
			   R"({"id":"srctest_input","name":"C","settings":{"peer":"A"}}]})";
	// A names C as its peer although C comes later in the list, and C names A. Both can find each
	// other only if all sources exist before the first load callback runs. The entry without an id
	// should produce nothing.
	zoz_data_t *collection = zoz_data_create_from_json(json);
	zoz_data_array_t *array = zoz_data_get_array(collection, "sources");

	// The callback is where the front end takes its references (scenes, lists); keep them here.
	std::vector<zoz_source_t *> kept;
	// Takes a reference for each source, since the loader drops its own. Without captures the
	// lambda can be passed as a plain callback, with the list handed over through param.
	auto keep = [](void *param, zoz_source_t *src) {
		journal().add(std::string("cb:") + zoz_source_get_name(src));
		static_cast<std::vector<zoz_source_t *> *>(param)->push_back(zoz_source_get_ref(src));
	};
	zoz_load_sources(array, keep, &kept);
	// Both loads come before the first callback, so the receiver sees only sources that are fully
	// loaded.
	EXPECT_EQ(journal().take(), (std::vector<std::string>{"load:A+peer", "load:C+peer", "cb:A", "cb:C"}));
	EXPECT_EQ(enum_names(zoz_enum_sources), (std::vector<std::string>{"A", "C"}));

	// A second load of the same names renames the newcomers instead of clashing.
	zoz_load_sources(array, keep, &kept);
	EXPECT_EQ(enum_names(zoz_enum_sources), (std::vector<std::string>{"A", "C", "A 2", "C 2"}));
	for (zoz_source_t *src : kept)
		zoz_source_release(src);
	zoz_wait_for_destroy_queue();
	// Two loads of two sources each. The nameable entry without an id never became a source.
	EXPECT_EQ(journal().destroys, 4);

	// Sources nobody took are not kept alive by the loader.
	zoz_load_sources(array, nullptr, nullptr);
	zoz_wait_for_destroy_queue();
	EXPECT_TRUE(enum_names(zoz_enum_sources).empty());
	// The third load had no callback to take references, so its two sources went at once: 4 + 2.
	EXPECT_EQ(journal().destroys, 6);
	zoz_data_array_release(array);
	zoz_data_release(collection);
}

TEST_F(SourceTest, ShowAndActiveCallbacksOnlyOnTransitions)
{
	zoz_source_t *parent = zoz_source_create(INPUT, "Parent", nullptr, nullptr);
	zoz_source_t *child = zoz_source_create(INPUT, "Child", nullptr, nullptr);
	zoz_source_t *filter = zoz_source_create(FILTER, "Tint", nullptr, nullptr);
	zoz_source_filter_add(child, filter);
	// Makes the parent report the child through input_enum_active, which is the path by which the
	// engine passes its states down.
	static_cast<Instance *>(zoz_source_get_type_data(parent))->child = child;
	SignalCounter shown(parent, "show");
	SignalCounter activated_global(zoz_get_signal_handler(), "source_activate");

	zoz_source_inc_showing(parent);
	zoz_source_inc_showing(parent);
	zoz_source_dec_showing(parent);
	// Two increments and one decrement leave the count at 1, so there was one change from hidden
	// to shown. The events go from the parent to the child and then to the child's filter.
	EXPECT_EQ(journal().take(), (std::vector<std::string>{"show:Parent", "show:Child", "show:Tint"}));
	EXPECT_EQ(shown.count, 1);
	EXPECT_TRUE(zoz_source_showing(child));

	zoz_source_dec_showing(parent);
	EXPECT_EQ(journal().take(), (std::vector<std::string>{"hide:Parent", "hide:Child", "hide:Tint"}));
	EXPECT_FALSE(zoz_source_showing(parent));
	EXPECT_FALSE(zoz_source_showing(filter));

	// An extra decrement is refused instead of wrapping the count.
	zoz_source_dec_showing(parent);
	EXPECT_TRUE(journal().take().empty());
	zoz_source_inc_showing(parent);
	// If the extra decrement had taken the count to -1, this increment would only have reached 0
	// and no show event would have come.
	EXPECT_EQ(journal().count("show:Parent"), 1);
	zoz_source_dec_showing(parent);
	journal().take();

	// A source shown through two parents stays active until both let go.
	zoz_source_inc_active(parent);
	zoz_source_inc_active(child);
	// The child is now held twice, once through the parent and once directly, yet it is activated
	// once.
	EXPECT_EQ(journal().take(), (std::vector<std::string>{"activate:Parent", "activate:Child", "activate:Tint"}));
	zoz_source_dec_active(parent);
	// Letting go of the parent takes the child from 2 to 1, so neither the child nor its filter is
	// deactivated yet.
	EXPECT_EQ(journal().take(), std::vector<std::string>{"deactivate:Parent"});
	EXPECT_TRUE(zoz_source_active(child));
	zoz_source_dec_active(child);
	EXPECT_EQ(journal().take(), (std::vector<std::string>{"deactivate:Child", "deactivate:Tint"}));
	// One each for the parent, the child and the filter.
	EXPECT_EQ(activated_global.count, 3);

	// A filter added to a showing source shows at once and hides when taken off.
	zoz_source_t *late = zoz_source_create(FILTER, "Late", nullptr, nullptr);
	zoz_source_inc_showing(child);
	journal().take();
	zoz_source_filter_add(child, late);
	EXPECT_TRUE(zoz_source_showing(late));
	zoz_source_filter_remove(child, late);
	EXPECT_FALSE(zoz_source_showing(late));
	zoz_source_dec_showing(child);

	// The child is a borrowed pointer, so the parent must stop reporting it before the child is
	// released.
	static_cast<Instance *>(zoz_source_get_type_data(parent))->child = nullptr;
	for (zoz_source_t *s : {parent, child, filter, late})
		zoz_source_release(s);
}

namespace {

// One recorded channel change. The source is borrowed and is meant for comparing addresses, since
// it may be destroyed later.
struct ChannelEvent {
	long long channel;
	zoz_source_t *source;
};

void on_channel_change(void *data, calldata_t *cd)
{
	static_cast<std::vector<ChannelEvent> *>(data)->push_back(
		{calldata_int(cd, "channel"), static_cast<zoz_source_t *>(calldata_ptr(cd, "source"))});
}

} // namespace

TEST_F(SourceTest, OutputChannelsHoldActivateAndAnnounce)
{
	std::vector<ChannelEvent> events;
	signal_handler_connect(zoz_get_signal_handler(), "channel_change", on_channel_change, &events);

	zoz_source_t *program = zoz_source_create(INPUT, "Program", nullptr, nullptr);
	zoz_source_t *desktop = zoz_source_create(INPUT, "Desktop", nullptr, nullptr);
	zoz_set_output_source(0, program);
	zoz_set_output_source(1, desktop);
	// Ignored also means unannounced: the event list below has three entries, for setting channels
	// 0 and 1 and clearing 0.
	zoz_set_output_source(64, program); // out of range: ignored
	EXPECT_TRUE(zoz_source_active(program));
	EXPECT_TRUE(zoz_source_showing(program));
	EXPECT_TRUE(zoz_source_active(desktop));

	zoz_source_t *got = zoz_get_output_source(0);
	EXPECT_EQ(got, program);
	zoz_source_release(got);
	EXPECT_EQ(zoz_get_output_source(2), nullptr);
	EXPECT_EQ(zoz_get_output_source(64), nullptr);

	// The channel keeps its own reference.
	zoz_source_release(program);
	// Gives a wrongly released source the chance to be destroyed before the channel is asked for
	// it again.
	zoz_wait_for_destroy_queue();
	got = zoz_get_output_source(0);
	EXPECT_EQ(got, program);
	zoz_source_release(got);

	// The channel held the last reference, so clearing it both deactivates the source and lets it
	// be destroyed.
	zoz_set_output_source(0, nullptr);
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0].channel, 0);
	EXPECT_EQ(events[0].source, program);
	EXPECT_EQ(events[1].channel, 1);
	EXPECT_EQ(events[2].channel, 0);
	EXPECT_EQ(events[2].source, nullptr);
	zoz_wait_for_destroy_queue();
	EXPECT_EQ(journal().count("deactivate:Program"), 1);
	// Only the program source is gone; the desktop source is still held by the test and by channel
	// 1.
	EXPECT_EQ(journal().destroys, 1);

	// The event list is a local variable, so the handler must be off before the fixture shuts the
	// engine down with channel 1 still set.
	signal_handler_disconnect(zoz_get_signal_handler(), "channel_change", on_channel_change, &events);
	zoz_source_release(desktop); // channel 1 still holds it until shutdown
}

TEST_F(SourceTest, DuplicateCopiesSettingsAndFilters)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "mode", "copied");
	zoz_source_t *src = zoz_source_create(INPUT, "Original", settings, nullptr);
	zoz_data_release(settings);
	zoz_source_t *filter = zoz_source_create(FILTER, "Blur", nullptr, nullptr);
	// Disabled so that the copy has a state to carry over that differs from the default.
	zoz_source_set_enabled(filter, false);
	zoz_source_filter_add(src, filter);
	zoz_source_release(filter);

	zoz_source_t *copy = zoz_source_duplicate(src, "Original", false);
	ASSERT_NE(copy, src);
	// The requested name is still held by the source, so the public copy gets a number. The
	// private copy further down keeps the name as given.
	EXPECT_STREQ(zoz_source_get_name(copy), "Original 2");
	EXPECT_NE(std::string(zoz_source_get_uuid(copy)), zoz_source_get_uuid(src));
	EXPECT_EQ(static_cast<Instance *>(zoz_source_get_type_data(copy))->mode, "copied");
	EXPECT_EQ(filter_names(copy), std::vector<std::string>{"Blur"});
	zoz_source_t *copied_filter = zoz_source_get_filter_by_name(copy, "Blur");
	EXPECT_FALSE(zoz_source_enabled(copied_filter));
	zoz_source_release(copied_filter);

	zoz_source_t *hidden = zoz_source_duplicate(src, "Original", true);
	EXPECT_STREQ(zoz_source_get_name(hidden), "Original");
	EXPECT_TRUE(zoz_obj_is_private(hidden));

	zoz_source_t *single = zoz_source_create(SINGLE, "Only", nullptr, nullptr);
	zoz_source_t *same = zoz_source_duplicate(single, "Only copy", false);
	// A type flagged DO_NOT_DUPLICATE returns the same source, and the requested name is not used.
	// The call still adds a reference, which is why the loop below releases this one object twice.
	EXPECT_EQ(same, single);

	for (zoz_source_t *s : {src, copy, hidden, single, same})
		zoz_source_release(s);
}
