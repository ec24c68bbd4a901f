/* The source name label: it follows its source from any thread, and the label and the source may end in either
 * order, also while the source's destruction is under way on the engine's destruction thread. */

#include "sources-fixture.hpp"

#include "components/ZOZSourceLabel.hpp"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace sourcestest;

namespace {

/* Holds the engine's destruction thread until released, so a source's destruction can be caught half-way. */
class DestroyQueueGate {
public:
	DestroyQueueGate() { zoz_queue_task(ZOZ_TASK_DESTROY, Wait, this, false); }
	~DestroyQueueGate() { Open(); }

	void Open()
	{
		std::lock_guard<std::mutex> lock(mutex);
		open = true;
		changed.notify_all();
	}

private:
	static void Wait(void *param)
	{
		auto *gate = static_cast<DestroyQueueGate *>(param);
		std::unique_lock<std::mutex> lock(gate->mutex);
		gate->changed.wait(lock, [gate]() { return gate->open; });
	}

	std::mutex mutex;
	std::condition_variable changed;
	bool open = false;
};

} // namespace

TEST_F(SourcesTest, SourceLabelFollowsRenamesFromAnyThreadAndReportsTheEnd)
{
	ZOZSource source = MakeSource("color_source", "Before");
	auto label = std::make_unique<ZOZSourceLabel>(source.Get());
	QSignalSpy renamed(label.get(), &ZOZSourceLabel::Renamed);
	QSignalSpy removed(label.get(), &ZOZSourceLabel::Removed);
	QSignalSpy destroyed(label.get(), &ZOZSourceLabel::Destroyed);

	zoz_source_set_name(source, "Here");
	EXPECT_EQ(label->text(), "Here");
	std::thread([&]() { zoz_source_set_name(source, "There"); }).join();
	EXPECT_EQ(label->text(), "Here");
	ASSERT_TRUE(WaitFor([&]() { return label->text() == "There"; }));
	EXPECT_EQ(renamed.count(), 2);

	zoz_source_remove(source);
	ASSERT_TRUE(WaitFor([&]() { return removed.count() == 1; }));
	source.reset();
	ASSERT_TRUE(WaitFor([&]() { return destroyed.count() == 1; }));
	label.reset();
}

TEST_F(SourcesTest, SourceLabelMayEndWhileItsSourceIsBeingDestroyed)
{
	for (bool labelFirst : {true, false}) {
		SCOPED_TRACE(labelFirst ? "label deleted mid-destruction" : "label deleted after the source");
		ZOZSource source = MakeSource("color_source", "Fading");
		auto label = std::make_unique<ZOZSourceLabel>(source.Get());
		{
			DestroyQueueGate gate;
			source.reset(); /* the destruction now waits behind the gate */
			if (labelFirst)
				label.reset();
		}
		zoz_wait_for_destroy_queue();
		Settle();
		label.reset();
		EXPECT_EQ(ZOZSource::Adopt(zoz_get_source_by_name("Fading")).Get(), nullptr);
	}
}
