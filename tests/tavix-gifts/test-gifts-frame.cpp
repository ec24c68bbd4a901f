/* The frame's side of the gift windows against the stand-in: created hidden at the first sign-in, shown with the
 * banner asked for when the stream starts, a donation emitted on the live's chat listed and the banner asked again,
 * both hidden when the stream stops. */

#include "app-test-util.hpp"
#include "fake-table.hpp"
#include "frame-studio-table.hpp"
#include "live-frame-fixture.hpp"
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

// One message box the frame asked for, kept as a record instead of being put on screen.
struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

class GiftsFrame : public LiveFrameTest {
protected:
	void SetUp() override
	{
		LiveFrameTest::SetUp();
		// Cleared after the base SetUp, so boxes asked for while it ran do not count towards the
		// test.
		boxes.clear();
	}

	bool presentBox(BTMessageBox::Kind kind, const BTMessageBoxInfo &info) override
	{
		boxes.push_back({kind, info});
		return true;
	}

	std::vector<ShownBox> boxes;
};

TEST_F(GiftsFrame, DonationOnTheLiveChatIsListedAndRefreshesTheBanner)
{
	ASSERT_NE(frame->GiftListWindow(), nullptr) << "made at the first sign-in";
	ASSERT_NE(frame->GiftBanner(), nullptr);
	EXPECT_FALSE(frame->GiftListWindow()->isVisible());
	EXPECT_FALSE(frame->GiftBanner()->isVisible());

	// The steps follow a real start: the button, the live being up, then the output. The key is
	// read after them, since the chat join and the ranking path are both looked up by it.
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	const qint64 vodKey = ServiceState::instance()->vodKey;
	// The chat must be joined before a donation is emitted, or there would be no connection to
	// send it to.
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	const QString rankPath = QStringLiteral("vozo-gift-sticker-list/%1").arg(vodKey);
	// Called by name through the meta-object, so the name and argument type must match the slot.
	// Frame and test share a thread, so the slot has run when this returns and the next line can
	// check without waiting.
	QMetaObject::invokeMethod(frame.get(), "StreamingStarted", Q_ARG(bool, false));
	EXPECT_FALSE(frame->GiftListWindow()->isVisible()) << "no gift yet, nothing to show";
	ASSERT_TRUE(QTest::qWaitFor([&] { return frame->GiftBanner()->isVisible(); }, 10000))
		<< "the live's ranking brings the banner up";
	// Exactly one request so far; this is the baseline for the count of two after the donation.
	EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", rankPath) == 1; }, 10000));

	// Display type 1 sends the gift to the list window, and its key is how the row is found below.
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
	// Counts both requests, the one at the start of the stream and the one the donation caused.
	EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", rankPath) == 2; }, 10000))
		<< "the donation asks for the ranking again";

	/* A donation of the other display type plays over the chat list. */
	auto *chat = frame->findChild<ChatListWidget *>();
	ASSERT_NE(chat, nullptr);
	// The same gift with type 0 and a new key takes the other route, to the overlay of the chat
	// list instead of a row in the window.
	gift["display_type"] = 0;
	gift["key"] = QStringLiteral("chat-gift");
	standin->control("POST", "/_control/chat/emit",
			 {{"vod_key", QString::number(vodKey)},
			  {"scenario", "donation"},
			  {"nick", QStringLiteral("채팅후원자")},
			  {"gift", gift}});
	EXPECT_TRUE(QTest::qWaitFor([&] { return !chat->overlay()->isHidden(); }, 10000))
		<< "the donation's picture plays over the chat list";

	// Both windows must be gone as soon as this returns. The listed gift need not have timed out:
	// stopping hides the list window whether or not it still has rows.
	QMetaObject::invokeMethod(frame.get(), "StreamingStopped", Q_ARG(bool, false));
	EXPECT_FALSE(frame->GiftListWindow()->isVisible());
	EXPECT_FALSE(frame->GiftBanner()->isVisible());
}

} // namespace
