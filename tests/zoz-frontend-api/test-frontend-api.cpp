/*
 * Tests the exported frontend functions by registering a fake table and looking at what reaches it
 * and what comes back. export_rows holds one row for each forwarded function, and three tests walk
 * the same rows: with no table, with a table, and with the called entry throwing. Rows that fill
 * lists write into the shared row_list and row_names, so these are reset before each call. The
 * remaining tests cover swapping tables, the entries' places in the virtual table, and the
 * references and memory behind source lists and scene names.
 */
#include "fake-table.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Makes a pointer out of a small number, to be passed along and compared by address; there is no
// object behind it.
template <typename T> T *fake_ptr(uintptr_t v)
{
	return reinterpret_cast<T *>(v);
}

/* The value of a string result, freeing it; 0 for NULL. */
uint64_t take_text(char *text)
{
	if (!text)
		return 0;
	// The fake writes its value in decimal, so entry 16's "1016" comes back as 1016 and compares
	// equal to V(16).
	uint64_t v = strtoull(text, nullptr, 10);
	bfree(text);
	return v;
}

// The bodies do nothing because the fake only records addresses. Undo and redo have a function
// each, so swapping the two would change the recorded text.
void an_event_cb(enum zoz_frontend_event, void *) {}
void a_save_cb(zoz_data_t *, bool, void *) {}
void a_tools_cb(void *) {}
void an_undo_cb(const char *) {}
void a_redo_cb(const char *) {}
bool a_translate_cb(const char *, const char **)
{
	return false;
}

// At namespace scope, so the rows' lambdas reach it without a capture, and zeroed at start, so the
// first reset finds an empty list.
struct zoz_frontend_source_list row_list;
std::vector<std::string> row_names;

// Has to run before each row: the name rows return the size of row_names, and leftovers from the
// row before would turn the expected 2 into 4.
void reset_row_state()
{
	zoz_frontend_source_list_free(&row_list);
	row_names.clear();
}

struct export_row {
	// The function's name without its zoz_frontend_ prefix, shown when a check fails.
	const char *name;
	int entry;
	// Makes the call and turns its result, be it pointer, number or bool, into one uint64_t, so
	// that a single comparison fits every row.
	std::function<uint64_t()> call;
	// Must match last_args to the character, so it is written in the format of fmt_args or made by
	// it.
	std::string args;
	uint64_t forwarded; /* what the call yields through the fake table; every neutral result is 0 */
};

// A true result cast to uint64_t. It says less than V(n), so for bool functions the check of
// last_entry tells whether the right entry answered.
constexpr uint64_t yes = 1;
constexpr uint64_t nothing = 0;
#define V(n) fake_value(n)

void *const P1 = fake_ptr<void>(0x51);
zoz_source_t *const SRC = fake_ptr<zoz_source_t>(0x5c);
zoz_service_t *const SVC = fake_ptr<zoz_service_t>(0x5e);
zoz_sceneitem_t *const ITEM = fake_ptr<zoz_sceneitem_t>(0x17);

// clang-format off
#define ROW(fn, entry, call_expr, args, forwarded) {#fn, entry, [] { return (uint64_t)(call_expr); }, args, forwarded}
// A function without a result yields 0 in all three row tests, so its row proves something only
// through the recorded entry and arguments. In both macros an argument with a comma of its own
// needs parentheses around it, or the preprocessor would split it.
#define VOID_ROW(fn, entry, call_stmt, args) {#fn, entry, [] { call_stmt; return (uint64_t)0; }, args, nothing}
// clang-format on

