#pragma once
/* The signed-in demo host against the local stand-in, with message boxes recorded instead of shown, and helpers that
 * read the requests the stand-in received. */

#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

constexpr qint64 hostKey = 6000000001;
constexpr qint64 viewerKey = 8000000001;

struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

inline bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
	return QTest::qWaitFor(condition, ms);
}

class ModerationFixture : public ::testing::Test {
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
		state->vodKey = 0;
		state->setTopFanKeys(0, 0, 0);
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return answer;
		});
		ASSERT_TRUE(SignInForTest());
	}

	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
	}

	/* The API requests received so far whose path ends with `suffix` (and whose method is `method`). */
	QList<QJsonObject> requestsTo(const QString &suffix, const QString &method = QString())
	{
		return standin->requestsTo(suffix, method);
	}

	/* The stand-in's moderation state: managers, blocks, chat blocks, uploads and reports. */
	QJsonObject moderationState()
	{
		return QJsonDocument::fromJson(standin->control("GET", "/_control/moderation").body).object();
	}

	/* Runs one REST call that reports through `done` and waits for it. */
	void runCall(const std::function<void(std::function<void(bool)> done)> &call)
	{
		bool finished = false;
		call([&](bool) { finished = true; });
		ASSERT_TRUE(waitUntil([&] { return finished; }));
	}

	/* Appoints `userKey` as a manager of the host directly through the client. */
	void appoint(qint64 userKey)
	{
		REQ::USER::ManagerInsertReq request;
		request.action_user_key = hostKey;
		request.user_key = userKey;
		bool ok = false;
		runCall([&](std::function<void(bool)> done) {
			ApiClient::instance()->manager_insert(
				request,
				[&ok, done](const RES::USER::ManagerInsertRes &) {
					ok = true;
					done(true);
				},
				[done](const QString &) { done(false); });
		});
		ASSERT_TRUE(ok);
	}

	/* Blocks (live or chat) `userKey` directly through the client. */
	void blockDirectly(qint64 userKey, bool chat)
	{
		bool ok = false;
		if (chat) {
			REQ::BLOCK::ChatBlockingInsertReq request;
			request.action_user_key = request.bj_user_key = hostKey;
			request.target_user_key = userKey;
			runCall([&](std::function<void(bool)> done) {
				ApiClient::instance()->chat_blocking_insert(
					request,
					[&ok, done](const RES::BLOCK::ChatBlockingInsertRes &) {
						ok = true;
						done(true);
					},
					[done](const QString &) { done(false); });
			});
		} else {
			REQ::BLOCK::BlockingInsertReq request;
			request.action_user_key = request.bj_user_key = hostKey;
			request.take_user_key = userKey;
			runCall([&](std::function<void(bool)> done) {
				ApiClient::instance()->blocking_insert(
					request,
					[&ok, done](const RES::BLOCK::BlockingInsertRes &) {
						ok = true;
						done(true);
					},
					[done](const QString &) { done(false); });
			});
		}
		ASSERT_TRUE(ok);
	}

	static bool hasBearer(const QJsonObject &request)
	{
		return request.value("headers").toObject().value("authorization").toString().startsWith("Bearer ");
	}

	std::unique_ptr<StandinProcess> standin;
	std::vector<ShownBox> boxes;
	bool answer = true;
};
