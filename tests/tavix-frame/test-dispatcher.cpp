/* The dispatcher: every relay slot re-emits its signal with its own arguments, and the chat client's signals cross
 * from a network thread to receivers on the UI thread. */

#include "tavix/state/SignalDispatcher.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace {

TEST(Dispatcher, EachSlotReEmitsItsSignalWithItsArguments)
{
	SignalDispatcher *d = SignalDispatcher::instance();
	ASSERT_EQ(d, SignalDispatcher::instance());
	struct Case {
		const char *signal;
		std::function<void()> call;
		QVariantList arguments;
	};
	const Case cases[] = {
		{SIGNAL(StreamButtonClicked()), [d]() { d->StreamActionTriggered(); }, {}},
		{SIGNAL(viewPlusItemUse()), [d]() { d->sendViewPlusItemUse(); }, {}},
		{SIGNAL(changedBookMark(int)), [d]() { d->sendChangBookMark(17); }, {17}},
		{SIGNAL(showBookMarkUser()), [d]() { d->sendShowBookMarkUser(); }, {}},
		{SIGNAL(downloadProgress(qlonglong, qlonglong)),
		 [d]() { d->sendDownloadProgress(5000000000LL, 9000000000LL); },
		 {5000000000LL, 9000000000LL}},
		{SIGNAL(downloadStateChanged(int)), [d]() { d->sendDownloadStateChanged(3); }, {3}},
		{SIGNAL(createTavixSource(QString)),
		 [d]() { d->setCreateTavixSource("qlor_vede_source"); },
		 {QString("qlor_vede_source")}},
		{SIGNAL(visibleTavixSource(QString, bool)),
		 [d]() { d->setVisibleTavixSource("tavix_kit_goal", true); },
		 {QString("tavix_kit_goal"), true}},
		{SIGNAL(visibleCastSet(bool)), [d]() { d->setVisibleCastSet(false); }, {false}},
		{SIGNAL(visibleChat(bool)), [d]() { d->setVisibleChat(true); }, {true}},
		{SIGNAL(visibleVede(bool)), [d]() { d->setVisibleVede(true); }, {true}},
		{SIGNAL(showItemWindow()), [d]() { d->setShowItemWindow(); }, {}},
		{SIGNAL(removeTavixKit(QString)),
		 [d]() { d->setRemoveTavixKit("tavix_kit_alert"); },
		 {QString("tavix_kit_alert")}},
		{SIGNAL(showScriptsWindow()), [d]() { d->setShowScriptsWindow(); }, {}},
		/* The main window emits the refusal itself; no relay slot stands in front of it. */
		{SIGNAL(streamStartRefused(int)), [d]() { emit d->streamStartRefused(2); }, {2}},
	};
	/* Every signal is watched, so an emission of a wrong one shows up as well. */
	const QMetaObject *meta = d->metaObject();
	std::vector<std::unique_ptr<QSignalSpy>> spies;
	std::vector<QByteArray> names;
	for (int i = meta->methodOffset(); i < meta->methodCount(); i++) {
		const QMetaMethod method = meta->method(i);
		if (method.methodType() != QMetaMethod::Signal)
			continue;
		spies.push_back(std::make_unique<QSignalSpy>(d, method));
		names.push_back(QByteArray("2") + method.methodSignature());
	}
	ASSERT_EQ(spies.size(), 16u);

	for (const Case &c : cases) {
		for (auto &spy : spies)
			spy->clear();
		c.call();
		/* Nothing is merged or filtered: a second call emits a second time. */
		c.call();
		for (size_t i = 0; i < spies.size(); i++) {
			const bool expected = names[i] == QMetaObject::normalizedSignature(c.signal);
			ASSERT_EQ(spies[i]->count(), expected ? 2 : 0) << c.signal << " / " << names[i].constData();
			if (expected) {
				EXPECT_EQ(spies[i]->first(), c.arguments) << c.signal;
			}
		}
	}
}

TEST(Dispatcher, ItemGiftFromANetworkThreadArrivesOnTheUiThreadUnchanged)
{
	SignalDispatcher *d = SignalDispatcher::instance();
	UserPtr user(new User);
	UserChannelPtr channel(new UserChannel);

	QObject receiver;
	QString gotText;
	UserPtr gotUser;
	UserChannelPtr gotChannel;
	QThread *gotThread = nullptr;
	QObject::connect(d, &SignalDispatcher::itemGift, &receiver,
			 [&](const QString &serialized, UserPtr u, UserChannelPtr c) {
				 gotText = serialized;
				 gotUser = u;
				 gotChannel = c;
				 gotThread = QThread::currentThread();
			 });
	int bookmarks = -1;
	QObject::connect(d, &SignalDispatcher::changedBookMark, &receiver, [&](int count) { bookmarks = count; });

	QThread *network = QThread::create([&]() {
		emit d->itemGift(QStringLiteral("{\"item\":7}"), user, channel);
		emit d->changedBookMark(42);
	});
	network->start();
	ASSERT_TRUE(network->wait(10000));
	delete network;
	/* Queued: nothing has run before the UI thread's events are processed. */
	EXPECT_EQ(gotThread, nullptr);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return gotThread != nullptr && bookmarks == 42; }));
	EXPECT_EQ(gotThread, QCoreApplication::instance()->thread());
	EXPECT_EQ(gotText, QStringLiteral("{\"item\":7}"));
	EXPECT_EQ(gotUser, user);
	EXPECT_EQ(gotChannel, channel);
}

} // namespace