/* Every export: how to call it, the entry it must reach, the arguments that entry must see, and its result. */
const std::vector<export_row> &export_rows()
{
	// Built once, at the first call. The two name rows call the function and then return the
	// vector's size, 2 through the fake and 0 otherwise. The preload rows cast nullptr to void *
	// because a bare nullptr would pick the string overload and give "null", while the entry gets
	// a void * and records "0x0". Entries 76 to 79 have no row.
	static const std::vector<export_row> rows = {
		ROW(get_main_window, 1, (uintptr_t)zoz_frontend_get_main_window(), "", V(1)),
		ROW(get_main_window_handle, 2, (uintptr_t)zoz_frontend_get_main_window_handle(), "", V(2)),
		ROW(get_system_tray, 3, (uintptr_t)zoz_frontend_get_system_tray(), "", V(3)),
		VOID_ROW(get_scenes, 4, zoz_frontend_get_scenes(&row_list), fmt_args(&row_list)),
		ROW(get_current_scene, 5, (uintptr_t)zoz_frontend_get_current_scene(), "", V(5)),
		VOID_ROW(set_current_scene, 6, zoz_frontend_set_current_scene(SRC), fmt_args(SRC)),
		VOID_ROW(get_transitions, 7, zoz_frontend_get_transitions(&row_list), fmt_args(&row_list)),
		ROW(get_current_transition, 8, (uintptr_t)zoz_frontend_get_current_transition(), "", V(8)),
		VOID_ROW(set_current_transition, 9, zoz_frontend_set_current_transition(SRC), fmt_args(SRC)),
		ROW(get_transition_duration, 10, zoz_frontend_get_transition_duration(), "", V(10)),
		VOID_ROW(set_transition_duration, 11, zoz_frontend_set_transition_duration(-7), "-7"),
		VOID_ROW(release_tbar, 12, zoz_frontend_release_tbar(), ""),
		ROW(get_tbar_position, 13, zoz_frontend_get_tbar_position(), "", V(13)),
		VOID_ROW(set_tbar_position, 14, zoz_frontend_set_tbar_position(512), "512"),
		ROW(get_scene_collections, 15, (zoz_frontend_get_scene_collections(row_names), row_names.size()),
		    fmt_args(&row_names), 2),
		ROW(get_current_scene_collection, 16, take_text(zoz_frontend_get_current_scene_collection()), "",
		    V(16)),
		VOID_ROW(set_current_scene_collection, 17, zoz_frontend_set_current_scene_collection("Coll"),
			 "\"Coll\""),
		ROW(add_scene_collection, 18, zoz_frontend_add_scene_collection("New"), "\"New\"", yes),
		ROW(get_profiles, 19, (zoz_frontend_get_profiles(row_names), row_names.size()), fmt_args(&row_names),
		    2),
		ROW(get_current_profile, 20, take_text(zoz_frontend_get_current_profile()), "", V(20)),
		ROW(get_current_profile_path, 21, take_text(zoz_frontend_get_current_profile_path()), "", V(21)),
		VOID_ROW(set_current_profile, 22, zoz_frontend_set_current_profile("Prof"), "\"Prof\""),
		VOID_ROW(create_profile, 23, zoz_frontend_create_profile("A"), "\"A\""),
		VOID_ROW(duplicate_profile, 24, zoz_frontend_duplicate_profile("B"), "\"B\""),
		VOID_ROW(delete_profile, 25, zoz_frontend_delete_profile(nullptr), "null"),
		VOID_ROW(streaming_start, 26, zoz_frontend_streaming_start(), ""),
		VOID_ROW(streaming_stop, 27, zoz_frontend_streaming_stop(), ""),
		ROW(streaming_active, 28, zoz_frontend_streaming_active(), "", yes),
		VOID_ROW(recording_start, 29, zoz_frontend_recording_start(), ""),
		VOID_ROW(recording_stop, 30, zoz_frontend_recording_stop(), ""),
		ROW(recording_active, 31, zoz_frontend_recording_active(), "", yes),
		VOID_ROW(recording_pause, 32, zoz_frontend_recording_pause(true), "true"),
		ROW(recording_paused, 33, zoz_frontend_recording_paused(), "", yes),
		ROW(recording_split_file, 34, zoz_frontend_recording_split_file(), "", yes),
		ROW(recording_add_chapter, 35, zoz_frontend_recording_add_chapter("Ch 1"), "\"Ch 1\"", yes),
		VOID_ROW(replay_buffer_start, 36, zoz_frontend_replay_buffer_start(), ""),
		VOID_ROW(replay_buffer_save, 37, zoz_frontend_replay_buffer_save(), ""),
		VOID_ROW(replay_buffer_stop, 38, zoz_frontend_replay_buffer_stop(), ""),
		ROW(replay_buffer_active, 39, zoz_frontend_replay_buffer_active(), "", yes),
		ROW(add_tools_menu_qaction, 40, (uintptr_t)zoz_frontend_add_tools_menu_qaction("Tool"), "\"Tool\"",
		    V(40)),
		VOID_ROW(add_tools_menu_item, 41, zoz_frontend_add_tools_menu_item("Item", a_tools_cb, P1),
			 fmt_args("Item", a_tools_cb, P1)),
		ROW(add_dock, 42, (uintptr_t)zoz_frontend_add_dock(P1), fmt_args(P1), V(42)),
		ROW(add_dock_by_id, 43, zoz_frontend_add_dock_by_id("id", "Title", P1), fmt_args("id", "Title", P1),
		    yes),
		VOID_ROW(remove_dock, 44, zoz_frontend_remove_dock("id"), "\"id\""),
		VOID_ROW(visible_dock, 45, zoz_frontend_visible_dock("mixerDock", false), "\"mixerDock\",false"),
		ROW(add_custom_qdock, 46, zoz_frontend_add_custom_qdock("cid", P1), fmt_args("cid", P1), yes),
		VOID_ROW(add_event_callback, 47, zoz_frontend_add_event_callback(an_event_cb, P1),
			 fmt_args(an_event_cb, P1)),
		VOID_ROW(remove_event_callback, 48, zoz_frontend_remove_event_callback(an_event_cb, P1),
			 fmt_args(an_event_cb, P1)),
		ROW(get_streaming_output, 49, (uintptr_t)zoz_frontend_get_streaming_output(), "", V(49)),
		ROW(get_recording_output, 50, (uintptr_t)zoz_frontend_get_recording_output(), "", V(50)),
		ROW(get_replay_buffer_output, 51, (uintptr_t)zoz_frontend_get_replay_buffer_output(), "", V(51)),
		ROW(get_profile_config, 52, (uintptr_t)zoz_frontend_get_profile_config(), "", V(52)),
		ROW(get_global_config, 53, (uintptr_t)zoz_frontend_get_global_config(), "", V(53)),
		ROW(get_app_config, 54, (uintptr_t)zoz_frontend_get_app_config(), "", V(54)),
		ROW(get_user_config, 55, (uintptr_t)zoz_frontend_get_user_config(), "", V(55)),
		VOID_ROW(open_projector, 56, zoz_frontend_open_projector("Scene", -1, nullptr, "S"),
			 "\"Scene\",-1,null,\"S\""),
		VOID_ROW(save, 57, zoz_frontend_save(), ""),
		VOID_ROW(defer_save_begin, 58, zoz_frontend_defer_save_begin(), ""),
		VOID_ROW(defer_save_end, 59, zoz_frontend_defer_save_end(), ""),
		VOID_ROW(add_save_callback, 60, zoz_frontend_add_save_callback(a_save_cb, P1),
			 fmt_args(a_save_cb, P1)),
		VOID_ROW(remove_save_callback, 61, zoz_frontend_remove_save_callback(a_save_cb, P1),
			 fmt_args(a_save_cb, P1)),
		VOID_ROW(add_preload_callback, 62, zoz_frontend_add_preload_callback(a_save_cb, nullptr),
			 fmt_args(a_save_cb, (void *)nullptr)),
		VOID_ROW(remove_preload_callback, 63, zoz_frontend_remove_preload_callback(a_save_cb, nullptr),
			 fmt_args(a_save_cb, (void *)nullptr)),
		VOID_ROW(push_ui_translation, 64, zoz_frontend_push_ui_translation(a_translate_cb),
			 fmt_args(a_translate_cb)),
		VOID_ROW(pop_ui_translation, 65, zoz_frontend_pop_ui_translation(), ""),
		ROW(get_streaming_service, 66, (uintptr_t)zoz_frontend_get_streaming_service(), "", V(66)),
		VOID_ROW(set_streaming_service, 67, zoz_frontend_set_streaming_service(SVC), fmt_args(SVC)),
		VOID_ROW(save_streaming_service, 68, zoz_frontend_save_streaming_service(), ""),
		ROW(preview_program_mode_active, 69, zoz_frontend_preview_program_mode_active(), "", yes),
		VOID_ROW(set_preview_program_mode, 70, zoz_frontend_set_preview_program_mode(true), "true"),
		VOID_ROW(preview_program_trigger_transition, 71, zoz_frontend_preview_program_trigger_transition(),
			 ""),
		ROW(preview_enabled, 72, zoz_frontend_preview_enabled(), "", yes),
		VOID_ROW(set_preview_enabled, 73, zoz_frontend_set_preview_enabled(false), "false"),
		ROW(get_current_preview_scene, 74, (uintptr_t)zoz_frontend_get_current_preview_scene(), "", V(74)),
		VOID_ROW(set_current_preview_scene, 75, zoz_frontend_set_current_preview_scene(SRC), fmt_args(SRC)),
		VOID_ROW(take_screenshot, 80, zoz_frontend_take_screenshot(), ""),
		VOID_ROW(take_source_screenshot, 81, zoz_frontend_take_source_screenshot(SRC), fmt_args(SRC)),
		ROW(get_virtualcam_output, 82, (uintptr_t)zoz_frontend_get_virtualcam_output(), "", V(82)),
		VOID_ROW(start_virtualcam, 83, zoz_frontend_start_virtualcam(), ""),
		VOID_ROW(stop_virtualcam, 84, zoz_frontend_stop_virtualcam(), ""),
		ROW(virtualcam_active, 85, zoz_frontend_virtualcam_active(), "", yes),
		VOID_ROW(reset_video, 86, zoz_frontend_reset_video(), ""),
		VOID_ROW(open_source_properties, 87, zoz_frontend_open_source_properties(SRC), fmt_args(SRC)),
		VOID_ROW(open_source_filters, 88, zoz_frontend_open_source_filters(SRC), fmt_args(SRC)),
		VOID_ROW(open_source_interaction, 89, zoz_frontend_open_source_interaction(SRC), fmt_args(SRC)),
		VOID_ROW(open_sceneitem_edit_transform, 90, zoz_frontend_open_sceneitem_edit_transform(ITEM),
			 fmt_args(ITEM)),
		ROW(get_current_record_output_path, 91, take_text(zoz_frontend_get_current_record_output_path()), "",
		    V(91)),
		ROW(get_locale_string, 92, [] {
			// Read without take_text, because this text is borrowed and must not be freed. A null
			// gives 0, the neutral value.
			const char *t = zoz_frontend_get_locale_string("Basic.Key");
			return t ? strtoull(t, nullptr, 10) : 0;
		}(), "\"Basic.Key\"", V(92)),
		ROW(is_theme_dark, 93, zoz_frontend_is_theme_dark(), "", yes),
		ROW(get_last_recording, 94, take_text(zoz_frontend_get_last_recording()), "", V(94)),
		ROW(get_last_screenshot, 95, take_text(zoz_frontend_get_last_screenshot()), "", V(95)),
		ROW(get_last_replay, 96, take_text(zoz_frontend_get_last_replay()), "", V(96)),
		VOID_ROW(add_undo_redo_action, 97,
			 zoz_frontend_add_undo_redo_action("Move", an_undo_cb, a_redo_cb, "u", nullptr, true),
			 fmt_args("Move", an_undo_cb, a_redo_cb, "u", (const char *)nullptr, true)),
	};
	return rows;
}

