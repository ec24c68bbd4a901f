/*
 * Sends the requests for dealing with viewers: namecards and rankings, managers, blocks and
 * reports, along with the honor grade settings. Reads go through get, additions through post and
 * removals through deleteWithAuth, each with a typed request and a pair of handlers. The picture
 * upload instead calls RestManager directly, so it sorts success from failure itself.
 */
#include "tavix/net/ApiClient.hpp"

void ApiClient::bt_namecard(const REQ::POPUP::BtNamecardReq &request, Success<RES::POPUP::BtNamecardRes> onSuccess,
			    Failure onError)
{
	/* The reply holds personal fields of the target, so the asking host proves who it is. */
	get(siteUrl(QStringLiteral("popup/bt-namecard")), request, std::move(onSuccess), std::move(onError), true);
}

// Uses endpointUrl, so unlike its neighbours the address has no sites part: vodKey 7 gives
// streams/7/fan-rankings.
void ApiClient::stream_fan_rankings(const REQ::STREAM::StreamFanRankingsReq &request, qint64 vodKey,
				    Success<RES::STREAM::StreamFanRankingsRes> onSuccess, Failure onError)
{
	get(endpointUrl(QStringLiteral("streams/%1/fan-rankings").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::manager_list(qint64 userKey, const REQ::USER::ManagerListReq &request,
			     Success<RES::USER::ManagerListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("user/manager/%1").arg(userKey)), request, std::move(onSuccess), std::move(onError),
	    true);
}

// Shares the address user/manager with manager_delete; only the HTTP method tells adding from
// removing. The list above differs by having the user key in its path.
void ApiClient::manager_insert(const REQ::USER::ManagerInsertReq &request,
			       Success<RES::USER::ManagerInsertRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("user/manager")), request, std::move(onSuccess), std::move(onError), true);
}

void ApiClient::manager_delete(const REQ::USER::ManagerDeleteReq &request,
			       Success<RES::USER::ManagerDeleteRes> onSuccess, Failure onError)
{
	deleteWithAuth(siteUrl(QStringLiteral("user/manager")), request, std::move(onSuccess), std::move(onError));
}

void ApiClient::user_blocks(const REQ::BLOCK::UserBlockListReq &request,
			    Success<RES::BLOCK::UserBlockListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("block/user-blocks")), request, std::move(onSuccess), std::move(onError), true);
}

void ApiClient::blocking_insert(const REQ::BLOCK::BlockingInsertReq &request,
				Success<RES::BLOCK::BlockingInsertRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("block/blocking")), request, std::move(onSuccess), std::move(onError), true);
}

void ApiClient::blocking_delete(const REQ::BLOCK::BlockingDeleteReq &request,
				Success<RES::BLOCK::BlockingDeleteRes> onSuccess, Failure onError)
{
	deleteWithAuth(siteUrl(QStringLiteral("block/blocking")), request, std::move(onSuccess), std::move(onError));
}

// Kept apart from blocking_insert by its path, block/chat-blocking. An entry made here is removed
// through chat_blocking_delete, which uses the same address.
void ApiClient::chat_blocking_insert(const REQ::BLOCK::ChatBlockingInsertReq &request,
				     Success<RES::BLOCK::ChatBlockingInsertRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("block/chat-blocking")), request, std::move(onSuccess), std::move(onError), true);
}

void ApiClient::chat_blocking_delete(const REQ::BLOCK::ChatBlockingDeleteReq &request,
				     Success<RES::BLOCK::ChatBlockingDeleteRes> onSuccess, Failure onError)
{
	deleteWithAuth(siteUrl(QStringLiteral("block/chat-blocking")), request, std::move(onSuccess),
		       std::move(onError));
}

// Passes false where the other get calls here pass true, so the report types are asked for without
// the host's proof of identity.
void ApiClient::cs_center_report_type_setting(const REQ::CSSENTER::ReportTypeSettingReq &request,
					      Success<RES::CSSENTER::ReportTypeSettingRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("cscenter/cs-center-report-type-setting")), request, std::move(onSuccess),
	    std::move(onError), false);
}

// Sends the JSON fields of the request together with the file at filePath as one multipart body.
// Both handlers move into the callback, which calls one of them per answer. The transport's own
// error text is ignored: a failure without an "error" field gives the general message of code 0,
// and one with "star_lack" gives the message of code 5.
void ApiClient::img_upload_proc(const REQ::REPORT::UploadReq &request, const QString &filePath,
				Success<RES::REPORT::UploadRes> onSuccess, Failure onError)
{
	RestManager::instance()->postMultipartWithAuth(
		siteUrl(QStringLiteral("etc/img-upload-proc")), request.toJson(), filePath,
		[onSuccess = std::move(onSuccess), onError = std::move(onError)](bool ok, const QJsonObject &data,
										 const QString &) {
			if (ok) {
				RES::REPORT::UploadRes reply;
				reply.fromJson(data);
				onSuccess(reply);
				// Without this return a successful upload would run on into onError as well.
				return;
			}
			/* The upload's failures carry no reference detail. */
			if (data.contains(QStringLiteral("error")))
				onError(errorMessage(errorCode(data.value(QStringLiteral("error")).toString())));
			else
				onError(errorMessage(0));
		});
}

void ApiClient::report_proc(const REQ::REPORT::ReportProcReq &request, Success<RES::REPORT::ReportProcRes> onSuccess,
			    Failure onError)
{
	post(siteUrl(QStringLiteral("report/report-proc")), request, std::move(onSuccess), std::move(onError), true);
}

void ApiClient::honor_grade_setting(const REQ::ETC::HonorGradeSettingListReq &request,
				    Success<RES::ETC::HonorGradeSettingListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("etc/honor-grade-setting")), request, std::move(onSuccess), std::move(onError),
	    true);
}
