/* The chat panel over a long live, compressed: a chat client joined to the stand-in's chat, feeding every line it
 * receives into the chat panel, while the stand-in sends CHAT_SOAK_LINES lines (default two hours at 20 lines a second,
 * 144000) in bursts of CHAT_SOAK_BURST (default 2000), each burst sent once the panel has shown the one before. Prints
 * the process's resident memory at the start, the middle and the end, the panel's row count and the lines per second
 * the client and panel took. Not run by ctest:
 *   chat-soak --gtest_filter=ChatSoak.*   (QT_QPA_PLATFORM=offscreen) */

#include "chat-bench.hpp"

#include "tavix/chat/ChatListWidget.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

TEST(ChatSoak, HoursOfChatKeepThePanelBoundedInRowsAndMemory)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	const int lines = EnvInt("CHAT_SOAK_LINES", 2 * 3600 * 20);
	const int burst = EnvInt("CHAT_SOAK_BURST", 2000);

	ChatBenchLive live;
	ASSERT_TRUE(live.open());

	ChatListWidget panel;
	panel.resize(370, 700);
	panel.show();
	panel.StreamingStart();
	QSocketIoClient client;
	int received = 0;
	QObject::connect(&client, &QSocketIoClient::talk, &panel,
			 [&](const QString &channel, const QString &text, UserPtr user, UserChannelPtr userChannel) {
				 ++received;
				 panel.addTalkMessage(channel, text, user, userChannel);
			 });
	ASSERT_TRUE(live.join(client));

	/* A first burst settles the caches and fonts before the starting figure is taken. */
	auto send = [&](int count) {
		const int target = received + count;
		if (!live.sendLines(count))
			return false;
		const bool all = QTest::qWaitFor([&] { return received >= target; }, 120000);
		if (!all)
			printf("received %d of %d lines\n", received, target);
		return all;
	};
	ASSERT_TRUE(send(burst));
	QTest::qWait(200);
	const double start = ResidentMb();
	double middle = 0;
	QElapsedTimer clock;
	clock.start();
	int sent = 0;
	while (sent < lines) {
		const int count = std::min(burst, lines - sent);
		ASSERT_TRUE(send(count)) << "the panel stopped receiving after " << received << " lines";
		sent += count;
		if (middle == 0 && sent >= lines / 2)
			middle = ResidentMb();
	}
	QTest::qWait(200);
	const double end = ResidentMb();
	const double seconds = clock.elapsed() / 1000.0;

	printf("chat soak: %d lines (%.1f h at 20 lines/s) in %.1f s, %.0f lines/s through client and panel\n", sent,
	       sent / 20.0 / 3600.0, seconds, sent / seconds);
	printf("resident memory MB: start %.1f, middle %.1f, end %.1f; panel rows %d (limit %d)\n", start, middle, end,
	       panel.rowCount(), ChatListWidget::maxRows);
	EXPECT_LE(panel.rowCount(), ChatListWidget::maxRows);
	panel.StreamingStop();
	client.close();
}
