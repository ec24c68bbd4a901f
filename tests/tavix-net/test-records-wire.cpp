/* The wire form of every service record: its properties in declaration order, the JSON of a fresh record and of a
 * record with every field, nested record and list filled, compared with tests/ref/records.txt byte for byte
 * (TAVIX_UPDATE_REFS=1 rewrites the reference after a reviewed change). */

#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/GiftRankRecords.hpp"
#include "tavix/records/GiftRecords.hpp"
#include "tavix/records/ItemInfo.hpp"
#include "tavix/records/ItemRecords.hpp"
#include "tavix/records/ModerationRecords.hpp"
#include "tavix/records/SignInRecords.hpp"
#include "tavix/records/StoredLiveRecords.hpp"
#include "tavix/records/ViewerRecords.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The source directory is a string macro joined at compile time, so the test finds the file from
// any working directory.
const QString refPath = QStringLiteral(TAVIX_SOURCE_DIR "/tests/ref/records.txt");

QString compact(const QJsonObject &object)
{
	// QJsonObject keeps its keys sorted and the compact form has no white space, so equal objects
	// give equal text whatever order the fields were set in.
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

/* Gives every writable property but the object name a value of its own, drawn from `counter`: 64-bit numbers above
 * 32 bits, so that a narrowed field shows, texts with the key and a non-ASCII part. */
void fillPlain(JsonSerializable &record, int &counter)
{
	// The virtual call gives the meta object of the actual record class, and propertyCount
	// includes inherited properties. That is why the loop meets QObject's objectName and has to
	// step over it.
	const QMetaObject *meta = record.metaObject();
	for (int i = 0; i < meta->propertyCount(); i++) {
		const QMetaProperty property = meta->property(i);
		if (!property.isWritable() || QLatin1String(property.name()) == QLatin1String("objectName"))
			continue;
		// The caller's counter runs on through nested records and list elements, so numbers and
		// texts do not repeat within one filled record, and a value that lands in the wrong field
		// is visible.
		++counter;
		QVariant value;
		switch (property.metaType().id()) {
		case QMetaType::Int:
			value = counter;
			break;
		case QMetaType::LongLong:
			// The cast comes before the shift because shifting a 32-bit int by 40 is undefined.
			// With counter 5 the value is 1099511627781; cut to 32 bits it would read 5.
			value = (qint64(1) << 40) + counter;
			break;
		case QMetaType::Bool:
			// Odd counters give true and even ones false, so a flag's value depends on how many
			// writable properties were filled before it.
			value = counter % 2 == 1;
			break;
		case QMetaType::QString:
			// A property nick filled at counter 3 reads "nick 값 3", which names its source
			// wherever it turns up in the JSON.
			value = QStringLiteral("%1 값 %2").arg(QLatin1String(property.name())).arg(counter);
			break;
		case QMetaType::QJsonObject:
			value = QJsonObject{{QStringLiteral("raw"), counter}};
			break;
		default:
			ADD_FAILURE() << meta->className() << "::" << property.name() << " has an unexpected type "
				      << property.typeName();
			// Goes on with the next property, without a write. A record that gains a property of a
			// new type needs a case in this switch before the table can pass.
			continue;
		}
		// write() returns false when the value cannot be converted to the property's type, so a
		// field cannot silently keep its default.
		EXPECT_TRUE(property.write(&record, value)) << meta->className() << "::" << property.name();
	}
}

// Fills plain properties only. Pointers and lists inside R are not touched, so a row that wants
// them filled has to do it in its own lambda.
template <class R> QSharedPointer<R> filled(int &counter)
{
	auto record = QSharedPointer<R>::create();
	fillPlain(*record, counter);
	return record;
}

// Two elements, so that the order of a list shows. The counter moves on between them, which gives
// them different values. Rows may rely on index 1 being there.
template <class R> QList<QSharedPointer<R>> filledList(int &counter)
{
	QList<QSharedPointer<R>> list;
	list.append(filled<R>(counter));
	list.append(filled<R>(counter));
	return list;
}

/* The three reference lines of one record class, and whether a copy made through its JSON writes the same JSON. */
struct Wire {
	// Carries its namespaces, as in RES::USER::LoginProcRes; the test cuts them off before it
	// compares with the names found in the headers.
	QString className;
	// Ends in a line break, so the texts of the rows can be joined as they are.
	QString lines;
	QString filledJson;
	QString copiedJson;
};

// Builds three objects of R: one left untouched for the defaults, one filled, and one read back
// from the filled one's JSON. R needs a default constructor, toJson and fromJson.
template <class R> Wire wireOf(const std::function<void(R &, int &)> &nest)
{
	Wire wire;
	R fresh;
	const QMetaObject *meta = fresh.metaObject();
	wire.className = QString::fromLatin1(meta->className());

	QStringList properties;
	for (int i = 0; i < meta->propertyCount(); i++) {
		const QMetaProperty property = meta->property(i);
		// A nick of type QString appears as "nick:QString". Names, types and order are all part of
		// the reference, so renaming, retyping or moving a property changes this line even where
		// the JSON stays the same.
		properties << QStringLiteral("%1:%2%3").arg(
			QLatin1String(property.name()), QLatin1String(property.typeName()),
			property.isWritable() ? QString() : QStringLiteral("(read-only)"));
	}

	R record;
	int counter = 0;
	fillPlain(record, counter);
	// Rows without nested parts pass an empty function, and calling one would throw. The nested
	// parts come after the plain fields, so their numbers continue where fillPlain stopped.
	if (nest)
		nest(record, counter);
	wire.filledJson = compact(record.toJson());

	R copy;
	// Reads into a new record, so a field that toJson writes but fromJson does not take falls back
	// to its default and makes the two texts differ.
	copy.fromJson(record.toJson());
	wire.copiedJson = compact(copy.toJson());

	// All four texts go into a single arg() call, which replaces the markers in one pass. With
	// chained calls, a percent sign and digit inside the JSON would be taken for a marker.
	wire.lines = QStringLiteral("%1 %2\n  fresh %3\n  filled %4\n")
			     .arg(wire.className, properties.join(QLatin1Char(' ')), compact(fresh.toJson()),
				  wire.filledJson);
	return wire;
}

// Hides the record class behind a plain function, so that rows of unrelated types fit into one
// vector and are built only when the test calls them.
struct Row {
	std::function<Wire()> wire;
};

// R has to be named at the call, since nothing in the arguments reveals it. The lambdas can take
// "auto &r" because this parameter type fixes r as R.
template <class R> Row row(std::function<void(R &, int &)> nest = {})
{
	// Captured by value: the returned function is called long after the parameter is gone.
	return {[nest] { return wireOf<R>(nest); }};
}

// The order of the rows is the order of the blocks in the reference file. Moving a row or putting
// one in the middle shifts the lines after it; it takes a rewrite of the reference, not only new
// lines at the end.
const std::vector<Row> &rows()
{
	// Built on the first call and kept until the program ends, which makes the returned reference
	// safe to hold.
	static const std::vector<Row> table = {
		/* Records of the frame. */
		row<AppVersionInfo>(),
		row<ErrorInfo>(),
		row<StreamMetaInfo>([](auto &r, int &n) { r.error = filled<ErrorInfo>(n); }),
		row<MetaInfo>(),
		row<StreamSanctionInfo>(),
		row<StreamInfo>(),
		row<StreamBaseInfo>(),
		row<RestrictInfo>(),
		row<ContestInfo>(),
		row<ContestUserItem>(),
		row<Contest>([](auto &r, int &n) {
			// The order of these statements matters: each draws from n, so swapping them changes
			// the numbers in the reference though the record has the same shape.
			r.info = filled<ContestInfo>(n);
			r.list = filledList<ContestUserItem>(n);
		}),
		row<UserItemInfo>(),
		row<ItemUseEnd>(),
		row<REQ::INITIALIZE::LastAppVersionReq>(),
		row<REQ::SOCKET::ConnectSocketReq>(),
		row<REQ::STREAM::CreateStreamReq>(),
		row<REQ::STREAM::DestroyStreamReq>(),
		row<REQ::STREAM::JoinStreamReq>(),
		row<REQ::USER::UserSimpleInfoReq>(),
		row<REQ::ITEM::UserItemUseListReq>(),
		row<RES::INITIALIZE::LastAppVersionRes>(
			[](auto &r, int &n) { r.latestAppVersionInfo = filled<AppVersionInfo>(n); }),
		row<RES::SOCKET::ConnectSocketRes>(),
		row<RES::STREAM::CreateStreamRes>([](auto &r, int &n) {
			// The outer record has to be assigned first: filled() returns it with plain fields
			// only, and the next line reaches through the pointer to add its error.
			r.meta = filled<StreamMetaInfo>(n);
			r.meta->error = filled<ErrorInfo>(n);
			r.sanction = filled<StreamSanctionInfo>(n);
			r.stream = filled<StreamInfo>(n);
		}),
		row<RES::STREAM::DestroyStreamRes>(),
		row<RES::STREAM::JoinStreamRes>([](auto &r, int &n) {
			r.meta = filled<MetaInfo>(n);
			r.stream = filled<StreamBaseInfo>(n);
			r.restrict = filled<RestrictInfo>(n);
			// Contest has its own row with the same two parts. They are filled again here because
			// filled<Contest>() does not run that row's lambda.
			r.contest = filled<Contest>(n);
			r.contest->info = filled<ContestInfo>(n);
			r.contest->list = filledList<ContestUserItem>(n);
		}),
		row<RES::USER::UserSimpleInfoRes>(
			[](auto &r, int &n) { r.active_items = filledList<UserItemInfo>(n); }),
		row<RES::ITEM::UserItemUseListRes>(
			[](auto &r, int &n) { r.user_item_use_list = filledList<ItemUseEnd>(n); }),

		/* Records of sign-in. */
		row<SanctionInfo>(),
		row<JwtToken>(),
		row<MemberGroupItem>(),
		row<ForgetItem>(),
		row<REQ::USER::LoginCheckProcReq>(),
		row<REQ::USER::LoginProcReq>(),
		row<REQ::USER::LoginSocialProcReq>(),
		row<REQ::USER::PhoneCertificationProcReq>(),
		row<REQ::USER::PhoneCertificationCheckReq>(),
		row<REQ::USER::ForgetListReq>(),
		row<REQ::USER::FindIdPwProcReq>(),
		row<RES::USER::LoginCheckProcRes>([](auto &r, int &n) { fillPlain(r.sanctionInfo, n); }),
		row<RES::USER::LoginProcRes>([](auto &r, int &n) {
			r.member_group_list = filledList<MemberGroupItem>(n);
			r.sanctionInfo = filled<SanctionInfo>(n);
			r.jwtToken = filled<JwtToken>(n);
		}),
		row<RES::USER::LoginSocialProcRes>([](auto &r, int &n) {
			r.member_group_list = filledList<MemberGroupItem>(n);
			r.sanctionInfo = filled<SanctionInfo>(n);
			r.jwtToken = filled<JwtToken>(n);
		}),
		row<RES::USER::PhoneCertificationProcRes>(),
		row<RES::USER::PhoneCertificationCheckRes>(),
		row<RES::USER::FindIdPwProcRes>(),
		row<RES::USER::ForgetListRes>([](auto &r, int &n) { r.list = filledList<ForgetItem>(n); }),

		/* Records of the broadcast set-up. */
		row<UserStreamingInfo>(),
		row<StarCountInfo>(),
		row<StarUseItem>(),
		row<REQ::USER::FavoriteCountReq>(),
		row<REQ::CALCULATE::VozoVodStarUseListReq>(),
		row<RES::USER::FavoriteCountRes>(),
		row<RES::CALCULATE::VozoVodStarUseListRes>([](auto &r, int &n) {
			r.star_count_info = filled<StarCountInfo>(n);
			r.vozo_vod_star_use_list = filledList<StarUseItem>(n);
		}),
		row<VozoCategoryItem>(),
		row<GreetingTextItem>(),
		row<ContestBJItem>(),
		row<BjListItem>(),
		row<RankingItem>(),
		row<REQ::CAST::VozoStreamSettingInfoReq>(),
		row<REQ::CAST::VozoFanLevelReq>(),
		row<REQ::CAST::VozoCategoryListReq>(),
		row<REQ::CAST::UserBoilerplateTextReq>([](auto &r, int &n) {
			// Requests can hold lists as well; these go through the same copy check as the
			// replies, although the program itself would only send them.
			r.datastring = filledList<GreetingTextItem>(n);
			r.contest_bj = filledList<ContestBJItem>(n);
		}),
		row<REQ::CAST::VozoSettingUpdateReq>(),
		row<REQ::CAST::ContestBjSearchReq>(),
		row<REQ::RANK::HostRankingListReq>(),
		row<REQ::ITEM::ItemUseProcReq>(),
		row<RES::CAST::VozoStreamSettingInfoRes>(
			[](auto &r, int &n) { r.user_streaming_info = filled<UserStreamingInfo>(n); }),
		row<RES::CAST::VozoFanLevelRes>(),
		row<RES::CAST::VozoCategoryListRes>(
			[](auto &r, int &n) { r.vozo_category_list = filledList<VozoCategoryItem>(n); }),
		row<RES::CAST::UserBoilerplateTextRes>(),
		row<RES::CAST::VozoSettingUpdateRes>(),
		row<RES::CAST::ContestBjSearchRes>([](auto &r, int &n) { r.bj_list = filledList<BjListItem>(n); }),
		row<RES::RANK::HostRankingListRes>(
			[](auto &r, int &n) { r.ranking_list = filledList<RankingItem>(n); }),
		row<RES::ITEM::ItemUseProcRes>(),

		/* Records of the gift windows. */
		row<GiftStarRankItem>(),
		row<REQ::CALCULATE::VozoGiftStickerListReq>(),
		row<RES::CALCULATE::VozoGiftStickerListRes>(
			[](auto &r, int &n) { r.vozo_gift_star_rank_list = filledList<GiftStarRankItem>(n); }),
		row<GiftInfoItem>(),
		row<REQ::CAST::GiftInfoListReq>(),
		row<RES::CAST::GiftInfoListRes>(
			[](auto &r, int &n) { r.gift_info_list = filledList<GiftInfoItem>(n); }),

		/* Records of the item windows. */
		row<ItemInfo>(),
		row<GuideItem>(),
		row<ItemProduct>(),
		row<ItemValidText>(),
		row<ItemBuyHole>(),
		row<REQ::ITEM::GuideItemListReq>(),
		row<REQ::ITEM::HostVozoItemListReq>(),
		row<REQ::ITEM::ItemLogUseDetailListReq>(),
		row<REQ::ITEM::ItemUserApplyReq>(),
		row<REQ::ITEM::BuyItemInfoReq>(),
		row<REQ::ITEM::ItemBuyHoleListReq>(),
		row<REQ::ITEM::ItemReleaseProcReq>(),
		row<RES::ITEM::GuideItemListRes>([](auto &r, int &n) { r.guide_item_list = filledList<GuideItem>(n); }),
		row<RES::ITEM::HostVozoItemListRes>(
			[](auto &r, int &n) { r.host_vozo_item_list = filledList<ItemInfo>(n); }),
		row<RES::ITEM::ItemLogUseDetailListRes>(
			[](auto &r, int &n) { r.item_log_use_detail_list = filledList<ItemInfo>(n); }),
		row<RES::ITEM::ItemUserApplyRes>(
			[](auto &r, int &n) { r.item_user_apply = filledList<ItemUseEnd>(n); }),
		row<RES::ITEM::ItemBuyHoleListRes>(
			[](auto &r, int &n) { r.item_buy_hole_List = filledList<ItemBuyHole>(n); }),
		row<RES::ITEM::BuyItemInfoRes>([](auto &r, int &n) {
			r.item_info = filled<ItemInfo>(n);
			r.item_product_list = filledList<ItemProduct>(n);
			r.item_valid_text = filled<ItemValidText>(n);
		}),
		row<RES::ITEM::ItemReleaseProcRes>(),
		row<REQ::PAYMENT::ItemStarUseProcReq>(),
		row<RES::PAYMENT::ItemStarUseProcRes>(),

		/* Records of the moderation windows. */
		row<ManagerItem>(),
		row<UserBlockInfo>(),
		row<BlockingDeleteItem>(),
		row<ReportBoardTypeItem>(),
		row<HonorGradeItem>(),
		row<UserInfo>([](auto &r, int &n) { r.active_items = filledList<UserItemInfo>(n); }),
		row<BjVodNameCardInfo>(),
		row<FanUserItem>(),
		row<REQ::USER::ManagerListReq>(),
		row<REQ::USER::ManagerInsertReq>(),
		row<REQ::USER::ManagerDeleteReq>(),
		row<RES::USER::ManagerListRes>([](auto &r, int &n) { r.manager_list = filledList<ManagerItem>(n); }),
		row<RES::USER::ManagerInsertRes>(),
		row<RES::USER::ManagerDeleteRes>(),
		row<REQ::BLOCK::UserBlockListReq>(),
		row<REQ::BLOCK::BlockingInsertReq>(),
		row<REQ::BLOCK::ChatBlockingInsertReq>(),
		row<REQ::BLOCK::BlockingDeleteReq>([](auto &r, int &n) { r.idxs = filledList<BlockingDeleteItem>(n); }),
		row<REQ::BLOCK::ChatBlockingDeleteReq>(
			[](auto &r, int &n) { r.idxs = filledList<BlockingDeleteItem>(n); }),
		row<RES::BLOCK::UserBlockListRes>(
			[](auto &r, int &n) { r.user_block_list = filledList<UserBlockInfo>(n); }),
		row<RES::BLOCK::BlockingInsertRes>(),
		row<RES::BLOCK::BlockingDeleteRes>(),
		row<RES::BLOCK::ChatBlockingInsertRes>(),
		row<RES::BLOCK::ChatBlockingDeleteRes>(),
		row<REQ::CSSENTER::ReportTypeSettingReq>(),
		row<RES::CSSENTER::ReportTypeSettingRes>(
			[](auto &r, int &n) { r.report_board_list = filledList<ReportBoardTypeItem>(n); }),
		row<REQ::REPORT::UploadReq>(),
		row<REQ::REPORT::ReportProcReq>(),
		row<RES::REPORT::UploadRes>(),
		row<RES::REPORT::ReportProcRes>(),
		row<REQ::ETC::HonorGradeSettingListReq>(),
		row<RES::ETC::HonorGradeSettingListRes>(
			[](auto &r, int &n) { r.list = filledList<HonorGradeItem>(n); }),
		row<REQ::POPUP::BtNamecardReq>(),
		row<RES::POPUP::BtNamecardRes>([](auto &r, int &n) {
			r.user_info = filled<UserInfo>(n);
			// active_items belongs to the nested UserInfo, so it can only be filled once user_info
			// exists.
			r.user_info->active_items = filledList<UserItemInfo>(n);
			r.bj_vod_namecard_info = filled<BjVodNameCardInfo>(n);
			r.sanction_info = filled<SanctionInfo>(n);
		}),
		row<REQ::STREAM::StreamFanRankingsReq>(),
		row<RES::STREAM::StreamFanRankingsRes>([](auto &r, int &n) {
			r.meta = filled<MetaInfo>(n);
			r.list = filledList<FanUserItem>(n);
		}),

		/* Records of the stored lives. */
		row<CurrentUsage>(),
		row<ReservedItem>(),
		row<ReservedUsage>([](auto &r, int &n) { r.items = filledList<ReservedItem>(n); }),
		row<UsageInfo>([](auto &r, int &n) {
			r.current = filled<CurrentUsage>(n);
			r.reserved = filled<ReservedUsage>(n);
			// The third level: usage, its reserved part, then that part's items. Each pointer is
			// set before the line that goes through it.
			r.reserved->items = filledList<ReservedItem>(n);
		}),
		row<RecordInfo>(),
		row<RecordGroup>([](auto &r, int &n) { r.records = filledList<RecordInfo>(n); }),
		row<REQ::STREAM::StreamRecordReq>(),
		row<REQ::STREAM::VodPlayUrlReq>(),
		row<RES::STREAM::StreamRecordRes>([](auto &r, int &n) {
			r.usage_info = filled<UsageInfo>(n);
			// Only current is filled here; reserved stays as the UsageInfo constructor leaves it,
			// so this line of the reference covers a partly filled usage record.
			r.usage_info->current = filled<CurrentUsage>(n);
			r.groups = filledList<RecordGroup>(n);
			// Only the second group gets records, so the reference shows a group with its default
			// list next to a filled one. Index 1 exists because filledList makes two elements.
			r.groups[1]->records = filledList<RecordInfo>(n);
		}),
		row<RES::STREAM::VodPlayUrlRes>(),

		/* Records of the viewer window. */
		row<UserListItem>(),
		row<TopUserItem>(),
		row<VodBjStarItem>(),
		row<FavoriteItem>(),
		row<REQ::STREAM::StreamUsersReq>(),
		row<REQ::STREAM::StreamTopUsersReq>(),
		row<REQ::CALCULATE::VodBjStarV1ListReq>(),
		row<REQ::USER::FavoriteListReq>(),
		row<RES::STREAM::StreamUsersRes>([](auto &r, int &n) {
			r.meta = filled<MetaInfo>(n);
			r.users = filledList<UserListItem>(n);
		}),
		row<RES::STREAM::StreamTopUsersRes>([](auto &r, int &n) {
			r.meta = filled<MetaInfo>(n);
			r.users = filledList<TopUserItem>(n);
		}),
		row<RES::CALCULATE::VodBjStarV1ListRes>([](auto &r, int &n) {
			r.star_count_info = filled<StarCountInfo>(n);
			r.vozo_vod_star_use_list = filledList<VodBjStarItem>(n);
		}),
		row<RES::USER::FavoriteListRes>([](auto &r, int &n) { r.favorite_list = filledList<FavoriteItem>(n); }),
	};
	return table;
}

/* The record classes the record headers declare: every "class Name : public Base" line, but for the chat server's
 * entities (the classes derived from Entity), which travel as entity strings, not as JSON. */
QSet<QString> declaredRecordClasses()
{
	// Maps a class to its direct base, both as bare names without a namespace. Equal class names
	// in different namespaces share one entry, so a row for either one covers the name.
	QHash<QString, QString> baseOf;
	const QDir dir(QStringLiteral(TAVIX_SOURCE_DIR "/frontend/tavix/records"));
	// Matches only at the start of a line, so the class has to be declared without indentation.
	// Forward declarations have no colon and base, and do not match.
	static const QRegularExpression declaration(QStringLiteral(R"(^class\s+(\w+)\s*:\s*public\s+(\w+))"),
						    QRegularExpression::MultilineOption);
	for (const QString &name : dir.entryList({QStringLiteral("*.hpp")})) {
		QFile file(dir.filePath(name));
		// A header that cannot be opened adds no names; the check for an empty set in the test
		// catches the case where this happens to all of them.
		if (!file.open(QIODevice::ReadOnly))
			continue;
		auto it = declaration.globalMatch(QString::fromUtf8(file.readAll()));
		while (it.hasNext()) {
			const QRegularExpressionMatch match = it.next();
			baseOf.insert(match.captured(1), match.captured(2));
		}
	}
	const auto isEntity = [&baseOf](QString name) {
		// Climbs from class to base. A base that is not in the map reads as an empty name and ends
		// the loop with false; the limit of 16 steps ends it too should the names form a circle.
		for (int depth = 0; depth < 16 && !name.isEmpty(); depth++) {
			if (name == QLatin1String("Entity"))
				return true;
			name = baseOf.value(name);
		}
		return false;
	};
	// Filtering waits until all headers are read, since a class and its base may be declared in
	// different files.
	QSet<QString> names;
	for (auto it = baseOf.cbegin(); it != baseOf.cend(); ++it)
		if (!isEntity(it.key()))
			names.insert(it.key());
	// The common base has no wire form of its own and needs no row. Removing a name that is not in
	// the set does nothing.
	names.remove(QStringLiteral("JsonSerializable"));
	return names;
}

} // namespace