// The registered table is global, so each test begins and ends with none and with empty row lists.
class FrontendApi : public ::testing::Test {
protected:
	void SetUp() override
	{
		zoz_frontend_set_callbacks_internal(nullptr);
		reset_row_state();
	}
	void TearDown() override
	{
		// Also covers a test that registers its table by hand instead of through scoped_table.
		zoz_frontend_set_callbacks_internal(nullptr);
		reset_row_state();
	}
};

// The row tests can't notice a function that has no row, so the count guards against one being
// dropped. A new entry needs its row and a higher number here.
TEST_F(FrontendApi, EveryExportIsCovered)
{
	/* 97 entries less the four the main window raises itself (76-79). */
	EXPECT_EQ(export_rows().size(), 93u);
}

TEST_F(FrontendApi, WithoutTableEveryExportReturnsNeutralValue)
{
	for (const export_row &row : export_rows()) {
		reset_row_state();
		// 0 stands for null, false and the number 0 alike, since every row turns its result into a
		// uint64_t.
		EXPECT_EQ(row.call(), 0u) << row.name;
		EXPECT_EQ(row_list.sources.num, 0u) << row.name;
		EXPECT_TRUE(row_names.empty()) << row.name;
	}
	// Has no row because it has no entry of its own: it is built on the scene list, entry 4.
	EXPECT_EQ(zoz_frontend_get_scene_names(), nullptr);
}

