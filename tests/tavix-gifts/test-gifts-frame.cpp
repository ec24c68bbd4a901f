/* The frame's side of the gift windows against the stand-in: created hidden at the first sign-in, shown with the
 * banner asked for when the stream starts, a donation emitted on the live's chat listed and the banner asked again,
 * both hidden when the stream stops. */

#include "app-test-util.hpp"
#include "fake-table.hpp"
#include "frame-studio-table.hpp"
#include "live-fixture.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/effects/EffectWidget.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "build-modules.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

class GiftsFrame : public testing::Test {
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
			boxes.push_back({kind, info});
			return true;
		});
		signIn();
		frame = std::make_unique<TavixBasic>();
		frame->on_logined(false, 1);
		ASSERT_TRUE(SaveLiveSettingsThroughPanel(frame.get()));
		boxes.clear();
	}

	void TearDown() override
	{
		frame.reset();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		zoz_service_release(table.service);
		table.service = nullptr;
		zoz_frontend_set_callbacks_internal(nullptr);
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
		if (profile)
			config_close(profile);
		standin.reset();
		if (zoz_initialized())
			zoz_shutdown();
	}

	void signIn() { ASSERT_TRUE(SignInForTest()); }

	void press() { emit SignalDispatcher::instance()->StreamButtonClicked(); }

	QJsonObject lives() { return standin->lives(); }

	/* The chat joins the stand-in's chat server acknowledged for live `vodKey`. */
	int chatJoins(qint64 vodKey)
	{
		const QJsonObject log =
			QJsonDocument::fromJson(standin->control("GET", "/_control/chat").body).object();
		int n = 0;
		for (const QJsonValue &join : log.value("joins").toArray())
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
	std::vector<ShownBox> boxes;
	std::unique_ptr<TavixBasic> frame;
};

TEST_F(GiftsFrame, DonationOnTheLiveChatIsListedAndRefreshesTheBanner)
{
	ASSERT_NE(frame->GiftListWindow(), nullptr) << "made at the first sign-in";
	ASSERT_NE(frame->GiftBanner(), nullptr);
	EXPECT_FALSE(frame->GiftListWindow()->isVisible());
	EXPECT_FALSE(frame->GiftBanner()->isVisible());

	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	const qint64 vodKey = ServiceState::instance()->vodKey;
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	const QString rankPath = QStringLiteral("vozo-gift-sticker-list/%1").arg(vodKey);
	QMetaObject::invokeMethod(frame.get(), "StreamingStarted", Q_ARG(bool, false));
	EXPECT_FALSE(frame->GiftListWindow()->isVisible()) << "no gift yet, nothing to show";
	ASSERT_TRUE(QTest::qWaitFor([&] { return frame->GiftBanner()->isVisible(); }, 10000))
		<< "the live's ranking brings the banner up";
	EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", rankPath) == 1; }, 10000));

	QJsonObject gift{{"count", 30},
			 {"name", QStringLiteral("하트")},
			 {"effect", standin->httpsUrl() + QStringLiteral("/assets/gifts/frame/anim.gif")},
			 {"display_type", 1},
			 {"key", QStringLiteral("frame-gift")},
			 {"combo", 2}};
	const auto reply = standin->control("POST", "/_control/chat/emit",
					    {{"vod_key", QString::number(vodKey)},
					     {"scenario", "donation"},
					     {"nick", QStringLiteral("선물하는사람")},
					     {"gift", gift}});
	ASSERT_EQ(QJsonDocument::fromJson(reply.body).object().value("sent").toInt(), 1);
	ASSERT_TRUE(QTest::qWaitFor([&] { return frame->GiftListWindow()->row("frame-gift") != nullptr; }, 10000));
	GifEffectItem *row = frame->GiftListWindow()->row("frame-gift");
	EXPECT_TRUE(frame->GiftListWindow()->isVisible());
	EXPECT_EQ(row->lbNick->text(), QStringLiteral("선물하는사람"));
	EXPECT_EQ(row->lbPoint->text(), QStringLiteral("30개 후원"));
	EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", rankPath) == 2; }, 10000))
		<< "the donation asks for the ranking again";

	/* A donation of the other display type plays over the chat list. */
	auto *chat = frame->findChild<ChatListWidget *>();
	ASSERT_NE(chat, nullptr);
	gift["display_type"] = 0;
	gift["key"] = QStringLiteral("chat-gift");
	standin->control("POST", "/_control/chat/emit",
			 {{"vod_key", QString::number(vodKey)},
			  {"scenario", "donation"},
			  {"nick", QStringLiteral("채팅후원자")},
			  {"gift", gift}});
	EXPECT_TRUE(QTest::qWaitFor([&] { return !chat->overlay()->isHidden(); }, 10000))
		<< "the donation's picture plays over the chat list";

	QMetaObject::invokeMethod(frame.get(), "StreamingStopped", Q_ARG(bool, false));
	EXPECT_FALSE(frame->GiftListWindow()->isVisible());
	EXPECT_FALSE(frame->GiftBanner()->isVisible());
}

} // namespace
