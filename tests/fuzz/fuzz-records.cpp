// Records of the service's replies: the input is a record's class name on the first line and a reply body after it.
// The body fills the record as the API client fills it (each record's fromJson, nested records and lists included),
// and the record is copied through its JSON form as the studio copies records. Nothing may crash, and the copy must
// serialise to exactly what the record serialises to (nothing lost or changed by the copy).

#include "fuzz-qt.h"
#include "fuzz-support.h"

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

#include <QJsonDocument>

#include <map>
#include <string>

namespace {

// Instantiated once for each class in the table below, so every instance has the plain signature
// that Reader points to. The class needs a default constructor, fromJson and toJson, and has to
// work with copyRecord. The check compares the record with its copy, not with the body: a body key
// that the record ignores is missing from both sides and passes, and so does a field that toJson
// leaves out.
template <class R> void read_and_copy(const QJsonObject &body)
{
	R record;
	record.fromJson(body);
	// Taken before the copy is made, so the copy is measured against what the record held at that
	// point.
	const QJsonObject json = record.toJson();
	// QJsonObject equality compares keys and values, so neither key order nor text formatting can
	// cause a mismatch. The abort is what makes the fuzzer keep the input as a failure.
	if (copyRecord(record)->toJson() != json)
		abort();
}

using Reader = void (*)(const QJsonObject &);

// clang-format off
#define RECORD(name) {#name, read_and_copy<name>}
// clang-format on

// Every record read from a reply (requests are only written).
const std::map<std::string, Reader> readers = {
	RECORD(UserStreamingInfo),
	RECORD(StarCountInfo),
	RECORD(StarUseItem),
	RECORD(RES::USER::FavoriteCountRes),
	RECORD(RES::CALCULATE::VozoVodStarUseListRes),
	RECORD(VozoCategoryItem),
	RECORD(GreetingTextItem),
	RECORD(ContestBJItem),
	RECORD(BjListItem),
	RECORD(RankingItem),
	RECORD(RES::CAST::VozoStreamSettingInfoRes),
	RECORD(RES::CAST::VozoFanLevelRes),
	RECORD(RES::CAST::VozoCategoryListRes),
	RECORD(RES::CAST::UserBoilerplateTextRes),
	RECORD(RES::CAST::VozoSettingUpdateRes),
	RECORD(RES::CAST::ContestBjSearchRes),
	RECORD(RES::RANK::HostRankingListRes),
	RECORD(RES::ITEM::ItemUseProcRes),
	RECORD(AppVersionInfo),
	RECORD(ErrorInfo),
	RECORD(StreamMetaInfo),
	RECORD(MetaInfo),
	RECORD(StreamSanctionInfo),
	RECORD(StreamInfo),
	RECORD(StreamBaseInfo),
	RECORD(RestrictInfo),
	RECORD(ContestInfo),
	RECORD(ContestUserItem),
	RECORD(Contest),
	RECORD(UserItemInfo),
	RECORD(ItemUseEnd),
	RECORD(RES::INITIALIZE::LastAppVersionRes),
	RECORD(RES::SOCKET::ConnectSocketRes),
	RECORD(RES::STREAM::CreateStreamRes),
	RECORD(RES::STREAM::DestroyStreamRes),
	RECORD(RES::STREAM::JoinStreamRes),
	RECORD(RES::USER::UserSimpleInfoRes),
	RECORD(RES::ITEM::UserItemUseListRes),
	RECORD(GiftStarRankItem),
	RECORD(RES::CALCULATE::VozoGiftStickerListRes),
	RECORD(GiftInfoItem),
	RECORD(RES::CAST::GiftInfoListRes),
	RECORD(ItemInfo),
	RECORD(GuideItem),
	RECORD(ItemProduct),
	RECORD(ItemValidText),
	RECORD(ItemBuyHole),
	RECORD(RES::ITEM::GuideItemListRes),
	RECORD(RES::ITEM::HostVozoItemListRes),
	RECORD(RES::ITEM::ItemLogUseDetailListRes),
	RECORD(RES::ITEM::ItemUserApplyRes),
	RECORD(RES::ITEM::ItemBuyHoleListRes),
	RECORD(RES::ITEM::BuyItemInfoRes),
	RECORD(RES::ITEM::ItemReleaseProcRes),
	RECORD(RES::PAYMENT::ItemStarUseProcRes),
	RECORD(ManagerItem),
	RECORD(UserBlockInfo),
	RECORD(BlockingDeleteItem),
	RECORD(ReportBoardTypeItem),
	RECORD(HonorGradeItem),
	RECORD(UserInfo),
	RECORD(BjVodNameCardInfo),
	RECORD(FanUserItem),
	RECORD(RES::USER::ManagerListRes),
	RECORD(RES::USER::ManagerInsertRes),
	RECORD(RES::USER::ManagerDeleteRes),
	RECORD(RES::BLOCK::UserBlockListRes),
	RECORD(RES::BLOCK::BlockingInsertRes),
	RECORD(RES::BLOCK::BlockingDeleteRes),
	RECORD(RES::BLOCK::ChatBlockingInsertRes),
	RECORD(RES::BLOCK::ChatBlockingDeleteRes),
	RECORD(RES::CSSENTER::ReportTypeSettingRes),
	RECORD(RES::REPORT::UploadRes),
	RECORD(RES::REPORT::ReportProcRes),
	RECORD(RES::ETC::HonorGradeSettingListRes),
	RECORD(RES::POPUP::BtNamecardRes),
	RECORD(RES::STREAM::StreamFanRankingsRes),
	RECORD(SanctionInfo),
	RECORD(JwtToken),
	RECORD(MemberGroupItem),
	RECORD(ForgetItem),
	RECORD(RES::USER::LoginCheckProcRes),
	RECORD(RES::USER::LoginProcRes),
	RECORD(RES::USER::LoginSocialProcRes),
	RECORD(RES::USER::PhoneCertificationProcRes),
	RECORD(RES::USER::PhoneCertificationCheckRes),
	RECORD(RES::USER::FindIdPwProcRes),
	RECORD(RES::USER::ForgetListRes),
	RECORD(CurrentUsage),
	RECORD(ReservedItem),
	RECORD(ReservedUsage),
	RECORD(UsageInfo),
	RECORD(RecordInfo),
	RECORD(RecordGroup),
	RECORD(RES::STREAM::StreamRecordRes),
	RECORD(RES::STREAM::VodPlayUrlRes),
	RECORD(UserListItem),
	RECORD(TopUserItem),
	RECORD(VodBjStarItem),
	RECORD(FavoriteItem),
	RECORD(RES::STREAM::StreamUsersRes),
	RECORD(RES::STREAM::StreamTopUsersRes),
	RECORD(RES::CALCULATE::VodBjStarV1ListRes),
	RECORD(RES::USER::FavoriteListRes),
};

#undef RECORD

} // namespace

