/*
 * Builds the service's addresses, sends typed requests to them and turns the service's error names
 * into Korean text for the user. Addresses come from ServiceState, read anew on every call, so
 * apiUrl and siteNo must be set before a request is made. A failure travels from the reply's
 * "error" name to a number and from there to a message, with the "ref" detail added for invalid
 * requests. Most request methods only choose path, HTTP method and identity flag; end_stream and
 * max_fan_level also decide outcomes themselves.
 */
#include "tavix/net/ApiClient.hpp"

#include "tavix/state/ServiceState.hpp"

namespace {

// Used in both directions: errorCodes and refCodes are searched by text for a code, refMessages by
// code for a text.
struct CodeRow {
	const char *text;
	int code;
};

// Each code is an index into errorMessages. Several names may share one: "proc_auth_error" and
// "user_only" both give 6 and so the same message.
const CodeRow errorCodes[] = {
	{"invalid_request", 1},        {"not_found", 2},      {"writer_error", 3},          {"not_found_member", 4},
	{"invalid_login", 4},          {"star_lack", 5},      {"proc_auth_error", 6},       {"user_only", 6},
	{"unit_too_large", 7},         {"overlap_error", 8},  {"internal_server_error", 9}, {"not_phone_cert", 10},
	{"phone_cert_over_error", 11}, {"overlap_login", 12}, {"delete_member_error", 13},  {"not_item_stock", 14},
	{"item_downgrade_error", 15},
};

// Indexed directly by code, so the order is fixed: entry 0 is for failures that name no error,
// entry 16 for names not in errorCodes. An entry inserted in the middle would shift the messages
// of all later codes.
const char *const errorMessages[] = {
	"잠시 후 다시 시도해주세요.",
	"잘못된 요청입니다. 입력값을 다시 확인해주세요.",
	"요청한 데이터를 찾을 수 없습니다.",
	"작성자가 일치하지 않습니다. 권한이 없는 요청입니다.",
	"해당 회원 정보를 찾을 수 없습니다.",
	"스타 부족.",
	"처리 권한이 없습니다. 로그인 상태 또는 권한을 확인해주세요.",
	"요청 수량이 허용된 최대치를 초과했습니다.",
	"이미 존재하는 정보입니다. 중복 요청을 확인해주세요.",
	"서버 처리중 오류가 발생하였습니다. 잠시 후 다시 시도해주세요.",
	"인증번호가 일치하지 않습니다.",
	"인증요청 횟수가 초과 하였습니다. 잠시 후 다시 시도해주세요.",
	"이미 로그인 된 회원 정보입니다.",
	"탈퇴회원된 회원정보입니다.",
	"보유 아이템이 없습니다.",
	"아이템 다운그레이드 사용을 할 수 없습니다.",
	"알 수 없는 오류가 발생했습니다. 잠시 후 다시 시도해주세요.",
};

const CodeRow refCodes[] = {
	{"user_not_exists", 1},
	{"invalid_birth_info", 2},
	{"stream_not_exists", 3},
	{"invalid_type", 4},
	{"invalid_passwd", 5},
	{"host_not_allowed", 6},
	{"medialive.create_push_addr", 7},
	{"video_width", 8},
	{"video_height", 9},
	{"db.read.?", 13},
	{"db.write.?", 14},
};

// Searched by code, not indexed, because the codes jump from 9 to 13. A code added to refCodes
// needs a row here, or its detail comes out empty.
const CodeRow refMessages[] = {
	{"사용자 정보 없음", 1},
	{"생년월일 정보 오류", 2},
	{"라이브 정보 없음", 3},
	{"잘못된 라이브 구분", 4},
	{"비번 불일치", 5},
	{"다른 호스트 사용자 시청 불가", 6},
	{"push 주소 생성 API 실행 오류", 7},
	{"video_width 값 오류", 8},
	{"video_height 값 오류", 9},
	{"db 읽기 오류", 13},
	{"db 쓰기 오류", 14},
};

// Must stay the last index of errorMessages, since errorMessage uses it as its upper bound.
constexpr int unknownError = 16;
// Has no row in refMessages; failureMessage tests for it before adding a detail.
constexpr int unknownRef = 15;

} // namespace

