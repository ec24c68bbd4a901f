/*
 * Checks the event, semaphore and thread-name wrappers of util/threading.h. Events are first
 * driven from a single thread to pin down their return codes, then shared with waiting threads
 * that count their wake-ups in atomics. The calling thread joins its workers before it reads the
 * final totals and destroys the shared object.
 */
#include <gtest/gtest.h>

#include "util/threading.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

/* Waits here are bounded: a broken event fails the test instead of hanging it. */
static const unsigned long kBoundMs = 10000;

TEST(ThreadingEvent, AutoResetsAfterOneWakeManualStaysSet)
{
	os_event_t *autoev = nullptr, *manual = nullptr;
	ASSERT_EQ(os_event_init(&autoev, OS_EVENT_TYPE_AUTO), 0);
	ASSERT_EQ(os_event_init(&manual, OS_EVENT_TYPE_MANUAL), 0);

	// A new event starts unset, so the first try finds nothing to take.
	EXPECT_EQ(os_event_try(autoev), EAGAIN);
	os_event_signal(autoev);
	EXPECT_EQ(os_event_try(autoev), 0);
	EXPECT_EQ(os_event_try(autoev), EAGAIN) << "an auto event is consumed by one wait";
	os_event_signal(autoev);
	EXPECT_EQ(os_event_timedwait(autoev, kBoundMs), 0);
	EXPECT_EQ(os_event_timedwait(autoev, 1), ETIMEDOUT);

	os_event_signal(manual);
	EXPECT_EQ(os_event_try(manual), 0);
	EXPECT_EQ(os_event_wait(manual), 0);
	EXPECT_EQ(os_event_timedwait(manual, 1), 0) << "a manual event stays set until reset";
	os_event_reset(manual);
	EXPECT_EQ(os_event_try(manual), EAGAIN);
	EXPECT_EQ(os_event_timedwait(manual, 1), ETIMEDOUT);

	os_event_destroy(autoev);
	os_event_destroy(manual);
	os_event_destroy(nullptr);
}

TEST(ThreadingEvent, ManualReleasesEveryWaiterAutoReleasesOne)
{
	os_event_t *manual = nullptr, *autoev = nullptr;
	ASSERT_EQ(os_event_init(&manual, OS_EVENT_TYPE_MANUAL), 0);
	ASSERT_EQ(os_event_init(&autoev, OS_EVENT_TYPE_AUTO), 0);

	std::atomic<int> woken{0}, timed_out{0};
	std::vector<std::thread> waiters;
	// A waiter may reach its wait before or after the signal. Both orders pass, because the manual
	// event stays set.
	for (int i = 0; i < 4; i++)
		waiters.emplace_back([&] {
			if (os_event_timedwait(manual, kBoundMs) == 0)
				woken++;
		});
	os_event_signal(manual);
	for (auto &t : waiters)
		t.join();
	EXPECT_EQ(woken.load(), 4);

	/* Two waiters, one signal: exactly one gets through; the second is released
	 * by a second signal once the first has reported. */
	woken = 0;
	// The threads are already joined here; destroying a joinable std::thread would end the
	// process.
	waiters.clear();
	for (int i = 0; i < 2; i++)
		waiters.emplace_back([&] {
			if (os_event_timedwait(autoev, kBoundMs) == 0)
				woken++;
			else
				timed_out++;
		});
	os_event_signal(autoev);
	// Watching timed_out as well lets the loop end even if no waiter is ever woken.
	while (woken.load() == 0 && timed_out.load() == 0)
		std::this_thread::yield();
	// A signal still pending would make this return 0 and take it away from the second waiter.
	EXPECT_EQ(os_event_try(autoev), EAGAIN) << "the signal was consumed by the waiter";
	os_event_signal(autoev);
	for (auto &t : waiters)
		t.join();
	EXPECT_EQ(woken.load(), 2);
	EXPECT_EQ(timed_out.load(), 0);

	os_event_destroy(manual);
	os_event_destroy(autoev);
}

TEST(ThreadingSemaphore, CountsPostsAcrossThreads)
{
	os_sem_t *sem = nullptr;
	// The starting count of 2 lets both waits below pass without a post and leaves 0, so the
	// consumer needs all three posts.
	ASSERT_EQ(os_sem_init(&sem, 2), 0);
	EXPECT_EQ(os_sem_wait(sem), 0);
	EXPECT_EQ(os_sem_wait(sem), 0);

	std::atomic<int> passed{0};
	std::thread consumer([&] {
		for (int i = 0; i < 3; i++) {
			os_sem_wait(sem);
			passed++;
		}
	});
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(os_sem_post(sem), 0);
	consumer.join();
	EXPECT_EQ(passed.load(), 3);

	os_sem_destroy(sem);
	EXPECT_EQ(os_sem_init(&sem, -1), -1);
}

TEST(ThreadingName, LongNamesAreCut)
{
	std::thread t([] {
		// Linux allows 16 bytes for a thread name including the terminator, so 15 characters
		// remain. A separate thread keeps the test runner's own name unchanged.
		os_set_thread_name("a-thread-name-longer-than-fifteen");
		char name[32] = {0};
		pthread_getname_np(pthread_self(), name, sizeof(name));
		EXPECT_STREQ(name, "a-thread-name-l");
	});
	t.join();
}