// Checks four things for each row: the result, a single hit, the entry number and the argument
// text. The table's scenes are left empty, so the two list rows append nothing.
TEST_F(FrontendApi, EveryExportReachesItsEntryWithItsArguments)
{
	fake_table table;
	scoped_table registered(&table);

	for (const export_row &row : export_rows()) {
		reset_row_state();
		const int hits_before = table.hits;
		EXPECT_EQ(row.call(), row.forwarded) << row.name;
		// Exactly one more hit, so a function that reached a second entry as well would fail even
		// if the last one was right.
		EXPECT_EQ(table.hits, hits_before + 1) << row.name;
		EXPECT_EQ(table.last_entry, row.entry) << row.name;
		EXPECT_EQ(table.last_args, row.args) << row.name;
	}
}

TEST_F(FrontendApi, UnregisteringStopsForwarding)
{
	fake_table table;
	// Registered by hand, because this test changes the table halfway through.
	zoz_frontend_set_callbacks_internal(&table);
	EXPECT_TRUE(zoz_frontend_streaming_active());

	fake_table replacement;
	zoz_frontend_set_callbacks_internal(&replacement);
	EXPECT_TRUE(zoz_frontend_recording_active());
	// The first table still shows 28 from streaming_active, so the call after the swap went to the
	// replacement alone, as its 31.
	EXPECT_EQ(table.last_entry, 28);
	EXPECT_EQ(replacement.last_entry, 31);

	zoz_frontend_set_callbacks_internal(nullptr);
	EXPECT_FALSE(zoz_frontend_streaming_active());
	// One hit each: the last call, made with no table registered, reached neither of them.
	EXPECT_EQ(replacement.hits, 1);
	EXPECT_EQ(table.hits, 1);
}

