#pragma once
/* A signed-in host against the local stand-in, with message boxes recorded instead of shown. */

#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/broadcast/CastLive.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

inline bool waitUntil(const std::function<bool()> &condition, int ms = 10000)
{
	return QTest::qWaitFor(condition, ms);
}

class CastFixture : public ::testing::Test {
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
		state->streamingInfo.reset();
		state->privateVozo = false;
		state->privatePassword.clear();
		state->activeItems.clear();
		state->items.clear();
		state->vodKey = 0;
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return answer;
		});
		setCastLiveProbe([this]() { return live; });
	}

	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		setCastLiveProbe({});
		ServiceState::instance()->clearSignIn();
	}

	/* Signs `id` in and keeps its tokens and member in the service state. */
	void signIn(const QString &id, const QString &password) { ASSERT_TRUE(SignInForTest(id, password)); }

	/* The requests the stand-in received whose path ends with `suffix`. */
	QList<QJsonObject> requestsTo(const QString &suffix) { return standin->requestsTo(suffix); }

	/* GETs the host's stored settings from the stand-in. */
	QSharedPointer<UserStreamingInfo> storedSettings()
	{
		QSharedPointer<UserStreamingInfo> stored;
		bool done = false;
		ApiClient::instance()->bt_vozo_stream_setting_info(
			REQ::CAST::VozoStreamSettingInfoReq(),
			[&](const RES::CAST::VozoStreamSettingInfoRes &reply) {
				stored = reply.user_streaming_info;
				done = true;
			},
			[&](const QString &) { done = true; });
		EXPECT_TRUE(waitUntil([&] { return done; }));
		return stored;
	}

	/* Starts a live of the signed-in host on the stand-in and makes it the current one. */
	void createLive()
	{
		REQ::STREAM::CreateStreamReq request;
		request.video_width = 1280;
		request.video_height = 720;
		bool done = false;
		ApiClient::instance()->streams(
			request,
			[&](const RES::STREAM::CreateStreamRes &reply) {
				ASSERT_TRUE(reply.stream);
				ServiceState::instance()->vodKey = reply.stream->vod_key;
				done = true;
			},
			[&](const QString &message) {
				ADD_FAILURE() << message.toStdString();
				done = true;
			});
		ASSERT_TRUE(waitUntil([&] { return done; }));
		live = true;
	}

	std::unique_ptr<StandinProcess> standin;
	std::vector<ShownBox> boxes;
	bool answer = true;
	bool live = false;
};