// libFuzzer calls this once, before the first input, so the message handler is in place before any
// record is read.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	return 0;
}

// Splits the input at its first newline, picks the reader by the text before it and gives that
// reader the rest as a JSON object. Input that doesn't fit this form returns early with 0, which
// is not a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = reinterpret_cast<const char *>(data);
	// The search is bounded by size because the input has no terminating zero. Later newlines
	// belong to the body.
	const char *end = static_cast<const char *>(memchr(text, '\n', size));
	if (!end)
		return 0;
	// The match is exact, and the keys are the macro arguments spelled out, so a nested record
	// needs its full name, such as RES::USER::LoginProcRes. An empty first line, a trailing space
	// or a carriage return finds nothing.
	const auto reader = readers.find(std::string(text, size_t(end - text)));
	if (reader == readers.end())
		return 0;
	// The subtracted part is the name plus its newline. For "ErrorInfo", a newline and "{}", size
	// is 12 and the newline is at offset 9, so 12 - 10 leaves 2 bytes. A newline at the very end
	// gives an empty body, which the object check below turns away.
	const QByteArray body(end + 1, qsizetype(size - size_t(end + 1 - text)));
	const QJsonDocument document = QJsonDocument::fromJson(body);
	// Rejects parse errors as well as arrays. Without this check object() would return an empty
	// object for them, and all such inputs would test the same empty record.
	if (!document.isObject())
		return 0;
	reader->second(document.object());
	return 0;
}
