/* The chat panel over a long live, compressed: a chat client joined to the stand-in's chat, feeding every line it
 * receives into the chat panel, while the stand-in sends CHAT_SOAK_LINES lines (default two hours at 20 lines a second,
 * 144000) in bursts of CHAT_SOAK_BURST (default 2000), each burst sent once the client has received the one before.
 * Prints the process's resident memory at the start, after each tenth of the lines and at the end, the panel's row
 * count, the lines per second the client and panel took and how many lines the panel showed or counted. Not run by
 * ctest:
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
	/* The resident memory after each tenth of the lines. */
	QList<double> tenths;
	QElapsedTimer clock;
	clock.start();
	int sent = 0;
	while (sent < lines) {
		const int count = std::min(burst, lines - sent);
		ASSERT_TRUE(send(count)) << "the panel stopped receiving after " << received << " lines";
		sent += count;
		while (tenths.size() < 10 && sent >= qint64(lines) * (tenths.size() + 1) / 10)
			tenths.append(ResidentMb());
	}
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel.pendingLineCount() == 0; }, 60000));
	QTest::qWait(200);
	const double end = ResidentMb();
	const double seconds = clock.elapsed() / 1000.0;

	printf("chat soak: %d lines (%.1f h at 20 lines/s) in bursts of %d in %.1f s, %.0f lines/s through client and "
	       "panel; %lld shown as rows, %lld counted\n",
	       sent, sent / 20.0 / 3600.0, burst, seconds, sent / seconds, (long long)panel.shownLineCount(),
	       (long long)panel.skippedLineCount());
	QString series;
	for (double mb : tenths)
		series += QStringLiteral(" %1").arg(mb, 0, 'f', 1);
	printf("resident memory MB: start %.1f, after each tenth%s, end %.1f; panel rows %d (limit %d)\n", start,
	       series.toUtf8().constData(), end, panel.rowCount(), ChatListWidget::maxRows);
	EXPECT_LE(panel.rowCount(), ChatListWidget::maxRows);
	panel.StreamingStop();
	client.close();
}