// The client is created on the first call and shared from then on. It is a static object, so
// callers must not delete the pointer.
ApiClient *ApiClient::instance()
{
	static ApiClient client;
	return &client;
}

int ApiClient::errorCode(const QString &error)
{
	// Without this test an empty name would match no row and come out as unknownError instead of
	// 0.
	if (error.isEmpty())
		return 0;
	for (const CodeRow &row : errorCodes)
		if (error == QLatin1String(row.text))
			return row.code;
	return unknownError;
}

QString ApiClient::errorMessage(int code)
{
	// Keeps the index inside the table: -1 and 20 both become 16, the unknown error message.
	if (code < 0 || code > unknownError)
		code = unknownError;
	return QString::fromUtf8(errorMessages[code]);
}

int ApiClient::refCode(const QString &ref)
{
	for (const CodeRow &row : refCodes)
		if (ref == QLatin1String(row.text))
			return row.code;
	return unknownRef;
}

QString ApiClient::refMessage(int code)
{
	for (const CodeRow &row : refMessages)
		if (row.code == code)
			return QString::fromUtf8(row.text);
	return QString();
}

// Only code 1 can carry a detail. {"error":"invalid_request","ref":"video_width"} gives code 1 and
// ref 8, so the text is message 1 followed by "(video_width 값 오류)". An "error" that is not a
// string reads as empty and gives message 0.
QString ApiClient::failureMessage(const QJsonObject &data)
{
	if (!data.contains(QStringLiteral("error")))
		return errorMessage(0);
	const int code = errorCode(data.value(QStringLiteral("error")).toString());
	if (code == 1 && data.contains(QStringLiteral("ref"))) {
		const int ref = refCode(data.value(QStringLiteral("ref")).toString());
		// An unlisted ref has no text and would leave empty brackets behind the message.
		if (ref != unknownRef)
			return QStringLiteral("%1(%2)").arg(errorMessage(1), refMessage(ref));
	}
	return errorMessage(code);
}

// The transport text is shown only when no reply data came and RestManager recognises the text as
// its own. Any data from the service takes precedence; empty data with another text ends in
// message 0.
QString ApiClient::failureText(const QJsonObject &data, const QString &transportError)
{
	if (data.isEmpty() && RestManager::isClientFailureText(transportError))
		return transportError;
	return failureMessage(data);
}

QUrl ApiClient::endpointUrl(const QString &path)
{
	return QUrl(ServiceState::instance()->apiUrl + QStringLiteral("/v2/") + path, QUrl::TolerantMode);
}

// With siteNo 3, "user/manager" becomes apiUrl + "/v2/sites/3/user/manager". The path is added
// after arg() has run, so percent-encoded characters in it are not mistaken for place markers.
QUrl ApiClient::siteUrl(const QString &path)
{
	return endpointUrl(QStringLiteral("sites/%1/").arg(ServiceState::instance()->siteNo) + path);
}

void ApiClient::check_latest_app_versions(const REQ::INITIALIZE::LastAppVersionReq &request,
					  Success<RES::INITIALIZE::LastAppVersionRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("initialize/check-latest-app-versions")), request, std::move(onSuccess),
	    std::move(onError), false);
}

void ApiClient::sockets(const REQ::SOCKET::ConnectSocketReq &request, Success<RES::SOCKET::ConnectSocketRes> onSuccess,
			Failure onError)
{
	post(endpointUrl(QStringLiteral("sockets")), request, std::move(onSuccess), std::move(onError), true);
}

// The caller sets the time limit for creating a stream; the other requests here pass none.
void ApiClient::streams(const REQ::STREAM::CreateStreamReq &request, Success<RES::STREAM::CreateStreamRes> onSuccess,
			Failure onError, int timeoutMs)
{
	post(endpointUrl(QStringLiteral("streams")), request, std::move(onSuccess), std::move(onError), true,
	     timeoutMs);
}

