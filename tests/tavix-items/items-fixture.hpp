#pragma once
/* A signed-in host with a live on the local stand-in, message boxes answered by the test, and helpers for the item
 * windows' modal dialogs. */

#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

// Keeps the event loop running while it waits; false means `condition` did not hold within `ms`.
inline bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
	return QTest::qWaitFor(condition, ms);
}

/* Runs `act` on the first modal dialog of type T that opens within 5 s (polling the event loop), once. */
template <class T> void whenModalOpens(std::function<void(T *)> act)
{
	// Must be set up before the dialog opens, since a modal exec() blocks the caller. The timer
	// has no parent and deletes itself on both ways out.
	auto *poll = new QTimer();
	poll->setInterval(20);
	auto ticks = std::make_shared<int>(0);
	QObject::connect(poll, &QTimer::timeout, poll, [poll, act, ticks]() {
		auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
		if (!dialog) {
			// 250 ticks of 20 ms are the 5 s. Giving up is silent, so the caller has to check that
			// `act` ran.
			if (++*ticks > 250) {
				poll->stop();
				poll->deleteLater();
			}
			return;
		}
		// Stopped before `act`, which may run an event loop itself; another tick there would call
		// `act` again.
		poll->stop();
		poll->deleteLater();
		act(dialog);
	});
	poll->start();
}

class ItemsFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start());
		ServiceState *state = ServiceState::instance();
		state->apiUrl = standin->httpUrl();
		state->webUrl = QStringLiteral("https://shop.example.test");
		state->privateVozo = false;
		state->activeItems.clear();
		state->items.clear();
		state->starCount = 1200;
		state->vodKey = 0;
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return answer ? answer(kind, info) : true;
		});
		ASSERT_TRUE(SignInForTest());
		createLive();
	}

	void TearDown() override
	{
		// The presenter captures this fixture and must not outlive it.
		BTMessageBox::setPresenter({});
		setCastLiveProbe({});
		ServiceState::instance()->activeItems.clear();
		ServiceState::instance()->items.clear();
		ServiceState::instance()->clearSignIn();
	}

	void createLive()
	{
		REQ::STREAM::CreateStreamReq request;
		request.video_width = 1280;
		request.video_height = 720;
		bool done = false;
		ApiClient::instance()->streams(
			request,
			[&](const RES::STREAM::CreateStreamRes &reply) {
				// Without a stream in the reply vodKey keeps the 0 from SetUp, and the last
				// assertion fails.
				if (reply.stream)
					ServiceState::instance()->vodKey = reply.stream->vod_key;
				done = true;
			},
			[&](const QString &message) {
				ADD_FAILURE() << message.toStdString();
				// An error ends the wait too, instead of letting it run into the timeout.
				done = true;
			});
		ASSERT_TRUE(waitUntil([&] { return done; }));
		ASSERT_NE(ServiceState::instance()->vodKey, 0);
	}

	// Needs a signed-in member.
	qint64 hostKey() const { return ServiceState::instance()->member->user_key; }

	/* Sets the host's holdings, boosts, stars and running applications ([{item_sn, effect_su, seconds}]). */
	QJsonObject setItems(QJsonObject body)
	{
		body.insert("user_key", double(hostKey()));
		const auto reply = standin->control("POST", "/_control/items", body);
		EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
		return QJsonDocument::fromJson(reply.body).object();
	}

	QList<QJsonObject> requestsTo(const QString &suffix, const QString &method = QString())
	{
		return standin->requestsTo(suffix, method);
	}

	/* The boxes of `kind` shown so far. */
	std::vector<BTMessageBoxInfo> boxesOf(BTMessageBox::Kind kind) const
	{
		std::vector<BTMessageBoxInfo> out;
		for (const ShownBox &box : boxes)
			if (box.kind == kind)
				out.push_back(box.info);
		return out;
	}

	std::unique_ptr<StandinProcess> standin;
	std::vector<ShownBox> boxes;
	// While unset, each box is answered with true.
	std::function<bool(BTMessageBox::Kind, const BTMessageBoxInfo &)> answer;
};
