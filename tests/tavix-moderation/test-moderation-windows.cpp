/* The name card, the manager list and the block window against the stand-in: what they show, the requests their
 * buttons send (once per action), and plain-text rendering of hostile nicks. */

#include "moderation-fixture.hpp"

#include "tavix/login/AutoHeightTextEdit.hpp"
#include "tavix/moderation/BlockWindow.hpp"
#include "tavix/moderation/ManagerWindow.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/widgets/LevelLabel.hpp"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Moderation = ModerationFixture;

/* The name-card reply of `target` as the chat panel receives it. */
QSharedPointer<RES::POPUP::BtNamecardRes> fetchCard(qint64 target)
{
	// The reply is copied through its JSON form into a shared record, so the card outlives the
	// callback that receives it. Both callbacks end the wait: a refused request also returns a
	// card, but an unfilled one, so a test that needs the viewer's record checks user_info before
	// using it.
	auto card = QSharedPointer<RES::POPUP::BtNamecardRes>::create();
	bool done = false;
	REQ::POPUP::BtNamecardReq request;
	request.action_user_key = hostKey;
	request.target_user_key = target;
	request.fb_mode = QStringLiteral("action");
	ApiClient::instance()->bt_namecard(
		request,
		[&](const RES::POPUP::BtNamecardRes &reply) {
			card->fromJson(reply.toJson());
			done = true;
		},
		[&](const QString &) { done = true; });
	EXPECT_TRUE(waitUntil([&] { return done; }));
	return card;
}

QSharedPointer<UserInfo> userWith(qint64 key, int honour)
{
	auto user = QSharedPointer<UserInfo>::create();
	user->user_key = key;
	user->nick = QStringLiteral("시청자");
	user->profile_id = QStringLiteral("viewer");
	user->honor_level = honour;
	return user;
}

template <class T> T *child(QWidget *window, const char *name)
{
	// Yields null unless a descendant has both this object name and the type T. The callers
	// dereference the result at once, so the names here have to follow the object names in the
	// windows.
	return window->findChild<T *>(QLatin1String(name));
}

TEST_F(Moderation, NameCardShowsHonourFanBadgeAndPlainNicks)
{
	struct HonourCase {
		int level;
		bool shown;
		const char *name;
	};
	// Level 9 is the last one without a grade and 10 the first with one. 50 and 99 expect the same
	// name, so the top grade has to hold far above the level where it begins.
	const HonourCase honours[] = {{9, false, ""},
				      {10, true, "Emerald"},
				      {29, true, "Ruby"},
				      {39, true, "Yellow Diamond"},
				      {49, true, "Blue Diamond"},
				      {50, true, "Pink Diamond"},
				      {99, true, "Pink Diamond"}};
	NameCardWindow card;
	// A child's isVisible() is false as long as its window is hidden, so without this the checks
	// for shown parts could not pass.
	card.show();
	for (const HonourCase &c : honours) {
		SCOPED_TRACE(c.level);
		// The same card is refilled for every level, so a frame or a name left over from the
		// previous fill would be noticed. The level goes in twice, inside the user record and as
		// the last argument.
		card.setUserInfo(userWith(viewerKey, c.level), 0, 0, 0, 0, 0, "N", {}, 0, 0, 0, {}, "N", c.level);
		EXPECT_EQ(child<QWidget>(&card, "frame_3")->isVisible(), c.shown);
		if (c.shown) {
			EXPECT_EQ(child<QLabel>(&card, "lbHonor_name")->text(), QLatin1String(c.name));
		}
	}
	const int ranks[] = {-1, 0, 7};
	for (int rank : ranks) {
		// Here the rank varies and the honour level stays 0. Ranks -1 and 0 must both hide the
		// badge, while 7 shows it as "F7".
		card.setUserInfo(userWith(viewerKey, 0), 0, 0, 0, 0, 0, "N", {}, 0, 0, rank, {}, "n", 0);
		auto *badge = child<FanLevelLabel>(&card, "lbFanLv");
		EXPECT_EQ(badge->isVisible(), rank > 0);
		if (rank > 0) {
			EXPECT_EQ(badge->text(), QStringLiteral("F7"));
		}
	}
	/* Neither "y" nor "N" asks for the manager list. */
	EXPECT_TRUE(requestsTo(QStringLiteral("/user/manager/%1").arg(hostKey)).isEmpty());

	const qint64 hostile[] = {8000000002, 8000000003};
	for (qint64 key : hostile) {
		const auto reply = fetchCard(key);
		// The lines below dereference user_info, which is missing when fetchCard got no usable
		// reply.
		ASSERT_TRUE(reply->user_info);
		card.setNameCard(*reply);
		auto *nick = child<QLabel>(&card, "lbNick");
		// A QLabel left at its default format guesses from the text and would render a nick that
		// looks like markup. The fixed plain format together with the unchanged text proves that
		// the tags are shown as characters.
		EXPECT_EQ(nick->textFormat(), Qt::PlainText);
		EXPECT_EQ(nick->text(), reply->user_info->nick);
		EXPECT_TRUE(nick->text().startsWith('<'));
		EXPECT_EQ(child<QLabel>(&card, "lbID")->textFormat(), Qt::PlainText);
	}
	/* The card's own request went with the host's token (U8). */
	for (const QJsonObject &request : requestsTo("/popup/bt-namecard"))
		EXPECT_TRUE(hasBearer(request));
}

