/*
 * Checks call order, duplicate handling and reentrancy of frontend_callback_list by registering
 * named listeners and comparing the log they leave. on_event appends the listener's name and the
 * event to state reached through a file-level pointer, then runs an optional action that may
 * change the list or dispatch on it again. The fixture sets that pointer before a test body and
 * clears it afterwards, so on_event may run only in between. Save callbacks are tested separately,
 * with their calls collected in a global vector.
 */
#include "frontend-callback-list.hpp"
#include "zoz-frontend-api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using event_list = frontend_callback_list<zoz_frontend_event_cb>;

/* A listener: its name goes to the call log, then its action (if any) runs with the list being dispatched. */
struct listener {
	std::string name;
	std::function<void(event_list &)> action;
};

struct fixture_state {
	event_list list;
	std::vector<std::string> log;
	std::vector<int> events;
};
fixture_state *state;

// The name is logged before the action runs, so a listener that removes itself still shows up in
// the current dispatch.
void on_event(enum zoz_frontend_event event, void *data)
{
	auto *l = static_cast<listener *>(data);
	state->log.push_back(l->name);
	state->events.push_back(event);
	if (l->action)
		l->action(state->list);
}

class CallbackList : public ::testing::Test {
public:
	void SetUp() override { state = &s; }
	void TearDown() override { state = nullptr; }

	void add(listener &l) { s.list.add(on_event, &l); }
	// Clears the names but not s.events, so events add up over several calls until a test clears
	// them.
	std::vector<std::string> dispatch(enum zoz_frontend_event event = ZOZ_FRONTEND_EVENT_EXIT)
	{
		s.log.clear();
		s.list.dispatch(event);
		return s.log;
	}

	fixture_state s;
	listener a{"A", nullptr}, b{"B", nullptr}, c{"C", nullptr}, d{"D", nullptr};
};

using names = std::vector<std::string>;

TEST_F(CallbackList, NewestListenerFirstWithEventPassedUnchanged)
{
	add(a);
	add(b);
	add(c);
	EXPECT_EQ(dispatch(ZOZ_FRONTEND_EVENT_SCREENSHOT_TAKEN), (names{"C", "B", "A"}));
	EXPECT_EQ(s.events, (std::vector<int>{40, 40, 40}));

	s.events.clear();
	s.list.dispatch((enum zoz_frontend_event)77);
	EXPECT_EQ(s.events, (std::vector<int>{77, 77, 77}));
}

TEST_F(CallbackList, PairsAreRegisteredOnceAndRemovedByFirstMatch)
{
	EXPECT_TRUE(s.list.add(on_event, &a));
	EXPECT_FALSE(s.list.add(on_event, &a));
	EXPECT_TRUE(s.list.add(on_event, &b));
	EXPECT_EQ(s.list.size(), 2u);

	EXPECT_FALSE(s.list.remove(on_event, &c));
	EXPECT_EQ(s.list.size(), 2u);

	EXPECT_TRUE(s.list.remove(on_event, &a));
	EXPECT_FALSE(s.list.remove(on_event, &a));
	EXPECT_EQ(dispatch(), (names{"B"}));

	/* Same data with another function is another pair. */
	auto other = [](enum zoz_frontend_event, void *) {};
	EXPECT_TRUE(s.list.add(other, &b));
	EXPECT_EQ(s.list.size(), 2u);
}

