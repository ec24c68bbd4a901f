/* The contest MC picker against the stand-in: ranking and search rows, the tick limit, the counter and the result. */

#include "cast-fixture.hpp"

#include "tavix/broadcast/MCSettingWindow.hpp"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Drives the picker through its own widgets and compares its rows, counter and result with the
// requests the service received. Each test signs in, builds a picker with a limit, hands over the
// chosen hosts with setMCList and then calls Init, where 1 opens the search page and 0 the list
// page. The counter includes the signed-in host, so a limit of 2 shows as 3, while mcList holds
// the chosen hosts without that host.
class McPickerTest : public CastFixture {
protected:
	static QList<MCSettingItem *> rows(QVBoxLayout *layout)
	{
		QList<MCSettingItem *> out;
		// A spacer or nested layout has no widget; qobject_cast turns that null, like a widget of
		// another type, into null, and the entry is skipped.
		for (int i = 0; i < layout->count(); i++)
			if (auto *row = qobject_cast<MCSettingItem *>(layout->itemAt(i)->widget()))
				out.append(row);
		return out;
	}

	static QSharedPointer<BjListItem> host(qint64 key, const char *nick)
	{
		auto record = QSharedPointer<BjListItem>::create();
		record->user_key = key;
		record->nick = QString::fromUtf8(nick);
		return record;
	}

	/* A search page whose ranking reply has arrived. */
	void openSearch(MCSettingWindow &picker, const QList<QSharedPointer<BjListItem>> &chosen)
	{
		picker.setMCList(chosen);
		picker.Init(1);
		ASSERT_TRUE(waitUntil([&] { return !requestsTo("/host-ranking-list").isEmpty(); }));
		// The request log shows that the ranking was asked for, not that its reply became rows,
		// hence the extra wait.
		QTest::qWait(100);
	}
};

} // namespace

TEST_F(McPickerTest, SearchPageTicksWithinTheLimit)
{
	signIn("tavixdemo", "Demo1234!");
	MCSettingWindow picker(nullptr, 2);
	openSearch(picker, {});
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("1/3"));
	EXPECT_FALSE(picker.pushButton_OK->isEnabled());
	const QJsonObject query = requestsTo("/host-ranking-list").last().value("query").toObject();
	EXPECT_EQ(query.value("date_type_cd").toString(), QStringLiteral("3"));
	EXPECT_EQ(query.value("limit").toString(), QStringLiteral("20"));

	auto ranking = rows(picker.layoutSearchUser);
	// The ticks below use rows 0 to 2.
	ASSERT_GE(ranking.size(), 3);
	for (auto *row : ranking)
		EXPECT_NE(row->record()->user_key, 6000000001LL) << "the host is never offered";

	ranking[0]->btnCheck->click();
	ranking[1]->btnCheck->click();
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("3/3"));
	EXPECT_TRUE(picker.pushButton_OK->isEnabled());
	ranking[2]->btnCheck->click();
	EXPECT_FALSE(ranking[2]->btnCheck->isChecked()) << "a tick past the limit is taken back";
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("3/3"));

	/* A search keeps the ticked rows on top and replaces the others. */
	picker.leText->setText(QStringLiteral("카카오"));
	picker.btnSearch->click();
	ASSERT_TRUE(waitUntil([&] { return !requestsTo("/contest-bj-search").isEmpty(); }));
	QTest::qWait(100);
	const QJsonObject search = requestsTo("/contest-bj-search").last().value("query").toObject();
	EXPECT_EQ(search.value("keyword").toString(), QStringLiteral("카카오"));
	EXPECT_EQ(search.value("limit").toString(), QStringLiteral("100"));
	// The rows are read again because the search replaced the unticked ones.
	auto after = rows(picker.layoutSearchUser);
	ASSERT_GE(after.size(), 2);
	EXPECT_TRUE(after[0]->btnCheck->isChecked());
	EXPECT_TRUE(after[1]->btnCheck->isChecked());
	for (int i = 2; i < after.size(); i++)
		EXPECT_TRUE(after[i]->lbNick->text().contains(QStringLiteral("카카오")));

	/* Unticking one leaves it out of the result. */
	after[0]->btnCheck->click();
	// With row 0 unticked, row 1 is the one chosen host left, so the result has one entry.
	const qint64 kept = after[1]->record()->user_key;
	picker.pushButton_OK->click();
	EXPECT_EQ(picker.result(), QDialog::Accepted);
	ASSERT_EQ(picker.mcList.size(), 1);
	EXPECT_EQ(picker.mcList[0]->user_key, kept);
}

TEST_F(McPickerTest, SearchStartsWithChosenAndIgnoresEmptyText)
{
	signIn("tavixdemo", "Demo1234!");
	MCSettingWindow picker(nullptr, 1);
	/* More chosen than allowed (the type was switched to contest): all shown ticked, OK refused. */
	openSearch(picker, {host(6000000011, "구글호스트"), host(6000000012, "카카오호스트")});
	// The host and two chosen make 3, against a limit of 1 plus the host.
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("3/2"));
	EXPECT_FALSE(picker.pushButton_OK->isEnabled());
	auto shown = rows(picker.layoutSearchUser);
	int googleRows = 0;
	// The comparison adds 1 for a match and 0 otherwise, so a duplicate would give 2.
	for (auto *row : shown)
		googleRows += row->record()->user_key == 6000000011LL;
	EXPECT_EQ(googleRows, 1) << "a chosen host returned by the ranking is shown once";

	const qsizetype searches = requestsTo("/contest-bj-search").size();
	picker.btnSearch->click();
	QTest::qWait(100);
	EXPECT_EQ(requestsTo("/contest-bj-search").size(), searches);
	EXPECT_EQ(rows(picker.layoutSearchUser).size(), shown.size());
}

TEST_F(McPickerTest, ListPageDeletes)
{
	signIn("tavixdemo", "Demo1234!");
	MCSettingWindow picker(nullptr, 20);
	// The last key needs more than 32 bits: cut to an int it would become 5.
	picker.setMCList({host(1, "하나"), host(2, "둘"), host(8589934597LL, "셋")});
	picker.Init(0);
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("4/21"));
	auto list = rows(picker.layoutList);
	ASSERT_EQ(list.size(), 4);
	EXPECT_EQ(list[0]->lbNick->text(), ServiceState::instance()->member->nick);
	// The picker is not shown, so isVisible would be false for any child; isVisibleTo tells
	// whether the button itself is hidden.
	EXPECT_FALSE(list[0]->btnDelete->isVisibleTo(&picker));
	// Row 0 is the host, so row 2 is the second chosen one, key 2; keys 1 and 8589934597 remain in
	// order.
	list[2]->btnDelete->click();
	EXPECT_EQ(picker.lbCount->text(), QStringLiteral("3/21"));
	picker.pushButton_OK->click();
	ASSERT_EQ(picker.mcList.size(), 2);
	EXPECT_EQ(picker.mcList[0]->user_key, 1);
	EXPECT_EQ(picker.mcList[1]->user_key, 8589934597LL);
	EXPECT_TRUE(requestsTo("/host-ranking-list").isEmpty());
}
