/* The broadcast set-up's records, yes-flags, broadcast-type look-ups and active-item rules. */

#include "tavix/state/ServiceState.hpp"
#include "tavix/records/BroadcastRecords.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Text that is not a JSON object gives an empty object without an error, so a slip in a test's
// text shows up as missing fields.
QJsonObject parse(const char *text)
{
	return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Builds an item that ends the given number of seconds from now; a negative number makes one that
// has already ended.
QSharedPointer<ItemUseEnd> activeItem(int itemSn, int effect, qint64 secondsFromNow)
{
	auto item = QSharedPointer<ItemUseEnd>::create();
	item->item_sn = itemSn;
	item->effect_su = effect;
	// The end is kept as local time in whole seconds. The tests therefore stay a minute or an hour
	// away from now, where rounding cannot change the result.
	item->apply_end_date =
		QDateTime::currentDateTime().addSecs(secondsFromNow).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
	return item;
}

} // namespace

TEST(CastRecords, YesFlags)
{
	// One "y" in either case counts, with blanks around it ignored. Longer words that begin with
	// it do not.
	const std::pair<const char *, bool> cases[] = {{"Y", true},  {"y", true},    {" Y ", true}, {"", false},
						       {"N", false}, {"Yes", false}, {"YY", false}};
	for (const auto &[text, yes] : cases)
		EXPECT_EQ(isYesFlag(QString::fromUtf8(text)), yes) << text;
}

TEST(CastRecords, BroadcastTypeLookups)
{
	ServiceState *state = ServiceState::instance();
	// A code without a type, such as "11", gives an empty name, as the empty code does.
	const std::pair<const char *, const char *> names[] = {
		{"1", "일반"}, {"9", "대결"}, {"10", "엑셀"}, {"11", ""}, {"", ""}};
	for (const auto &[code, name] : names)
		EXPECT_EQ(state->categoryName(QString::fromUtf8(code)), QString::fromUtf8(name)) << code;
	EXPECT_EQ(state->categoryCode(QStringLiteral("대결")), QStringLiteral("9"));
	EXPECT_EQ(state->categoryCode(QString()), QString());
	EXPECT_EQ(state->categoryCode(QStringLiteral("없음")), QString());
}

TEST(CastRecords, SettingsReplyKeepsAllKeysAndWideKeys)
{
	RES::CAST::VozoStreamSettingInfoRes empty;
	empty.fromJson(parse(R"({"user_streaming_info": null, "vozo_server_address": "a"})"));
	EXPECT_FALSE(empty.user_streaming_info);
	// A null record stays unset and its key is left out when writing, so the address is the one
	// key that remains.
	EXPECT_EQ(empty.toJson().keys(), QStringList{QStringLiteral("vozo_server_address")});

	RES::CAST::VozoStreamSettingInfoRes full;
	full.fromJson(parse(R"({"user_streaming_info": {"user_key": 9000000001, "kind": "9", "is_tts": "Y",
		"vozo_broadcast_time": 90, "unknown": 1}})"));
	ASSERT_TRUE(full.user_streaming_info);
	EXPECT_EQ(full.user_streaming_info->user_key, 9000000001LL);
	EXPECT_EQ(full.user_streaming_info->kind, QStringLiteral("9"));
	EXPECT_EQ(full.user_streaming_info->vozo_broadcast_time, 90);
	// The reply held four of these fields, yet 61 are written: fields that did not arrive are
	// written too. A field added to the record changes this number.
	EXPECT_EQ(full.user_streaming_info->toJson().size(), 61);
}