// Three checks in one pass over the table: each record survives a copy, each declared class has a
// row, and the joined text equals the reference.
TEST(RecordWire, EveryRecordMatchesTheReference)
{
	QString text;
	QSet<QString> covered;
	for (const Row &r : rows()) {
		const Wire wire = r.wire();
		text += wire.lines;
		// Section -1 is the part after the last "::", so RES::USER::LoginProcRes becomes
		// LoginProcRes, the form in which the header scan stores it.
		covered.insert(wire.className.section(QStringLiteral("::"), -1));
		/* Records whose toJson leaves a field out drop it here alike, so the copy still writes the same. */
		EXPECT_EQ(wire.copiedJson.toStdString(), wire.filledJson.toStdString())
			<< wire.className.toStdString() << " does not survive a copy through its JSON";
	}

	const QSet<QString> declared = declaredRecordClasses();
	// Without this, a wrong directory or a pattern that no longer matches would give no names, and
	// the loop below would pass without checking anything.
	EXPECT_FALSE(declared.isEmpty());
	for (const QString &name : declared)
		EXPECT_TRUE(covered.contains(name)) << name.toStdString() << " has no row in the wire table";

	// Comes after the copy and coverage checks, so those still report while the reference is
	// rewritten. Only the number 1 switches it on; unset or non-numeric text reads as 0.
	if (qEnvironmentVariableIntValue("TAVIX_UPDATE_REFS") == 1) {
		QDir().mkpath(QFileInfo(refPath).path());
		QFile out(refPath);
		ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
		out.write(text.toUtf8());
		// Leaves before the comparison, which would only set the text against itself.
		return;
	}
	QFile ref(refPath);
	ASSERT_TRUE(ref.open(QIODevice::ReadOnly)) << "no reference; run once with TAVIX_UPDATE_REFS=1";
	const QStringList expected = QString::fromUtf8(ref.readAll()).split(QLatin1Char('\n'));
	const QStringList actual = text.split(QLatin1Char('\n'));
	/* Line by line, so that a failure names the record and the line that changed. */
	for (qsizetype i = 0; i < std::max(expected.size(), actual.size()); i++)
		EXPECT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
}