TEST_F(Moderation, NameCardLooksUpManagerAndBlockStateAndReleasesAManager)
{
	// The order sets the serials: the first appointment gets 3000000001 and the viewer 3000000002,
	// which is the number the card must find and later send for the release. The other manager has
	// to survive that release.
	appoint(8000000004);
	appoint(viewerKey);
	// With false the viewer goes on the block list, with true into the chat block. The two are
	// separate records, and the card reports them separately.
	blockDirectly(viewerKey, false);
	blockDirectly(viewerKey, true);
	ServiceState::instance()->setTopFanKeys(0, viewerKey, 0);
	QCoreApplication::processEvents();

	NameCardWindow card;
	card.show();
	card.setNameCard(*fetchCard(viewerKey));
	// Filling the card starts lookups that answer later, so the manager and block states mean
	// nothing before this point.
	ASSERT_TRUE(waitUntil([&] { return card.lookupsDone(); }));
	EXPECT_TRUE(card.managerState());
	EXPECT_EQ(card.managerSn(), 3000000002LL);
	EXPECT_TRUE(card.listBlocked());
	EXPECT_TRUE(card.chatBlocked());
	EXPECT_TRUE(child<QLabel>(&card, "lbM")->isVisible());
	auto *button = child<QPushButton>(&card, "btnManager");
	EXPECT_EQ(button->text(), QStringLiteral("매니저해제"));

	QSignalSpy blocks(&card, &NameCardWindow::block);
	child<QPushButton>(&card, "btnBlock")->click();
	ASSERT_EQ(blocks.size(), 1);
	// The signal carries the viewer's key first, then the two block states, both set here, and as
	// its fourth argument whether the card shows a ghost.
	EXPECT_EQ(blocks[0][0].toLongLong(), viewerKey);
	EXPECT_TRUE(blocks[0][1].toBool());
	EXPECT_TRUE(blocks[0][2].toBool());

	/* No to the question sends nothing; yes removes the manager and hides the card. */
	answer = false;
	button->click();
	EXPECT_TRUE(requestsTo("/user/manager", "DELETE").isEmpty());
	answer = true;
	button->click();
	ASSERT_TRUE(waitUntil([&] { return !card.isVisible(); }));
	const QList<QJsonObject> removals = requestsTo("/user/manager", "DELETE");
	ASSERT_EQ(removals.size(), 1);
	// The removal names the manager by serial, not by user key. The value exceeds 32 bits, but a
	// double holds it exactly, so comparing it as a JSON number loses nothing.
	EXPECT_EQ(removals[0].value("body").toObject().value("manager_sn").toDouble(), 3000000002.0);
	EXPECT_EQ(moderationState().value("managers").toArray().size(), 1);
}