// An exception from an entry must stop inside the exported function, which then answers as if no
// table were registered.
TEST_F(FrontendApi, ThrowingEntryGivesNeutralValue)
{
	fake_table table;
	scoped_table registered(&table);

	for (const export_row &row : export_rows()) {
		reset_row_state();
		// Moves the failure along with the rows, so only the entry about to be called throws.
		table.throw_entry = row.entry;
		EXPECT_EQ(row.call(), 0u) << row.name;
		// The fake records before it throws, so this shows that the 0 came from the failing entry
		// and not from a call that was never forwarded.
		EXPECT_EQ(table.last_entry, row.entry) << row.name;
		/* Whatever the entry appended before it threw is taken back. */
		EXPECT_EQ(row_list.sources.num, 0u) << row.name;
		EXPECT_TRUE(row_names.empty()) << row.name;
	}
	table.throw_entry = 0;
	// A failure does not unregister the table: with throwing switched off, the next call is
	// forwarded again.
	EXPECT_TRUE(zoz_frontend_streaming_active());
}

// The caller's vector may already hold names, so undoing a failed call means cutting back to the
// old length, not clearing.
TEST_F(FrontendApi, ThrowingNameListEntryKeepsCallersEntries)
{
	fake_table table;
	scoped_table registered(&table);
	table.throw_entry = 19;

	std::vector<std::string> names = {"mine"};
	zoz_frontend_get_profiles(names);
	// Entry 19 appended "first" and "second" before it threw; of the three names only the caller's
	// own may remain.
	EXPECT_EQ(names, std::vector<std::string>{"mine"});

	table.throw_entry = 0;
	zoz_frontend_get_profiles(names);
	// A call that succeeds appends after the caller's names and does not replace them.
	EXPECT_EQ(names, (std::vector<std::string>{"mine", "first", "second"}));
}

