#include "fake-table.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace {

/* An entry that stays in flight until the test lets it go. */
struct blocking_table : fake_table {
	std::atomic<bool> entered{false};
	std::atomic<bool> release{false};
	std::atomic<bool> returning{false};

	void zoz_frontend_streaming_start(void) override
	{
		entered = true;
		while (!release)
			std::this_thread::yield();
		fake_table::zoz_frontend_streaming_start();
		returning = true;
	}
};

/* An entry that unregisters its own table, as the main window does from inside its close handling. */
struct self_clearing_table : blocking_table {
	bool answer_after_clear = true;
	bool other_call_finished_first = false;

	void zoz_frontend_save(void) override
	{
		fake_table::zoz_frontend_save();
		::zoz_frontend_set_callbacks_internal(nullptr);
		other_call_finished_first = !entered || returning;
		/* The export, not this table's own entry of the same name. */
		answer_after_clear = ::zoz_frontend_streaming_active();
	}
};

void wait_until_withdrawn()
{
	/* With the fakes used here the answer is true exactly while a table is registered. */
	while (zoz_frontend_streaming_active())
		std::this_thread::yield();
}

class FrontendConcurrency : public ::testing::Test {
protected:
	void SetUp() override { fake_table::calls_after_destruction = 0; }
	void TearDown() override
	{
		zoz_frontend_set_callbacks_internal(nullptr);
		for (void *storage : graveyard)
			::operator delete(storage);
	}

	/* Destroys a table the way its owner would, but keeps its storage so that a late call finds the dead
	 * canary rather than freed memory. */
	fake_table *create_table() { return new (::operator new(sizeof(fake_table))) fake_table; }
	void destroy_table(fake_table *table)
	{
		if (!table)
			return;
		table->~fake_table();
		graveyard.push_back(table);
	}

	std::vector<void *> graveyard;
};

TEST_F(FrontendConcurrency, ClearingWaitsForCallsInProgress)
{
	blocking_table table;
	zoz_frontend_set_callbacks_internal(&table);

	std::thread caller([] { zoz_frontend_streaming_start(); });
	while (!table.entered)
		std::this_thread::yield();

	std::atomic<bool> cleared{false};
	std::thread clearer([&] {
		zoz_frontend_set_callbacks_internal(nullptr);
		cleared = true;
	});

	wait_until_withdrawn();
	/* The table is withdrawn, so the clearer is inside its wait; it must stay there while the call runs. */
	for (int i = 0; i < 2000 && !cleared; i++)
		std::this_thread::yield();
	EXPECT_FALSE(cleared);

	table.release = true;
	caller.join();
	clearer.join();
	EXPECT_TRUE(cleared);
	EXPECT_EQ(table.last_entry, 26);
}

TEST_F(FrontendConcurrency, EntryMayClearItsOwnTable)
{
	self_clearing_table table;
	table.release = true;
	zoz_frontend_set_callbacks_internal(&table);

	zoz_frontend_save();
	EXPECT_FALSE(table.answer_after_clear);
	EXPECT_FALSE(zoz_frontend_streaming_active());
	EXPECT_EQ(table.last_entry, 57);
}

TEST_F(FrontendConcurrency, EntryClearingItsTableStillWaitsForOtherThreads)
{
	self_clearing_table table;
	zoz_frontend_set_callbacks_internal(&table);

	std::thread other([] { zoz_frontend_streaming_start(); });
	while (!table.entered)
		std::this_thread::yield();

	/* Lets the other call finish only once this thread's clearing has begun. */
	std::thread releaser([&] {
		wait_until_withdrawn();
		table.release = true;
	});

	zoz_frontend_save();
	EXPECT_TRUE(table.other_call_finished_first);
	EXPECT_FALSE(table.answer_after_clear);
	other.join();
	releaser.join();
}

void hammer(const std::atomic<bool> &stop, std::atomic<long> &forwarded)
{
	std::vector<std::string> names;
	for (unsigned i = 0; !stop.load(std::memory_order_relaxed); i++) {
		switch (i % 6) {
		case 0:
			forwarded += zoz_frontend_streaming_active();
			break;
		case 1: {
			char *name = zoz_frontend_get_current_scene_collection();
			forwarded += name != nullptr;
			bfree(name);
			break;
		}
		case 2: {
			struct zoz_frontend_source_list list = {};
			zoz_frontend_get_scenes(&list);
			zoz_frontend_source_list_free(&list);
			break;
		}
		case 3: {
			char **scenes = zoz_frontend_get_scene_names();
			forwarded += scenes != nullptr;
			bfree(scenes);
			break;
		}
		case 4:
			names.clear();
			zoz_frontend_get_profiles(names);
			forwarded += !names.empty();
			break;
		default:
			zoz_frontend_open_projector("Scene", 0, nullptr, "x");
			break;
		}
	}
}

TEST_F(FrontendConcurrency, TablesSetClearedAndDeletedUnderConcurrentCalls)
{
	constexpr int cycles = 400;
	const unsigned workers = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));

	std::atomic<bool> stop{false};
	std::atomic<long> forwarded{0};
	std::vector<std::thread> threads;
	for (unsigned i = 0; i < workers; i++)
		threads.emplace_back(hammer, std::cref(stop), std::ref(forwarded));

	fake_table *previous = nullptr;
	for (int cycle = 0; cycle < cycles; cycle++) {
		fake_table *table = create_table();
		table->recording = false;
		table->linger = true;

		/* Odd cycles replace the previous table directly, even ones clear before deleting. */
		zoz_frontend_set_callbacks_internal(table);
		destroy_table(previous);
		previous = nullptr;

		while (table->calls.load() == 0)
			std::this_thread::yield();

		if (cycle % 2 == 0) {
			zoz_frontend_set_callbacks_internal(nullptr);
			destroy_table(table);
		} else {
			previous = table;
		}
	}
	zoz_frontend_set_callbacks_internal(nullptr);
	destroy_table(previous);

	stop = true;
	for (std::thread &t : threads)
		t.join();

	EXPECT_EQ(fake_table::calls_after_destruction.load(), 0);
	EXPECT_GT(forwarded.load(), 0);
	EXPECT_FALSE(zoz_frontend_streaming_active());
}

} // namespace
