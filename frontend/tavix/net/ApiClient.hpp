#pragma once

#include "tavix/net/RestManager.hpp"
#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/GiftRankRecords.hpp"
#include "tavix/records/GiftRecords.hpp"
#include "tavix/records/ItemRecords.hpp"
#include "tavix/records/ModerationRecords.hpp"
#include "tavix/records/SignInRecords.hpp"
#include "tavix/records/StoredLiveRecords.hpp"
#include "tavix/records/ViewerRecords.hpp"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

/* The typed front of the service's REST API: one method per endpoint, replies as records, failures as one
 * Korean message. Used on the user-interface thread only; exactly one of the two callbacks runs per request. */
class ApiClient : public QObject {
	Q_OBJECT

public:
	template <class Res> using Success = std::function<void(const Res &reply)>;
	using Failure = std::function<void(const QString &message)>;

	/* The process-wide client (borrowed). */
	static ApiClient *instance();

	/* GET sites/<site>/initialize/check-latest-app-versions. */
	void check_latest_app_versions(const REQ::INITIALIZE::LastAppVersionReq &request,
				       Success<RES::INITIALIZE::LastAppVersionRes> onSuccess, Failure onError);
	/* POST sockets (bearer). */
	void sockets(const REQ::SOCKET::ConnectSocketReq &request, Success<RES::SOCKET::ConnectSocketRes> onSuccess,
		     Failure onError);
	/* POST streams (bearer); `timeoutMs` (0: the service setting) bounds the wait for the reply. */
	void streams(const REQ::STREAM::CreateStreamReq &request, Success<RES::STREAM::CreateStreamRes> onSuccess,
		     Failure onError, int timeoutMs = 0);
	/* DELETE streams/<vodKey> (bearer). */
	void streams_delete(qint64 vodKey, const REQ::STREAM::DestroyStreamReq &request,
			    Success<RES::STREAM::DestroyStreamRes> onSuccess, Failure onError);
	/* DELETE streams/<vodKey> (bearer) for a caller that must know the outcome: `ended(true)` once the service has
	 * ended the live or holds no such live of this host, `ended(false)` when no answer said so. */
	void end_stream(qint64 vodKey, std::function<void(bool ended)> ended);
	/* POST streams/<vodKey>/join (bearer). */
	void streams_join(qint64 vodKey, const REQ::STREAM::JoinStreamReq &request,
			  Success<RES::STREAM::JoinStreamRes> onSuccess, Failure onError);
	/* GET sites/<site>/users/simple/<userKey> (bearer). */
	void users_simple(qint64 userKey, const REQ::USER::UserSimpleInfoReq &request,
			  Success<RES::USER::UserSimpleInfoRes> onSuccess, Failure onError);
	/* GET sites/<site>/items/user-item-use-list (bearer). */
	void user_item_use_list(const REQ::ITEM::UserItemUseListReq &request,
				Success<RES::ITEM::UserItemUseListRes> onSuccess, Failure onError);

	/* GET sites/<site>/user/favorite-count (bearer). */
	void favorite_count(const REQ::USER::FavoriteCountReq &request, Success<RES::USER::FavoriteCountRes> onSuccess,
			    Failure onError);
	/* GET sites/<site>/calculate/vozo-vod-star-use-list/<current vodKey> (bearer). */
	void vozo_vod_star_use_list(const REQ::CALCULATE::VozoVodStarUseListReq &request,
				    Success<RES::CALCULATE::VozoVodStarUseListRes> onSuccess, Failure onError);
	/* GET sites/<site>/broadcast-setting/bt-live-stream-setting-info (bearer). */
	void bt_vozo_stream_setting_info(const REQ::CAST::VozoStreamSettingInfoReq &request,
					 Success<RES::CAST::VozoStreamSettingInfoRes> onSuccess, Failure onError);
	/* GET sites/<site>/broadcast-setting/max-fan-level/<member's user key> (bearer); fails without a member. */
	void max_fan_level(const REQ::CAST::VozoFanLevelReq &request, Success<RES::CAST::VozoFanLevelRes> onSuccess,
			   Failure onError);
	/* GET sites/<site>/broadcast-setting/vozo-category-list. */
	void vozo_category_list(const REQ::CAST::VozoCategoryListReq &request,
				Success<RES::CAST::VozoCategoryListRes> onSuccess, Failure onError);
	/* PUT sites/<site>/broadcast-setting/user-boilerplate-text-proc (bearer). */
	void user_boilerplate_text_proc(const REQ::CAST::UserBoilerplateTextReq &request,
					Success<RES::CAST::UserBoilerplateTextRes> onSuccess, Failure onError);
	/* PUT sites/<site>/broadcast-setting/vozo-setting-update (bearer). */
	void vozo_setting_update(const REQ::CAST::VozoSettingUpdateReq &request,
				 Success<RES::CAST::VozoSettingUpdateRes> onSuccess, Failure onError);
	/* POST sites/<site>/items/bt-item-use-proc (bearer). */
	void bt_item_use_proc(const REQ::ITEM::ItemUseProcReq &request, Success<RES::ITEM::ItemUseProcRes> onSuccess,
			      Failure onError);
	/* GET sites/<site>/broadcast-setting/contest-bj-search. */
	void contest_bj_search(const REQ::CAST::ContestBjSearchReq &request,
			       Success<RES::CAST::ContestBjSearchRes> onSuccess, Failure onError);
	/* GET sites/<site>/rank/host-ranking-list. */
	void host_ranking_list(const REQ::RANK::HostRankingListReq &request,
			       Success<RES::RANK::HostRankingListRes> onSuccess, Failure onError);

