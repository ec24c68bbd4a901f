#pragma once

/* The service frame signed in against the stand-in, with the engine, the rtmp services and a 1280x720 profile, and
 * the host's live settings saved once: what the suites that go live through the frame start from. */

#include "app-test-util.hpp"
#include "build-modules.hpp"
#include "frame-studio-table.hpp"
#include "live-fixture.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

class LiveFrameTest : public testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		LoadBuildModules({"rtmp-services"});

		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start({"--rtmp-url", "rtmp://127.0.0.1:1936/live"}));
		/* The chat connects to the stand-in's HTTPS listener, whose certificate the test CA signed. */
		ASSERT_TRUE(trustServiceCa(standin->caFile()));
		ServiceState *state = ServiceState::instance();
		state->clearSignIn();
		state->apiUrl = standin->httpUrl();
		state->privatePassword.clear();
		state->vodKey = 0;

		profile = config_create((config.path() + "/basic.ini").toUtf8().constData());
		config_set_int(profile, "Video", "OutputCX", 1280);
		config_set_int(profile, "Video", "OutputCY", 720);
		table.profile = profile;
		zoz_frontend_set_callbacks_internal(&table);
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			return presentBox(kind, info);
		});
		ASSERT_TRUE(SignInForTest());
		frame = std::make_unique<TavixBasic>();
		frame->on_logined(false, 1);
		ASSERT_TRUE(SaveLiveSettingsThroughPanel(frame.get()));
	}

	void TearDown() override
	{
		frame.reset();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		zoz_service_release(table.service);
		table.service = nullptr;
		zoz_frontend_set_callbacks_internal(nullptr);
		BTMessageBox::setPresenter({});
		ServiceState *state = ServiceState::instance();
		state->clearSignIn();
		state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
		if (profile)
			config_close(profile);
		standin.reset();
		if (zoz_initialized())
			zoz_shutdown();
	}

	/* Every message box the frame shows comes here instead, answered with what this returns. */
	virtual bool presentBox(BTMessageBox::Kind, const BTMessageBoxInfo &) { return true; }

	void signIn() { ASSERT_TRUE(SignInForTest()); }

	void press() { emit SignalDispatcher::instance()->StreamButtonClicked(); }

	QJsonObject lives() { return standin->lives(); }

	/* What the stand-in's chat server has seen. */
	QJsonObject chatLog()
	{
		return QJsonDocument::fromJson(standin->control("GET", "/_control/chat").body).object();
	}

	/* The chat joins the stand-in's chat server acknowledged for live `vodKey`. */
	int chatJoins(qint64 vodKey)
	{
		int n = 0;
		for (const QJsonValue &join : chatLog().value("joins").toArray())
			if (join.toObject().value("vod_key").toString() == QString::number(vodKey) &&
			    join.toObject().value("ok").toBool())
				n++;
		return n;
	}

	int requestsTo(const QString &method, const QString &suffix)
	{
		return standin->requestsTo(suffix, method).size();
	}

	bool waitLive()
	{
		return QTest::qWaitFor([&] { return table.active; }, 10000);
	}
	bool waitIdle()
	{
		return QTest::qWaitFor([&] { return !frame->StartPending(); }, 10000);
	}
	void outputStopped() { QMetaObject::invokeMethod(frame.get(), "liveOutputStopped"); }
	void outputStarted() { QMetaObject::invokeMethod(frame.get(), "liveOutputStarted"); }

	ScratchConfig config;
	std::unique_ptr<StandinProcess> standin;
	StudioTable table;
	config_t *profile = nullptr;
	std::unique_ptr<TavixBasic> frame;
};