/* Where a virtual function sits in the table, from its pointer-to-member (Itanium C++ ABI: the pointer field of a
 * virtual member holds 1 + its byte offset in the virtual table). */
template <typename M> size_t vtable_slot(M member)
{
	// Mirrors the two words of a pointer-to-member; the size check below stops the build where the
	// layout has another size.
	struct {
		uintptr_t ptr;
		ptrdiff_t adj;
	} raw;
	static_assert(sizeof(member) == sizeof(raw));
	// A pointer-to-member can't be cast to an integer, so its bytes are copied out.
	memcpy(&raw, &member, sizeof(raw));
	// An odd value marks a virtual function. With 8-byte pointers, 17 means byte offset 16 and so
	// slot 2. A function that is not virtual gives SIZE_MAX, which matches no place.
	return (raw.ptr & 1) ? (raw.ptr - 1) / sizeof(void *) : SIZE_MAX;
}

// Inserting or removing a virtual function shifts all that come after it, so a change in the
// middle shows at the later entries, up to 97.
TEST_F(FrontendApi, TableEntriesSitInTheirContractPlaces)
{
	using T = zoz_frontend_callbacks;
	/* The destructor (entry 0) takes two slots: the complete and the deleting destructor. */
	const auto place = [](int entry) { return (size_t)entry + 1; };
	// A selection spread over the table, not every entry; the numbers are those the fake uses.
	const struct {
		size_t slot;
		int entry;
	} places[] = {
		{vtable_slot(&T::zoz_frontend_get_main_window), 1},
		{vtable_slot(&T::zoz_frontend_get_system_tray), 3},
		{vtable_slot(&T::zoz_frontend_get_scenes), 4},
		{vtable_slot(&T::zoz_frontend_get_tbar_position), 13},
		{vtable_slot(&T::zoz_frontend_set_tbar_position), 14},
		{vtable_slot(&T::zoz_frontend_get_scene_collections), 15},
		{vtable_slot(&T::zoz_frontend_delete_profile), 25},
		{vtable_slot(&T::zoz_frontend_streaming_start), 26},
		{vtable_slot(&T::zoz_frontend_recording_add_chapter), 35},
		{vtable_slot(&T::zoz_frontend_replay_buffer_active), 39},
		{vtable_slot(&T::zoz_frontend_add_tools_menu_qaction), 40},
		{vtable_slot(&T::zoz_frontend_remove_dock), 44},
		{vtable_slot(&T::zoz_frontend_visible_dock), 45},
		{vtable_slot(&T::zoz_frontend_add_custom_qdock), 46},
		{vtable_slot(&T::zoz_frontend_add_event_callback), 47},
		{vtable_slot(&T::zoz_frontend_remove_event_callback), 48},
		{vtable_slot(&T::zoz_frontend_get_streaming_output), 49},
		{vtable_slot(&T::zoz_frontend_get_user_config), 55},
		{vtable_slot(&T::zoz_frontend_open_projector), 56},
		{vtable_slot(&T::zoz_frontend_pop_ui_translation), 65},
		{vtable_slot(&T::zoz_frontend_get_streaming_service), 66},
		{vtable_slot(&T::zoz_frontend_set_streaming_service), 67},
		{vtable_slot(&T::zoz_frontend_set_current_preview_scene), 75},
		{vtable_slot(&T::on_load), 76},
		{vtable_slot(&T::on_preload), 77},
		{vtable_slot(&T::on_save), 78},
		{vtable_slot(&T::on_event), 79},
		{vtable_slot(&T::zoz_frontend_take_screenshot), 80},
		{vtable_slot(&T::zoz_frontend_open_sceneitem_edit_transform), 90},
		{vtable_slot(&T::zoz_frontend_get_current_record_output_path), 91},
		{vtable_slot(&T::zoz_frontend_get_locale_string), 92},
		{vtable_slot(&T::zoz_frontend_get_last_replay), 96},
		{vtable_slot(&T::zoz_frontend_add_undo_redo_action), 97},
	};
	// Entry 1 belongs in slot 2 and entry 97 in slot 98.
	for (const auto &p : places)
		EXPECT_EQ(p.slot, place(p.entry)) << "entry " << p.entry;
}