	/* POST sites/<site>/user/login-proc, read as a login check. */
	void login_check_proc(const REQ::USER::LoginCheckProcReq &request,
			      Success<RES::USER::LoginCheckProcRes> onSuccess, Failure onError);
	/* GET sites/<site>/user/login-social-proc. */
	void login_social_proc(const REQ::USER::LoginSocialProcReq &request,
			       Success<RES::USER::LoginSocialProcRes> onSuccess, Failure onError);
	/* POST sites/<site>/user/login-proc. */
	void login_proc(const REQ::USER::LoginProcReq &request, Success<RES::USER::LoginProcRes> onSuccess,
			Failure onError);
	/* POST sites/<site>/user/phone-certification-proc. */
	void phone_certification_proc(const REQ::USER::PhoneCertificationProcReq &request,
				      Success<RES::USER::PhoneCertificationProcRes> onSuccess, Failure onError);
	/* GET sites/<site>/user/phone-certification-check. */
	void phone_certification_check(const REQ::USER::PhoneCertificationCheckReq &request,
				       Success<RES::USER::PhoneCertificationCheckRes> onSuccess, Failure onError);
	/* GET sites/<site>/user/forget-list. */
	void forget_list(const REQ::USER::ForgetListReq &request, Success<RES::USER::ForgetListRes> onSuccess,
			 Failure onError);
	/* PUT sites/<site>/user/find-id-pw-proc. */
	void find_id_pw_proc(const REQ::USER::FindIdPwProcReq &request, Success<RES::USER::FindIdPwProcRes> onSuccess,
			     Failure onError);

	/* Gift catalogue and stored lives. */
	/* GET sites/<site>/broadcast-setting/bt-gift-info-list-v2. */
	void bt_gift_info_list_v2(const REQ::CAST::GiftInfoListReq &request,
				  Success<RES::CAST::GiftInfoListRes> onSuccess, Failure onError);
	/* GET streams/<vodKey>/records/<recordKey>/play-url (bearer). */
	void vod_play_url(const REQ::STREAM::VodPlayUrlReq &request, qint64 vodKey, qint64 recordKey,
			  Success<RES::STREAM::VodPlayUrlRes> onSuccess, Failure onError);

