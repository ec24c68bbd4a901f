/*
 * Sends the item requests: lists, applying an item, purchase details, star use and release. Each
 * method turns its path into a site address with siteUrl and passes the request and both handlers
 * on to get, post or deleteWithAuth. No state is kept between calls, so the order of calls matters
 * only to the service.
 */
#include "tavix/net/ApiClient.hpp"

void ApiClient::guide_item_list(const REQ::ITEM::GuideItemListReq &request,
				Success<RES::ITEM::GuideItemListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/guide-item-list")), request, std::move(onSuccess), std::move(onError), true);
}

// The types are named HostVozo, but the path asked is host-live-item-list.
void ApiClient::host_live_item_list(const REQ::ITEM::HostVozoItemListReq &request,
				    Success<RES::ITEM::HostVozoItemListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/host-live-item-list")), request, std::move(onSuccess), std::move(onError),
	    true);
}

void ApiClient::item_log_use_detail_list(const REQ::ITEM::ItemLogUseDetailListReq &request,
					 Success<RES::ITEM::ItemLogUseDetailListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/item-log-use-detail-list")), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::item_user_apply(const REQ::ITEM::ItemUserApplyReq &request,
				Success<RES::ITEM::ItemUserApplyRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/item-user-apply")), request, std::move(onSuccess), std::move(onError), true);
}

// A code "A/B" becomes A%2FB, so its slash cannot split the path. The segment is joined with +
// because arg() would take the percent signs of encoded text for place markers.
void ApiClient::buy_item_info(const QString &groupCd, const REQ::ITEM::BuyItemInfoReq &request,
			      Success<RES::ITEM::BuyItemInfoRes> onSuccess, Failure onError)
{
	/* The group code comes from the service: encoded whole, it stays one path segment. */
	const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(groupCd));
	get(siteUrl(QStringLiteral("items/buy-item-info/") + segment), request, std::move(onSuccess),
	    std::move(onError), true);
}

void ApiClient::item_star_use_proc(const REQ::PAYMENT::ItemStarUseProcReq &request,
				   Success<RES::PAYMENT::ItemStarUseProcRes> onSuccess, Failure onError)
{
	post(siteUrl(QStringLiteral("payment/item-star-use-proc")), request, std::move(onSuccess), std::move(onError),
	     true);
}

void ApiClient::item_buy_hole_list(const REQ::ITEM::ItemBuyHoleListReq &request,
				   Success<RES::ITEM::ItemBuyHoleListRes> onSuccess, Failure onError)
{
	get(siteUrl(QStringLiteral("items/item-buy-hole-list")), request, std::move(onSuccess), std::move(onError),
	    true);
}

// An applySn of 42 gives items:use/42. The colon cannot be read as the end of a URL scheme, since
// siteUrl puts a path with slashes in front of it.
void ApiClient::item_release_proc(qint64 applySn, const REQ::ITEM::ItemReleaseProcReq &request,
				  Success<RES::ITEM::ItemReleaseProcRes> onSuccess, Failure onError)
{
	deleteWithAuth(siteUrl(QStringLiteral("items:use/%1").arg(applySn)), request, std::move(onSuccess),
		       std::move(onError));
}