/* Sources the fake hands out; the weak references tell whether every reference was given back. */
class FrontendSources : public FrontendApi {
protected:
	void SetUp() override
	{
		FrontendApi::SetUp();
		// The empty name and the one with a two-byte UTF-8 letter are there for the scene name
		// test, where lengths count in bytes.
		for (const char *name : {"Scene 1", "", "Szene \xc3\xbc 3"}) {
			zoz_source_t *s = zoz_source_create_private("scene", name, nullptr);
			// Stops before a null could get into sources, which the tests and the teardown go
			// through.
			ASSERT_NE(s, nullptr);
			sources.push_back(s);
			// Does not keep the source alive, so any_alive can ask about it after the strong
			// references are gone.
			weaks.push_back(zoz_source_get_weak_source(s));
		}
	}
	void TearDown() override
	{
		// Strong references go first, then the weak ones; waiting for the destroy queue lets
		// pending destruction finish before the next test begins.
		release_sources();
		for (zoz_weak_source_t *w : weaks)
			zoz_weak_source_release(w);
		zoz_wait_for_destroy_queue();
		FrontendApi::TearDown();
	}
	void release_sources()
	{
		for (zoz_source_t *s : sources)
			zoz_source_release(s);
		// Makes a second call harmless: tests release the sources themselves, and TearDown calls
		// this again.
		sources.clear();
	}
	/* Whether any of the sources can still be referenced (someone kept a reference). */
	bool any_alive()
	{
		// Only tells something after release_sources, since until then the fixture's own
		// references keep the sources alive.
		bool alive = false;
		for (zoz_weak_source_t *w : weaks) {
			zoz_source_t *s = zoz_weak_source_get_source(w);
			alive = alive || s;
			// The lookup hands out a new strong reference. Kept, it would itself hold the source
			// alive.
			zoz_source_release(s);
		}
		return alive;
	}

	// Holds the one reference each source was created with.
	std::vector<zoz_source_t *> sources;
	std::vector<zoz_weak_source_t *> weaks;
};