TEST_F(Moderation, BlockListLookupPagesByBlockSnAndStops)
{
	// `pages` is the number of list requests one lookup may send. A viewer found on the first page
	// ends it after one request; one who is not blocked at all costs both pages of the long list.
	struct PagingCase {
		const char *scenario;
		bool blockViewer;
		int pages;
		bool found;
	};
	/* 150 entries: the viewer, blocked after them, is on the second page; a peer that ignores the offset answers
	 * the same page again and the card stops at once instead of asking for ever. */
	const PagingCase cases[] = {
		{"normal", true, 1, true},
		{"many_blocks", true, 2, true},
		{"many_blocks", false, 2, false},
		{"ignore_offset", false, 2, false},
	};
	for (const PagingCase &c : cases) {
		SCOPED_TRACE(c.scenario);
		// Every case starts from a fresh server state and signs in again. The viewer is blocked
		// after the scenario is set, which puts that entry behind the scenario's own.
		ASSERT_TRUE(standin->reset());
		ASSERT_TRUE(SignInForTest());
		ASSERT_TRUE(standin->setScenario(QLatin1String(c.scenario)));
		if (c.blockViewer)
			blockDirectly(viewerKey, false);
		const int before = int(requestsTo("/block/user-blocks").size());
		NameCardWindow card;
		card.setUserInfo(userWith(viewerKey, 0), 0, 0, 0, 0, 0, "N", {}, 0, 0, 0, {}, "N", 0);
		ASSERT_TRUE(waitUntil([&] { return card.lookupsDone(); }));
		// The lookup already counts as done here; the pause gives a surplus page request time to
		// arrive before the requests are counted.
		QTest::qWait(50);
		EXPECT_EQ(card.listBlocked(), c.found);
		EXPECT_EQ(int(requestsTo("/block/user-blocks").size()) - before, c.pages);
	}
}

TEST_F(Moderation, GhostCardAndStaleLookupsOfAnEarlierViewer)
{
	// The appointment gives the first lookup something to find. Without it a late reply could not
	// turn managerState() true, and the check below would prove nothing.
	appoint(viewerKey);
	NameCardWindow card;
	card.show();
	card.setNameCard(*fetchCard(viewerKey));
	/* Refilled before the lookups answer: their replies must not mark the ghost as a manager. */
	card.setGhostInfo(viewerKey, QStringLiteral("<b>익명</b>"), QString());
	// A fixed wait, because success means that nothing changes and there is no event to wait for.
	// The earlier viewer's replies are meant to arrive within it.
	QTest::qWait(300);
	EXPECT_FALSE(card.managerState());
	EXPECT_FALSE(card.listBlocked());
	EXPECT_FALSE(child<QPushButton>(&card, "btnManager")->isVisible());
	EXPECT_FALSE(child<QLabel>(&card, "lbID")->isVisible());
	EXPECT_EQ(child<QLabel>(&card, "lbNick")->text(), QStringLiteral("<b>익명</b>"));
	QSignalSpy blocks(&card, &NameCardWindow::block);
	child<QPushButton>(&card, "btnBlock")->click();
	ASSERT_EQ(blocks.size(), 1);
	EXPECT_TRUE(blocks[0][3].toBool());
	EXPECT_FALSE(blocks[0][1].toBool());
	EXPECT_FALSE(blocks[0][2].toBool());
}