void ApiClient::streams_delete(qint64 vodKey, const REQ::STREAM::DestroyStreamReq &request,
			       Success<RES::STREAM::DestroyStreamRes> onSuccess, Failure onError)
{
	deleteWithAuth(endpointUrl(QStringLiteral("streams/%1").arg(vodKey)), request, std::move(onSuccess),
		       std::move(onError));
}

// Reports a plain yes or no instead of a message, unlike streams_delete on the same address.
// "not_found" counts as ended; "internal_server_error", or a failure without an error name, gives
// false, so the stream may still be running.
void ApiClient::end_stream(qint64 vodKey, std::function<void(bool ended)> ended)
{
	RestManager::instance()->deleteWithAuth(
		endpointUrl(QStringLiteral("streams/%1").arg(vodKey)), REQ::STREAM::DestroyStreamReq().toJson(),
		[ended = std::move(ended)](bool ok, const QJsonObject &data, const QString &) {
			const QString error = data.value(QStringLiteral("error")).toString();
			/* Unknown to the service, or not this host's: nothing this studio can still end. */
			ended(ok || error == QLatin1String("not_found") || error == QLatin1String("writer_error"));
		});
}

void ApiClient::streams_join(qint64 vodKey, const REQ::STREAM::JoinStreamReq &request,
			     Success<RES::STREAM::JoinStreamRes> onSuccess, Failure onError)
{
	post(endpointUrl(QStringLiteral("streams/%1/join").arg(vodKey)), request, std::move(onSuccess),
	     std::move(onError), true);
}

void ApiClient::users_simple(qint64 userKey, const REQ::USER::UserSimpleInfoReq &request,
			     Success<RES::USER::UserSimpleInfoRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("users/simple/%1").arg(userKey)), request, std::move(onSuccess), std::move(onError),
	    true);
}

void ApiClient::user_item_use_list(const REQ::ITEM::UserItemUseListReq &request,
				   Success<RES::ITEM::UserItemUseListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/user-item-use-list")), request, std::move(onSuccess), std::move(onError),
	    true);
}

void ApiClient::favorite_count(const REQ::USER::FavoriteCountReq &request,
			       Success<RES::USER::FavoriteCountRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("user/favorite-count")), request, std::move(onSuccess), std::move(onError), true);
}

// Takes the broadcast from ServiceState's vodKey at the time of the call, so that key has to be
// set first.
void ApiClient::vozo_vod_star_use_list(const REQ::CALCULATE::VozoVodStarUseListReq &request,
				       Success<RES::CALCULATE::VozoVodStarUseListRes> onSuccess, Failure onError)
{
	const qint64 vodKey = ServiceState::instance()->vodKey;
	get(siteUrl(QStringLiteral("calculate/vozo-vod-star-use-list/%1").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::bt_vozo_stream_setting_info(const REQ::CAST::VozoStreamSettingInfoReq &request,
					    Success<RES::CAST::VozoStreamSettingInfoRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("broadcast-setting/bt-live-stream-setting-info")), request, std::move(onSuccess),
	    std::move(onError), true);
}

// The member's user_key is part of the path, so the request can be built only while a member is
// set.
void ApiClient::max_fan_level(const REQ::CAST::VozoFanLevelReq &request, Success<RES::CAST::VozoFanLevelRes> onSuccess,
			      Failure onError)
{
	const auto member = ServiceState::instance()->member;
	if (!member) {
		/* Nobody to ask for: fail like a refused request, after the caller has returned. */
		QMetaObject::invokeMethod(
			this, [onError = std::move(onError)]() { onError(failureMessage(QJsonObject())); },
			Qt::QueuedConnection);
		// onError has already been moved into the queued call; going on would pass on an emptied
		// handler and send a request nobody needs.
		return;
	}
	get(siteUrl(QStringLiteral("broadcast-setting/max-fan-level/%1").arg(member->user_key)), request,
	    std::move(onSuccess), std::move(onError), true);
}

void ApiClient::vozo_category_list(const REQ::CAST::VozoCategoryListReq &request,
				   Success<RES::CAST::VozoCategoryListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("broadcast-setting/vozo-category-list")), request, std::move(onSuccess),
	    std::move(onError), false);
}

