/*
 * Fetches the gift list of a site and the play address of one recording; each method builds an
 * address and leaves sending and answering to get.
 */
#include "tavix/net/ApiClient.hpp"

void ApiClient::bt_gift_info_list_v2(const REQ::CAST::GiftInfoListReq &request,
				     Success<RES::CAST::GiftInfoListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("broadcast-setting/bt-gift-info-list-v2")), request, std::move(onSuccess),
	    std::move(onError), false);
}

// Keys 7 and 3 give streams/7/records/3/play-url, outside the site path.
void ApiClient::vod_play_url(const REQ::STREAM::VodPlayUrlReq &request, qint64 vodKey, qint64 recordKey,
			     Success<RES::STREAM::VodPlayUrlRes> onSuccess, Failure onError)
{
	get(endpointUrl(QStringLiteral("streams/%1/records/%2/play-url").arg(vodKey).arg(recordKey)), request,
	    std::move(onSuccess), std::move(onError), true);
}