TEST(CastRecords, ListsDecodeLeniently)
{
	RES::CAST::VozoCategoryListRes topics;
	topics.fromJson(parse(R"({"vozo_category_list": [{"code": "T1", "code_nm": "토크"}, 5]})"));
	// The number 5 in the list becomes a record with empty fields, so the list keeps its length.
	ASSERT_EQ(topics.vozo_category_list.size(), 2);
	EXPECT_EQ(topics.vozo_category_list[0]->code_nm, QStringLiteral("토크"));
	EXPECT_TRUE(topics.vozo_category_list[1]->code.isEmpty());
	// Decoding into the same object again replaces the earlier list, and a value that is not a
	// list leaves it empty.
	topics.fromJson(parse(R"({"vozo_category_list": "x"})"));
	EXPECT_TRUE(topics.vozo_category_list.isEmpty());

	RES::CAST::ContestBjSearchRes search;
	search.fromJson(parse(R"({"total_count": 1, "bj_list": [{"user_key": 8589934597, "nick": "a"}]})"));
	ASSERT_EQ(search.bj_list.size(), 1);
	// 8589934597 is 2^33 + 5, so a key cut to 32 bits would read 5.
	EXPECT_EQ(search.bj_list[0]->user_key, 8589934597LL);
}

TEST(CastRecords, FullSaveBodyHasEighteenKeys)
{
	REQ::CAST::UserBoilerplateTextReq request;
	const QJsonObject body = request.toJson();
	// An untouched request already writes all its keys, with empty arrays for lists and set
	// defaults for the flags.
	EXPECT_EQ(body.size(), 18);
	EXPECT_EQ(body.value("datastring").toArray().size(), 0);
	EXPECT_TRUE(body.value("contest_bj").isArray());
	EXPECT_EQ(body.value("is_adult").toString(), QStringLiteral("N"));
	EXPECT_EQ(body.value("is_fanlank").toString(), QStringLiteral("Y"));

	auto mc = QSharedPointer<ContestBJItem>::create();
	mc->bj_user_key = 8589934597LL;
	request.contest_bj.append(mc);
	REQ::CAST::UserBoilerplateTextReq back;
	back.fromJson(request.toJson());
	ASSERT_EQ(back.contest_bj.size(), 1);
	EXPECT_EQ(back.contest_bj[0]->bj_user_key, 8589934597LL);
}

TEST(ActiveItemRules, ViewerLimit)
{
	ServiceState *state = ServiceState::instance();
	state->activeItems.clear();
	EXPECT_EQ(state->activeViewPlusCount(), 100);
	EXPECT_FALSE(state->hasActiveItem(4));

	/* A running boost gives its amount, also below 100, on every call. */
	state->activeItems = {activeItem(4, 80, 3600)};
	EXPECT_EQ(state->activeViewPlusCount(), 80);
	EXPECT_EQ(state->activeViewPlusCount(), 80);

	/* An ended boost is dropped once; the next call finds the running one behind it. */
	state->activeItems = {activeItem(1, 0, -60), activeItem(4, 300, -60), activeItem(4, 500, 3600)};
	// The first call meets the ended 300 boost, removes it and answers 100. Items 1 and 4 (500)
	// remain, so the next call answers 500. Item 1 has ended as well but stays, as this call drops
	// ended boosts, not other items.
	EXPECT_EQ(state->activeViewPlusCount(), 100);
	EXPECT_EQ(state->activeItems.size(), 2);
	EXPECT_EQ(state->activeViewPlusCount(), 500);
	EXPECT_TRUE(state->hasActiveItem(1)) << "an ended item counts until it is removed";

	/* An unreadable end date counts as ended. */
	auto broken = activeItem(4, 300, 0);
	// This replaces the date made by activeItem(), so the 0 seconds passed there play no part.
	broken->apply_end_date = QStringLiteral("soon");
	state->activeItems = {broken};
	EXPECT_EQ(state->activeViewPlusCount(), 100);
	EXPECT_TRUE(state->activeItems.isEmpty());
}

TEST(ActiveItemRules, CatalogueLookup)
{
	ServiceState *state = ServiceState::instance();
	auto first = QSharedPointer<ItemInfo>::create();
	first->item_sn = 7;
	first->item_nm = QStringLiteral("첫째");
	auto second = QSharedPointer<ItemInfo>::create();
	second->item_sn = 7;
	state->items = {first, second};
	// Two entries share number 7, and the one that comes first in the list is returned. An unknown
	// number gives a null pointer.
	EXPECT_EQ(state->itemInfoByType(7), first);
	EXPECT_FALSE(state->itemInfoByType(3));
	state->items.clear();
}
