/* A chat flood against the chat panel as the studio holds it: the panel in a dock of a main window that also holds
 * CHAT_FLOOD_WIDGETS (default 2000) focusable widgets in groups of 40, as the studio's docks do, under the studio's
 * theme, fed by a chat client joined to the stand-in's chat. The stand-in sends CHAT_FLOOD_RATE lines a second (default
 * 1000) for CHAT_FLOOD_SECONDS (default 60). The process runs on one processor (CHAT_FLOOD_CPU, default the last one it
 * may use; the stand-in keeps the others). A first burst of CHAT_FLOOD_BURST lines (default 200) sent at once gives the
 * panel's pace with lines waiting. Printed: how late a 20 ms UI timer fired at worst (the window's answer time), the
 * resident memory at the start, its peak and at the end, the lines the client received, how long the panel took to
 * catch up after the flood, and the rows the panel holds. A window still busy long after the flood is reported and the
 * process ends there. Not run by ctest:
 *   chat-flood --gtest_filter=ChatFlood.*   (QT_QPA_PLATFORM=offscreen) */

#include "chat-bench.hpp"

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/chat/ChatListWidget.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

/* Keeps this thread, and the threads it starts from now on, on one processor; returns it, or -1. */
int PinToOneProcessor()
{
	cpu_set_t mask;
	CPU_ZERO(&mask);
	if (sched_getaffinity(0, sizeof(mask), &mask) != 0)
		return -1;
	int cpu = qEnvironmentVariableIntValue("CHAT_FLOOD_CPU");
	if (!qEnvironmentVariableIsSet("CHAT_FLOOD_CPU"))
		for (int i = 0; i < CPU_SETSIZE; ++i)
			if (CPU_ISSET(i, &mask))
				cpu = i;
	if (cpu < 0)
		return -1;
	CPU_ZERO(&mask);
	CPU_SET(cpu, &mask);
	return sched_setaffinity(0, sizeof(mask), &mask) == 0 ? cpu : -1;
}

/* The studio's main window in the large: many focusable widgets in its central area, the chat panel in a dock. */
struct StudioLikeWindow {
	QMainWindow window;
	ChatListWidget *panel = nullptr;

	explicit StudioLikeWindow(int widgets)
	{
		/* In groups of 40, as docks and their panes hold them. */
		auto *central = new QWidget(&window);
		auto *groups = new QGridLayout(central);
		QWidget *group = nullptr;
		QGridLayout *grid = nullptr;
		for (int i = 0; i < widgets; ++i) {
			if (i % 40 == 0) {
				group = new QWidget(central);
				grid = new QGridLayout(group);
				groups->addWidget(group, i / 400, (i / 40) % 10);
			}
			QWidget *w = nullptr;
			switch (i % 4) {
			case 0:
				w = new QPushButton(QStringLiteral("button %1").arg(i), group);
				break;
			case 1:
				w = new QLineEdit(group);
				break;
			case 2:
				w = new QCheckBox(QStringLiteral("check %1").arg(i), group);
				break;
			default:
				w = new QSpinBox(group);
				break;
			}
			grid->addWidget(w, (i % 40) / 8, i % 8);
		}
		window.setCentralWidget(central);
		auto *dock = new QDockWidget(QStringLiteral("채팅"), &window);
		dock->setObjectName(QStringLiteral("chatDock"));
		auto *contents = new QWidget(dock);
		auto *layout = new QVBoxLayout(contents);
		layout->setContentsMargins(1, 0, 1, 1);
		panel = new ChatListWidget(contents);
		panel->setObjectName(QStringLiteral("chatlistwidget"));
		layout->addWidget(panel);
		dock->setWidget(contents);
		window.addDockWidget(Qt::RightDockWidgetArea, dock);
		window.resize(1366, 768);
		window.show();
	}
};

qint64 NowMs()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		       std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

/* Watches the UI thread from a thread of its own, so that a frozen window is measured too: a 20 ms timer on the UI
 * thread notes when it last ran; the watcher samples every 50 ms how long ago that was (the window's answer time)
 * and the resident memory. When the window has not finished by the deadline it prints what it saw and ends the
 * process (a frozen event loop would never return to the test). */
class Watcher {
public:
	std::atomic<int> received{0};

	Watcher()
	{
		tick.setInterval(20);
		tick.setTimerType(Qt::PreciseTimer);
		QObject::connect(&tick, &QTimer::timeout, &tick, [this] { lastTick = NowMs(); });
		lastTick = NowMs();
		tick.start();
		thread = std::thread([this] { watch(); });
	}
	~Watcher()
	{
		stop = true;
		thread.join();
	}

