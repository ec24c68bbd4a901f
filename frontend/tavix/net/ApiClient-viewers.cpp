/*
 * Fetches who is watching a stream, its top users, the stars of a broadcast and the favorites. The
 * two user lists are built with endpointUrl and the other two with siteUrl, and all four pass true
 * to get, so they carry the host's proof of identity.
 */
#include "tavix/net/ApiClient.hpp"

void ApiClient::stream_users(const REQ::STREAM::StreamUsersReq &request, qint64 vodKey,
			     Success<RES::STREAM::StreamUsersRes> onSuccess, Failure onError)
{
	get(endpointUrl(QStringLiteral("streams/%1/users").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), true);
}

// The caller names the broadcast through vodKey here; ServiceState's vodKey is not consulted.
void ApiClient::vod_bj_star_v1(const REQ::CALCULATE::VodBjStarV1ListReq &request, qint64 vodKey,
			       Success<RES::CALCULATE::VodBjStarV1ListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("calculate/vod-bj-star-v1/%1").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::stream_top_users(const REQ::STREAM::StreamTopUsersReq &request, qint64 vodKey,
				 Success<RES::STREAM::StreamTopUsersRes> onSuccess, Failure onError)
{
	get(endpointUrl(QStringLiteral("streams/%1/top-users").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::my_favorite(const REQ::USER::FavoriteListReq &request, Success<RES::USER::FavoriteListRes> onSuccess,
			    Failure onError)
{
	get(siteUrl(QStringLiteral("user/my-favorite")), request, std::move(onSuccess), std::move(onError), true);
}