/* Some replies take their plain fields as the JSON gives them: a member that is absent, or of another type than the
 * field, reads as empty, also over a value the record held before. */
TEST(RecordWire, TakenFieldsReadEmptyWhenAbsentOrOfAnotherType)
{
	struct Case {
		const char *what;
		QJsonObject json;
		// The expected count is checked on all three replies, moreYn on the ranking reply alone.
		int count;
		QString moreYn;
	};
	// These replies are stricter than the base conversion: the text "12" gives 0 here instead of
	// 12, and 12.5 gives 0 instead of being cut to 12.
	const Case cases[] = {
		{"as given", {{"total_count", 12}, {"more_yn", "Y"}}, 12, QStringLiteral("Y")},
		{"absent", {}, 0, QString()},
		{"a count as text, a flag as number", {{"total_count", "12"}, {"more_yn", 1}}, 0, QString()},
		{"a fractional count", {{"total_count", 12.5}}, 0, QString()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RES::RANK::HostRankingListRes ranking;
		// Set to values no case expects, so a field that fromJson leaves alone shows up as 7 or
		// "N" and cannot be mistaken for one that was emptied.
		ranking.total_count = 7;
		ranking.more_yn = QStringLiteral("N");
		ranking.fromJson(c.json);
		EXPECT_EQ(ranking.total_count, c.count);
		EXPECT_EQ(ranking.more_yn.toStdString(), c.moreYn.toStdString());

		// Gets the same JSON, so the same rule is shown to hold in a second reply class.
		RES::CAST::ContestBjSearchRes search;
		search.total_count = 7;
		search.fromJson(c.json);
		EXPECT_EQ(search.total_count, c.count);

		RES::CALCULATE::VozoVodStarUseListRes stars;
		stars.total_count = 7;
		stars.fromJson(c.json);
		EXPECT_EQ(stars.total_count, c.count);
	}
}