	/* Moderation: name card, fan ranking, managers, blocks, reports and honour grades. */
	/* GET sites/<site>/popup/bt-namecard (bearer). */
	void bt_namecard(const REQ::POPUP::BtNamecardReq &request, Success<RES::POPUP::BtNamecardRes> onSuccess,
			 Failure onError);
	/* GET streams/<vodKey>/fan-rankings (bearer). */
	void stream_fan_rankings(const REQ::STREAM::StreamFanRankingsReq &request, qint64 vodKey,
				 Success<RES::STREAM::StreamFanRankingsRes> onSuccess, Failure onError);
	/* GET sites/<site>/user/manager/<userKey> (bearer). */
	void manager_list(qint64 userKey, const REQ::USER::ManagerListReq &request,
			  Success<RES::USER::ManagerListRes> onSuccess, Failure onError);
	/* POST sites/<site>/user/manager (bearer). */
	void manager_insert(const REQ::USER::ManagerInsertReq &request, Success<RES::USER::ManagerInsertRes> onSuccess,
			    Failure onError);
	/* DELETE sites/<site>/user/manager (bearer). */
	void manager_delete(const REQ::USER::ManagerDeleteReq &request, Success<RES::USER::ManagerDeleteRes> onSuccess,
			    Failure onError);
	/* GET sites/<site>/block/user-blocks (bearer). */
	void user_blocks(const REQ::BLOCK::UserBlockListReq &request, Success<RES::BLOCK::UserBlockListRes> onSuccess,
			 Failure onError);
	/* POST sites/<site>/block/blocking (bearer). */
	void blocking_insert(const REQ::BLOCK::BlockingInsertReq &request,
			     Success<RES::BLOCK::BlockingInsertRes> onSuccess, Failure onError);
	/* DELETE sites/<site>/block/blocking (bearer). */
	void blocking_delete(const REQ::BLOCK::BlockingDeleteReq &request,
			     Success<RES::BLOCK::BlockingDeleteRes> onSuccess, Failure onError);
	/* POST sites/<site>/block/chat-blocking (bearer). */
	void chat_blocking_insert(const REQ::BLOCK::ChatBlockingInsertReq &request,
				  Success<RES::BLOCK::ChatBlockingInsertRes> onSuccess, Failure onError);
	/* DELETE sites/<site>/block/chat-blocking (bearer). */
	void chat_blocking_delete(const REQ::BLOCK::ChatBlockingDeleteReq &request,
				  Success<RES::BLOCK::ChatBlockingDeleteRes> onSuccess, Failure onError);
	/* GET sites/<site>/cscenter/cs-center-report-type-setting. */
	void cs_center_report_type_setting(const REQ::CSSENTER::ReportTypeSettingReq &request,
					   Success<RES::CSSENTER::ReportTypeSettingRes> onSuccess, Failure onError);
	/* POST sites/<site>/etc/img-upload-proc as a multipart form with the picture at `filePath` (bearer). */
	void img_upload_proc(const REQ::REPORT::UploadReq &request, const QString &filePath,
			     Success<RES::REPORT::UploadRes> onSuccess, Failure onError);
	/* POST sites/<site>/report/report-proc (bearer). */
	void report_proc(const REQ::REPORT::ReportProcReq &request, Success<RES::REPORT::ReportProcRes> onSuccess,
			 Failure onError);
	/* GET sites/<site>/etc/honor-grade-setting (bearer). */
	void honor_grade_setting(const REQ::ETC::HonorGradeSettingListReq &request,
				 Success<RES::ETC::HonorGradeSettingListRes> onSuccess, Failure onError);
	/* Item windows. */
	/* GET sites/<site>/items/guide-item-list (bearer). */
	void guide_item_list(const REQ::ITEM::GuideItemListReq &request, Success<RES::ITEM::GuideItemListRes> onSuccess,
			     Failure onError);
	/* GET sites/<site>/items/host-live-item-list (bearer). */
	void host_live_item_list(const REQ::ITEM::HostVozoItemListReq &request,
				 Success<RES::ITEM::HostVozoItemListRes> onSuccess, Failure onError);
	/* GET sites/<site>/items/item-log-use-detail-list (bearer). */
	void item_log_use_detail_list(const REQ::ITEM::ItemLogUseDetailListReq &request,
				      Success<RES::ITEM::ItemLogUseDetailListRes> onSuccess, Failure onError);
	/* GET sites/<site>/items/item-user-apply (bearer). */
	void item_user_apply(const REQ::ITEM::ItemUserApplyReq &request, Success<RES::ITEM::ItemUserApplyRes> onSuccess,
			     Failure onError);
	/* GET sites/<site>/items/buy-item-info/<groupCd> (bearer). */
	void buy_item_info(const QString &groupCd, const REQ::ITEM::BuyItemInfoReq &request,
			   Success<RES::ITEM::BuyItemInfoRes> onSuccess, Failure onError);
	/* POST sites/<site>/payment/item-star-use-proc (bearer). */
	void item_star_use_proc(const REQ::PAYMENT::ItemStarUseProcReq &request,
				Success<RES::PAYMENT::ItemStarUseProcRes> onSuccess, Failure onError);
	/* GET sites/<site>/items/item-buy-hole-list (bearer). */
	void item_buy_hole_list(const REQ::ITEM::ItemBuyHoleListReq &request,
				Success<RES::ITEM::ItemBuyHoleListRes> onSuccess, Failure onError);
	/* DELETE sites/<site>/items:use/<applySn> (bearer). */
	void item_release_proc(qint64 applySn, const REQ::ITEM::ItemReleaseProcReq &request,
			       Success<RES::ITEM::ItemReleaseProcRes> onSuccess, Failure onError);
	/* Gift banner. */
	/* GET sites/<site>/calculate/vozo-gift-sticker-list/<vodKey of the service state> (no bearer). */
	void vozo_gift_sticker_list(const REQ::CALCULATE::VozoGiftStickerListReq &request,
				    Success<RES::CALCULATE::VozoGiftStickerListRes> onSuccess, Failure onError);
	/* Viewer window lists. */
	/* GET streams/<vodKey>/users (bearer). */
	void stream_users(const REQ::STREAM::StreamUsersReq &request, qint64 vodKey,
			  Success<RES::STREAM::StreamUsersRes> onSuccess, Failure onError);
	/* GET sites/<site>/calculate/vod-bj-star-v1/<vodKey> (bearer). */
	void vod_bj_star_v1(const REQ::CALCULATE::VodBjStarV1ListReq &request, qint64 vodKey,
			    Success<RES::CALCULATE::VodBjStarV1ListRes> onSuccess, Failure onError);
	/* GET streams/<vodKey>/top-users (bearer). */
	void stream_top_users(const REQ::STREAM::StreamTopUsersReq &request, qint64 vodKey,
			      Success<RES::STREAM::StreamTopUsersRes> onSuccess, Failure onError);
	/* GET sites/<site>/user/my-favorite (bearer). */
	void my_favorite(const REQ::USER::FavoriteListReq &request, Success<RES::USER::FavoriteListRes> onSuccess,
			 Failure onError);