	/* Starts the figures of the flood: the watcher ends the process if the test is not done by `deadlineMs`. */
	void begin(qint64 floodMs, qint64 deadlineMs, int expected)
	{
		std::lock_guard lock(mutex);
		start = NowMs();
		floodEnd = start + floodMs;
		deadline = start + deadlineMs;
		target = expected;
		startMb = peakMb = ResidentMb();
		floodWorst = worst = 0;
	}
	/* The test is done: the watcher stops judging. */
	void finish()
	{
		std::lock_guard lock(mutex);
		deadline = 0;
	}
	void print(const char *verdict)
	{
		std::lock_guard lock(mutex);
		printf("  received %d of %d lines after %.1f s (%s)\n", received.load(), target,
		       (NowMs() - start) / 1000.0, verdict);
		printf("  window answer: worst %lld ms during the flood, %lld ms overall\n", (long long)floodWorst,
		       (long long)worst);
		printf("  resident memory MB: start %.1f, peak %.1f, now %.1f\n", startMb, peakMb, ResidentMb());
		fflush(stdout);
	}

private:
	void watch()
	{
		while (!stop) {
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			std::unique_lock lock(mutex);
			if (!start)
				continue;
			const qint64 now = NowMs();
			const qint64 late = now - lastTick - 20;
			worst = std::max(worst, late);
			if (now <= floodEnd)
				floodWorst = worst;
			peakMb = std::max(peakMb, ResidentMb());
			if (deadline && now > deadline) {
				lock.unlock();
				print("the window was still busy at the deadline");
				std::_Exit(2);
			}
		}
	}

	QTimer tick;
	std::atomic<qint64> lastTick{0};
	std::atomic<bool> stop{false};
	std::thread thread;
	std::mutex mutex;
	qint64 start = 0;
	qint64 floodEnd = 0;
	qint64 deadline = 0;
	int target = 0;
	double startMb = 0;
	double peakMb = 0;
	qint64 floodWorst = 0;
	qint64 worst = 0;
};

} // namespace

TEST(ChatFlood, AFloodOfLinesKeepsTheWindowAnsweringAndMemoryBounded)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	const int rate = EnvInt("CHAT_FLOOD_RATE", 1000);
	const int seconds = EnvInt("CHAT_FLOOD_SECONDS", 60);
	const int widgets = EnvInt("CHAT_FLOOD_WIDGETS", 2000);
	const int lines = rate * seconds;

	ScratchConfig config;
	WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
	ASSERT_TRUE(App()->InitGlobalConfig());
	App()->InitTheme();
	ChatBenchLive live;
	ASSERT_TRUE(live.open());
	const int cpu = PinToOneProcessor();

	StudioLikeWindow studio(widgets);
	ChatListWidget &panel = *studio.panel;
	panel.resetChat();
	panel.StreamingStart();
	QSocketIoClient client;
	Watcher watcher;
	QObject::connect(&client, &QSocketIoClient::talk, &panel,
			 [&](const QString &channel, const QString &text, UserPtr user, UserChannelPtr userChannel) {
				 ++watcher.received;
				 panel.addTalkMessage(channel, text, user, userChannel);
			 });
	ASSERT_TRUE(live.join(client));
	printf("chat flood: %d lines at %d/s for %d s (processor %d, %d filler widgets, theme %s)\n", lines, rate,
	       seconds, cpu, widgets, qApp->styleSheet().isEmpty() ? "none" : "loaded");
	fflush(stdout);
	/* A first burst, sent at once, settles fonts, styles and caches before the flood's figures; its time is the
	 * panel's pace when it has lines waiting. */
	const int burst = EnvInt("CHAT_FLOOD_BURST", 200);
	QElapsedTimer burstClock;
	burstClock.start();
	ASSERT_TRUE(live.sendLines(burst));
	ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.received >= burst; }, 600000));
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel.pendingLineCount() == 0; }, 600000));
	const qint64 burstMs = std::max<qint64>(1, burstClock.elapsed());
	printf("  a burst of %d lines took %.2f s: %.0f lines/s; %lld shown as rows (%.0f rows/s), %lld counted\n",
	       burst, burstMs / 1000.0, burst * 1000.0 / burstMs, (long long)panel.shownLineCount(),
	       panel.shownLineCount() * 1000.0 / burstMs, (long long)panel.skippedLineCount());
	QTest::qWait(500);
	const qint64 shownBefore = panel.shownLineCount();
	const qint64 skippedBefore = panel.skippedLineCount();

	/* The flood lasts `seconds`; afterwards the panel gets as long again to catch up. */
	watcher.begin(seconds * 1000, 2 * seconds * 1000 + 10000, lines);
	watcher.received = 0;
	ASSERT_TRUE(live.sendLines(lines, rate));
	/* Whether it caught up is printed below; the bench measures either way. */
	(void)QTest::qWaitFor([&] { return watcher.received >= lines && panel.pendingLineCount() == 0; },
			      2 * seconds * 1000 + 5000);
	watcher.finish();
	watcher.print(watcher.received >= lines ? "caught up" : "gave up waiting");
	printf("  panel rows %d; of the flood's lines %lld shown as rows, %lld counted (too many at once)\n",
	       panel.rowCount(), (long long)(panel.shownLineCount() - shownBefore),
	       (long long)(panel.skippedLineCount() - skippedBefore));
	EXPECT_EQ(watcher.received, lines);
	EXPECT_LE(panel.rowCount(), ChatListWidget::maxRows);
	panel.StreamingStop();
	client.close();
}
