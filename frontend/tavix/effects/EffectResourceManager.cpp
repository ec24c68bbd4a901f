/*
 * Warms the asset cache by asking for the gift catalogue page after page, each reply or error
 * starting the next request. Types 1 and 2 take one request each, type 3 takes twelve and types 4
 * to 6 one each, so a full walk makes 17.
 */
#include "tavix/effects/EffectResourceManager.hpp"

#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QPointer>

EffectResourceManager *EffectResourceManager::instance()
{
	static EffectResourceManager *walker = new EffectResourceManager();
	return walker;
}

EffectResourceManager::EffectResourceManager(Prefetch prefetchFn, QObject *parent)
    : QObject(parent), prefetch(std::move(prefetchFn))
{
	if (!prefetch)
		prefetch = [](const QString &address) { DownloadAssetManager::instance()->prefetch(address); };
}

void EffectResourceManager::loadNext()
{
	if (finished() || pending)
		return;
	pending = true;
	REQ::CAST::GiftInfoListReq request;
	request.type_cd = type;
	request.event_month = month;
	request.order = QStringLiteral("sort");
	QPointer<EffectResourceManager> self(this);
	ApiClient::instance()->bt_gift_info_list_v2(
		request,
		[self](const RES::CAST::GiftInfoListRes &reply) {
			if (!self)
				return;
			for (const auto &gift : reply.gift_info_list) {
				if (!gift->resource_file.isEmpty())
					self->prefetch(gift->resource_file);
				if (!gift->sound_file.isEmpty())
					self->prefetch(gift->sound_file);
			}
			// advance() has to come first: it clears `pending`, without which loadNext() would
			// return at once and the walk would stall.
			self->advance();
			self->loadNext();
		},
		[self](const QString &) {
			/* A catalogue type that fails is skipped: the cache only misses those gifts. */
			if (!self)
				return;
			self->advance();
			self->loadNext();
		});
}

void EffectResourceManager::advance()
{
	pending = false;
	if (type == 3) {
		// Month 12 becomes 13 here, which moves the walk on to type 4.
		if (++month > 12)
			++type;
	} else {
		++type;
	}
}