	/* The code of a reply's "error" text (exact comparison; a non-string counts as empty). */
	static int errorCode(const QString &error);
	/* The user message of an error code. */
	static QString errorMessage(int code);
	/* The code of a reply's "ref" text (exact comparison; 15 = not known). */
	static int refCode(const QString &ref);
	/* The detail text of a reference code (empty for 15). */
	static QString refMessage(int code);
	/* The one message a failed reply gives the user. */
	static QString failureMessage(const QJsonObject &data);
	/* The message of a failed request: the transport's own text for a request cut off for time or size,
	 * otherwise failureMessage of the reply. */
	static QString failureText(const QJsonObject &data, const QString &transportError);

	/* "<apiUrl>/v2/<path>" (apiUrl of the service state record). */
	static QUrl endpointUrl(const QString &path);
	/* "<apiUrl>/v2/sites/<siteNo>/<path>". */
	static QUrl siteUrl(const QString &path);

private:
	ApiClient() = default;

	template <class Res> static RestManager::Callback replyHandler(Success<Res> onSuccess, Failure onError)
	{
		return [onSuccess = std::move(onSuccess),
			onError = std::move(onError)](bool ok, const QJsonObject &data, const QString &error) {
			if (!ok) {
				onError(failureText(data, error));
				return;
			}
			Res reply;
			reply.fromJson(data);
			onSuccess(reply);
		};
	}

	template <class Req, class Res>
	void get(QUrl url, const Req &request, Success<Res> onSuccess, Failure onError, bool withAuth)
	{
		auto handler = replyHandler<Res>(std::move(onSuccess), std::move(onError));
		if (withAuth)
			RestManager::instance()->getWithAuth(url, request.toJson(), std::move(handler));
		else
			RestManager::instance()->get(url, request.toJson(), std::move(handler));
	}

	template <class Req, class Res>
	void post(QUrl url, const Req &request, Success<Res> onSuccess, Failure onError, bool withAuth,
		  int timeoutMs = 0)
	{
		auto handler = replyHandler<Res>(std::move(onSuccess), std::move(onError));
		if (withAuth)
			RestManager::instance()->postWithAuth(url, request.toJson(), std::move(handler), timeoutMs);
		else
			RestManager::instance()->post(url, request.toJson(), std::move(handler));
	}

	template <class Req, class Res>
	void put(QUrl url, const Req &request, Success<Res> onSuccess, Failure onError, bool withAuth)
	{
		auto handler = replyHandler<Res>(std::move(onSuccess), std::move(onError));
		if (withAuth)
			RestManager::instance()->putWithAuth(url, request.toJson(), std::move(handler));
		else
			RestManager::instance()->put(url, request.toJson(), std::move(handler));
	}

	template <class Req, class Res>
	void deleteWithAuth(QUrl url, const Req &request, Success<Res> onSuccess, Failure onError)
	{
		RestManager::instance()->deleteWithAuth(url, request.toJson(),
							replyHandler<Res>(std::move(onSuccess), std::move(onError)));
	}
};
