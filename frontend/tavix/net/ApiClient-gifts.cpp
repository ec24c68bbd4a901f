/*
 * Fetches the gift stickers of the stream whose vodKey ServiceState holds.
 */
#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

void ApiClient::vozo_gift_sticker_list(const REQ::CALCULATE::VozoGiftStickerListReq &request,
				       Success<RES::CALCULATE::VozoGiftStickerListRes> onSuccess, Failure onError)
{
	// Read at call time, so vodKey must be set before this call.
	const qint64 vodKey = ServiceState::instance()->vodKey;
	get(siteUrl(QStringLiteral("calculate/vozo-gift-sticker-list/%1").arg(vodKey)), request, std::move(onSuccess),
	    std::move(onError), false);
}