TEST_F(Moderation, ManagerWindowPlacesTheCandidateAndAppointsOnce)
{
	struct ListCase {
		int managers;
		int candidateRow;
	};
	// The window has five rows, 0 to 4. With four managers the candidate takes row 4, the last
	// one; with five there is no row left, so OK stays disabled and the message mentions the 5.
	const ListCase cases[] = {{0, 0}, {4, 4}, {5, -1}};
	for (const ListCase &c : cases) {
		SCOPED_TRACE(c.managers);
		ASSERT_TRUE(standin->reset());
		ASSERT_TRUE(SignInForTest());
		for (int i = 0; i < c.managers; i++)
			appoint(8000000002 + i);
		ManagerWindow window;
		window.candidateKey = viewerKey;
		window.candidateNick = QStringLiteral("<b>x</b>다섯글자");
		window.search_list();
		// The message box is empty until the list has been answered and is filled in both
		// outcomes, so its text marks the end of the search.
		ASSERT_TRUE(waitUntil([&] { return !window.messageBox()->toPlainText().isEmpty(); }));
		EXPECT_EQ(window.okButton()->isEnabled(), c.candidateRow >= 0);
		if (c.candidateRow >= 0) {
			EXPECT_EQ(window.row(c.candidateRow)->value(), viewerKey);
			// A row shows the first four characters of a longer nick and then dots: "<b>x</b>다섯글자"
			// becomes "<b>x...". The message keeps the whole nick, tags included. The
			// four-character nick further down is not shortened.
			EXPECT_EQ(window.row(c.candidateRow)->shownNick(), QStringLiteral("<b>x..."));
			EXPECT_TRUE(window.messageBox()->toPlainText().contains(QStringLiteral("[<b>x</b>다섯글자]")));
		} else {
			EXPECT_TRUE(window.messageBox()->toPlainText().contains(QStringLiteral("5")));
		}
		if (c.managers > 0) {
			// value() differs by kind of row: an appointed manager's row holds the manager serial,
			// the candidate's row holds the user key.
			EXPECT_EQ(window.row(0)->value(), 3000000001LL);
		}
	}

	ASSERT_TRUE(standin->reset());
	ASSERT_TRUE(SignInForTest());
	ManagerWindow window;
	window.candidateKey = viewerKey;
	window.candidateNick = QStringLiteral("넷글자임");
	window.search_list();
	ASSERT_TRUE(waitUntil([&] { return window.okButton()->isEnabled(); }));
	EXPECT_EQ(window.row(0)->shownNick(), QStringLiteral("넷글자임"));
	// The second click comes before the event loop can deliver a reply to the first, so the window
	// itself has to hold it back.
	window.okButton()->click();
	window.okButton()->click();
	ASSERT_TRUE(waitUntil([&] { return window.result() == QDialog::Accepted && !boxes.empty(); }));
	// Leaves time for a second appointment to reach the server before the requests are counted.
	QTest::qWait(100);
	EXPECT_EQ(requestsTo("/user/manager", "POST").size(), 1);
	EXPECT_EQ(boxes.back().kind, BTMessageBox::Toast);
	EXPECT_EQ(moderationState().value("managers").toArray().size(), 1);
}

TEST_F(Moderation, ManagerWindowRemovalReloadsAndFailuresShowABox)
{
	appoint(8000000004);
	ManagerWindow window;
	window.candidateKey = viewerKey;
	window.candidateNick = QStringLiteral("후보");
	window.search_list();
	ASSERT_TRUE(waitUntil([&] { return window.row(1)->value() == viewerKey; }));
	// Both calls pass the same serial, since the list is not reloaded between them, and one DELETE
	// must result. After the reload the candidate moves up from row 1 to row 0, and the vacated
	// row reads 0.
	window.on_item_Delete(window.row(0)->value());
	window.on_item_Delete(window.row(0)->value());
	ASSERT_TRUE(waitUntil([&] { return window.row(0)->value() == viewerKey; }));
	EXPECT_EQ(window.row(1)->value(), 0);
	EXPECT_EQ(requestsTo("/user/manager", "DELETE").size(), 1);

	ASSERT_TRUE(standin->setScenario("moderation_fails", 1));
	// Boxes from the removal must not satisfy the wait below, which is meant for the failed
	// appointment.
	boxes.clear();
	window.okButton()->click();
	ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
	EXPECT_EQ(boxes.back().info.title, QStringLiteral("매니저 등록 실패"));
	EXPECT_TRUE(window.okButton()->isEnabled());
	EXPECT_NE(window.result(), QDialog::Accepted);
}