TEST_F(FrontendSources, SourceListFreeReleasesEverySource)
{
	fake_table table;
	// Copies the pointers without taking references; fill takes a new one for each source it hands
	// out.
	table.scenes = sources;
	scoped_table registered(&table);

	struct zoz_frontend_source_list list = {};
	zoz_frontend_get_transitions(&list);
	ASSERT_EQ(list.sources.num, 3u);
	// The list must hold the very same sources in the order the entry gave them.
	for (size_t i = 0; i < 3; i++)
		EXPECT_EQ(list.sources.array[i], sources[i]);

	zoz_frontend_source_list_free(&list);
	EXPECT_EQ(list.sources.array, nullptr);
	EXPECT_EQ(list.sources.num, 0u);
	// Freeing the emptied list again and freeing a null list must both do nothing.
	zoz_frontend_source_list_free(&list);
	zoz_frontend_source_list_free(nullptr);

	// With the fixture's references gone, a source still alive would mean that freeing the list
	// had left one behind.
	release_sources();
	EXPECT_FALSE(any_alive());
}

TEST_F(FrontendSources, ThrowingListEntryGivesBackItsReferences)
{
	fake_table table;
	table.scenes = sources;
	table.throw_entry = 4;
	scoped_table registered(&table);

	struct zoz_frontend_source_list list = {};
	// A reference the caller put into the list beforehand. The call must leave it alone while it
	// undoes its own additions.
	zoz_source_t *own = zoz_source_get_ref(sources[0]);
	da_push_back(list.sources, &own);

	zoz_frontend_get_scenes(&list);
	// The entry took the list from one source to four before it threw; the three new ones must be
	// taken out and released.
	ASSERT_EQ(list.sources.num, 1u);
	EXPECT_EQ(list.sources.array[0], sources[0]);

	zoz_frontend_source_list_free(&list);
	release_sources();
	EXPECT_FALSE(any_alive());
}

TEST_F(FrontendSources, SceneNamesComeInOneBlockInListOrder)
{
	fake_table table;
	table.scenes = sources;
	scoped_table registered(&table);

	char **names = zoz_frontend_get_scene_names();
	ASSERT_NE(names, nullptr);
	// The names are made from the scene list, so the call shows up as entry 4.
	EXPECT_EQ(table.last_entry, 4);
	ASSERT_NE(names[0], nullptr);
	ASSERT_NE(names[1], nullptr);
	ASSERT_NE(names[2], nullptr);
	EXPECT_STREQ(names[0], "Scene 1");
	EXPECT_STREQ(names[1], "");
	EXPECT_STREQ(names[2], "Szene \xc3\xbc 3");
	// A null pointer ends the array, so three names take four pointers, and the texts begin at
	// names + 4.
	EXPECT_EQ(names[3], nullptr);

	/* The texts live inside the block, right after the pointer array, so one bfree frees everything. */
	const char *block_texts = reinterpret_cast<const char *>(names + 4);
	EXPECT_EQ(names[0], block_texts);
	// "Scene 1" is 7 bytes and its terminator 1, so the second text begins 8 bytes on.
	EXPECT_EQ(names[1], names[0] + strlen("Scene 1") + 1);
	// The empty name takes up its terminator and nothing more.
	EXPECT_EQ(names[2], names[1] + 1);
	bfree(names);

	// The names were read from references taken through entry 4; none of them may be left once the
	// names are returned.
	release_sources();
	EXPECT_FALSE(any_alive());
}

// Tells two cases apart: no scenes gives a block holding just the closing null, which still has to
// be freed, while a failing entry gives a null pointer.
TEST_F(FrontendSources, SceneNamesWithNoScenesIsAnEmptyList)
{
	fake_table table;
	scoped_table registered(&table);

	char **names = zoz_frontend_get_scene_names();
	ASSERT_NE(names, nullptr);
	EXPECT_EQ(names[0], nullptr);
	bfree(names);

	// Scenes are set for the failing call so that three references have been taken by the time it
	// throws, and the last check can see whether they were given back.
	table.scenes = sources;
	table.throw_entry = 4;
	EXPECT_EQ(zoz_frontend_get_scene_names(), nullptr);
	release_sources();
	EXPECT_FALSE(any_alive());
}

} // namespace