TEST_F(CallbackList, ListenersChangingTheListDuringDispatch)
{
	// `first` is the log of the dispatch in which the change happens, `second` that of the next
	// one, where actions are still in place unless a listener cleared its own.
	struct scenario {
		const char *what;
		std::function<void(CallbackList &)> arrange;
		names first;
		names second;
	};
	const scenario scenarios[] = {
		{"removes itself",
		 [](CallbackList &t) {
			 t.b.action = [&t](event_list &l) { l.remove(on_event, &t.b); };
			 t.add(t.a), t.add(t.b), t.add(t.c);
		 },
		 {"C", "B", "A"},
		 {"C", "A"}},
		{"removes an older one not yet called",
		 [](CallbackList &t) {
			 // C runs first, so A is gone before its turn and must be skipped. In the second
			 // dispatch the same removal finds nothing.
			 t.c.action = [&t](event_list &l) { l.remove(on_event, &t.a); };
			 t.add(t.a), t.add(t.b), t.add(t.c);
		 },
		 {"C", "B"},
		 {"C", "B"}},
		{"removes a newer one already called",
		 [](CallbackList &t) {
			 t.b.action = [&t](event_list &l) { l.remove(on_event, &t.c); };
			 t.add(t.a), t.add(t.b), t.add(t.c);
		 },
		 {"C", "B", "A"},
		 {"B", "A"}},
		{"adds one",
		 [](CallbackList &t) {
			 // D is newer than the running listener, so it stays out of the current dispatch and
			 // leads the next.
			 t.b.action = [&t](event_list &l) {
				 l.add(on_event, &t.d);
				 t.b.action = nullptr;
			 };
			 t.add(t.a), t.add(t.b);
		 },
		 {"B", "A"},
		 {"D", "B", "A"}},
		{"removes itself and adds itself back",
		 [](CallbackList &t) {
			 // Adding B back makes it the newest entry: C, B, A becomes B, C, A. The new entry is
			 // not called in the dispatch under way.
			 t.b.action = [&t](event_list &l) {
				 l.remove(on_event, &t.b);
				 l.add(on_event, &t.b);
				 t.b.action = nullptr;
			 };
			 t.add(t.a), t.add(t.b), t.add(t.c);
		 },
		 {"C", "B", "A"},
		 {"B", "C", "A"}},
		{"removes everybody",
		 [](CallbackList &t) {
			 t.c.action = [&t](event_list &l) {
				 l.remove(on_event, &t.a), l.remove(on_event, &t.b), l.remove(on_event, &t.c);
			 };
			 t.add(t.a), t.add(t.b), t.add(t.c);
		 },
		 {"C"},
		 {}},
	};

	for (const scenario &sc : scenarios) {
		// A fresh list and cleared actions keep one scenario's registrations out of the next.
		s.list = event_list();
		a.action = b.action = c.action = d.action = nullptr;
		sc.arrange(*this);
		EXPECT_EQ(dispatch(), sc.first) << sc.what;
		EXPECT_EQ(dispatch(), sc.second) << sc.what;
	}
}

TEST_F(CallbackList, NestedDispatchFromAListener)
{
	add(a);
	add(b);
	int depth = 0;
	// Only the first call nests. B gets 17 and dispatches 8, which reaches B and A in full; then
	// the outer dispatch resumes with A and 17.
	b.action = [&](event_list &l) {
		if (depth++ == 0)
			l.dispatch(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	};
	EXPECT_EQ(dispatch(), (names{"B", "B", "A", "A"}));
	EXPECT_EQ(s.events, (std::vector<int>{17, 8, 8, 17}));
}

struct saved_call {
	zoz_data_t *data;
	bool saving;
	void *private_data;
};
std::vector<saved_call> saved_calls;

void on_save(zoz_data_t *data, bool saving, void *private_data)
{
	saved_calls.push_back({data, saving, private_data});
}

TEST_F(CallbackList, SaveListenersGetDataAndSavingFlag)
{
	frontend_callback_list<zoz_frontend_save_cb> list;
	int first = 0, second = 0;
	list.add(on_save, &first);
	list.add(on_save, &second);

	// The address only serves as a recognisable value: on_save stores it and the test compares it.
	auto *data = reinterpret_cast<zoz_data_t *>(&saved_calls);
	saved_calls.clear();
	list.dispatch(data, true);
	list.dispatch(data, false);

	ASSERT_EQ(saved_calls.size(), 4u);
	const saved_call expected[] = {
		{data, true, &second}, {data, true, &first}, {data, false, &second}, {data, false, &first}};
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(saved_calls[i].data, expected[i].data) << i;
		EXPECT_EQ(saved_calls[i].saving, expected[i].saving) << i;
		EXPECT_EQ(saved_calls[i].private_data, expected[i].private_data) << i;
	}
}

} // namespace