TEST_F(Moderation, BlockWindowPreselectsAndOffersApplyOnlyForAChange)
{
	// Row 1 is the list block, row 2 the chat block and row 3 allow. With both blocks in place row
	// 1 is preselected, and row 2 offers no Apply either, because the chat block already exists;
	// only row 3 would change anything. The applyFor entry of the preselected row is never read.
	struct StateCase {
		bool chat;
		bool list;
		int preselected;
		bool applyFor[3];
	};
	const StateCase cases[] = {
		{false, false, 3, {true, true, false}},
		{true, false, 2, {true, false, true}},
		{false, true, 1, {false, true, true}},
		{true, true, 1, {false, false, true}},
	};
	for (const StateCase &c : cases) {
		SCOPED_TRACE(c.preselected);
		BlockWindow window;
		window.setViewer(viewerKey, c.chat, c.list);
		for (int row = 1; row <= 3; row++)
			EXPECT_EQ(window.checkButton(row)->isChecked(), row == c.preselected);
		EXPECT_FALSE(window.applyButton()->isEnabled());
		for (int row = 1; row <= 3; row++) {
			// Refilling undoes the click of the previous round, so every row is tried from the
			// same starting state.
			window.setViewer(viewerKey, c.chat, c.list);
			/* A click anywhere on the row toggles it like its check button. */
			window.checkButton(row)->click();
			// Clicking the preselected row clears it and leaves no choice at all, so there is
			// nothing to apply.
			if (row == c.preselected) {
				EXPECT_FALSE(window.checkButton(row)->isChecked());
				EXPECT_FALSE(window.applyButton()->isEnabled());
				continue;
			}
			EXPECT_TRUE(window.checkButton(row)->isChecked());
			EXPECT_FALSE(window.checkButton(c.preselected)->isChecked());
			EXPECT_EQ(window.applyButton()->isEnabled(), c.applyFor[row - 1]) << row;
		}
	}
}

TEST_F(Moderation, BlockWindowBlocksOnceAndAllowLiftsBothBlocks)
{
	{
		BlockWindow window;
		window.setViewer(viewerKey, false, false);
		window.checkButton(1)->click();
		window.applyButton()->click();
		window.applyButton()->click();
		ASSERT_TRUE(waitUntil([&] { return window.result() == QDialog::Accepted; }));
		EXPECT_EQ(requestsTo("/block/blocking", "POST").size(), 1);
	}
	{
		BlockWindow window;
		// The viewer is already on the block list and now gets a chat block as well. The counts
		// below show that the second choice adds its block and leaves the list entry alone.
		window.setViewer(viewerKey, false, true);
		window.checkButton(2)->click();
		window.applyButton()->click();
		ASSERT_TRUE(waitUntil([&] { return window.result() == QDialog::Accepted; }));
	}
	EXPECT_EQ(moderationState().value("blocks").toArray().size(), 1);
	EXPECT_EQ(moderationState().value("chat_blocks").toArray().size(), 1);

	/* Allow for a viewer with both blocks, then for one that is only chat-blocked: the missing list entry
	 * ("not_found") does not keep the chat block in place. */
	{
		BlockWindow window;
		window.setViewer(viewerKey, true, true);
		window.checkButton(3)->click();
		window.applyButton()->click();
		ASSERT_TRUE(waitUntil([&] { return window.result() == QDialog::Accepted; }));
	}
	blockDirectly(viewerKey, true);
	{
		BlockWindow window;
		window.setViewer(viewerKey, true, false);
		window.checkButton(3)->click();
		window.applyButton()->click();
		ASSERT_TRUE(waitUntil([&] { return window.result() == QDialog::Accepted; }));
		EXPECT_TRUE(boxes.empty());
	}
	EXPECT_TRUE(moderationState().value("blocks").toArray().isEmpty());
	EXPECT_TRUE(moderationState().value("chat_blocks").toArray().isEmpty());
	// Two windows chose allow, and each sent one DELETE to both addresses, even the one whose
	// viewer had no list entry.
	EXPECT_EQ(requestsTo("/block/blocking", "DELETE").size(), 2);
	EXPECT_EQ(requestsTo("/block/chat-blocking", "DELETE").size(), 2);
	for (const QJsonObject &request : requestsTo("/block/blocking"))
		EXPECT_TRUE(hasBearer(request));

	ASSERT_TRUE(standin->setScenario("moderation_fails", 1));
	BlockWindow window;
	window.setViewer(viewerKey, false, false);
	window.checkButton(2)->click();
	window.applyButton()->click();
	ASSERT_TRUE(waitUntil([&] { return !boxes.empty(); }));
	EXPECT_EQ(boxes.back().info.title, QStringLiteral("차단 설정 실패"));
	// After a failure the window stays open with the choice intact and Apply usable again, so the
	// operator can retry.
	EXPECT_TRUE(window.applyButton()->isEnabled());
	EXPECT_NE(window.result(), QDialog::Accepted);
}

} // namespace