// This and vozo_setting_update go out with put and true, as changes made under the host's
// identity.
void ApiClient::user_boilerplate_text_proc(const REQ::CAST::UserBoilerplateTextReq &request,
					   Success<RES::CAST::UserBoilerplateTextRes> onSuccess, Failure onError)
{
	put(siteUrl(QStringLiteral("broadcast-setting/user-boilerplate-text-proc")), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::vozo_setting_update(const REQ::CAST::VozoSettingUpdateReq &request,
				    Success<RES::CAST::VozoSettingUpdateRes> onSuccess, Failure onError)
{
	put(siteUrl(QStringLiteral("broadcast-setting/vozo-setting-update")), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::bt_item_use_proc(const REQ::ITEM::ItemUseProcReq &request, Success<RES::ITEM::ItemUseProcRes> onSuccess,
				 Failure onError)
{
	post(siteUrl(QStringLiteral("items/bt-item-use-proc")), request, std::move(onSuccess), std::move(onError),
	     true);
}

void ApiClient::contest_bj_search(const REQ::CAST::ContestBjSearchReq &request,
				  Success<RES::CAST::ContestBjSearchRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("broadcast-setting/contest-bj-search")), request, std::move(onSuccess),
	    std::move(onError), false);
}

void ApiClient::host_ranking_list(const REQ::RANK::HostRankingListReq &request,
				  Success<RES::RANK::HostRankingListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("rank/host-ranking-list")), request, std::move(onSuccess), std::move(onError),
	    false);
}

void ApiClient::login_check_proc(const REQ::USER::LoginCheckProcReq &request,
				 Success<RES::USER::LoginCheckProcRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("user/login-proc")), request, std::move(onSuccess), std::move(onError), false);
}

void ApiClient::login_social_proc(const REQ::USER::LoginSocialProcReq &request,
				  Success<RES::USER::LoginSocialProcRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("user/login-social-proc")), request, std::move(onSuccess), std::move(onError),
	    false);
}

// Passes false, as do the calls below it: a login cannot carry the proof of identity it is meant
// to obtain.
void ApiClient::login_proc(const REQ::USER::LoginProcReq &request, Success<RES::USER::LoginProcRes> onSuccess,
			   Failure onError)
{
	post(siteUrl(QStringLiteral("user/login-proc")), request, std::move(onSuccess), std::move(onError), false);
}

void ApiClient::phone_certification_proc(const REQ::USER::PhoneCertificationProcReq &request,
					 Success<RES::USER::PhoneCertificationProcRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("user/phone-certification-proc")), request, std::move(onSuccess),
	     std::move(onError), false);
}

void ApiClient::phone_certification_check(const REQ::USER::PhoneCertificationCheckReq &request,
					  Success<RES::USER::PhoneCertificationCheckRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("user/phone-certification-check")), request, std::move(onSuccess),
	    std::move(onError), false);
}

void ApiClient::forget_list(const REQ::USER::ForgetListReq &request, Success<RES::USER::ForgetListRes> onSuccess,
			    Failure onError)
{
	get(siteUrl(QStringLiteral("user/forget-list")), request, std::move(onSuccess), std::move(onError), false);
}

// A put like the settings updates above, but without identity.
void ApiClient::find_id_pw_proc(const REQ::USER::FindIdPwProcReq &request,
				Success<RES::USER::FindIdPwProcRes> onSuccess, Failure onError)
{
	put(siteUrl(QStringLiteral("user/find-id-pw-proc")), request, std::move(onSuccess), std::move(onError), false);
}
