/*
 * Answers questions about live categories and bought items from the lists held in the service
 * state. The lookups walk a list from front to back, so the first match wins, and the item lookups
 * skip null entries. activeViewPlusCount is the one question that also changes the state, since it
 * drops an ended boost while answering.
 */
#include "tavix/state/ServiceState.hpp"
#include "tavix/login/DateTimeCountdown.hpp"

namespace {

constexpr int viewerBoostItem = 4;
constexpr int defaultMaxViewers = 100;

} // namespace

void ServiceState::setUserStreamingInfo(QSharedPointer<UserStreamingInfo> info)
{
	streamingInfo = std::move(info);
}

QString ServiceState::categoryCode(const QString &name) const
{
	for (const auto &row : categories)
		if (row.second == name)
			return row.first;
	return QString();
}

QString ServiceState::categoryName(const QString &code) const
{
	for (const auto &row : categories)
		if (row.first == code)
			return row.second;
	return QString();
}

// Gives the viewer limit to send: effect_su of the first boost entry while it runs, otherwise 100.
// A boost with effect_su 300 gives 300 until its end date has passed.
int ServiceState::activeViewPlusCount()
{
	for (auto it = activeItems.begin(); it != activeItems.end(); ++it) {
		const QSharedPointer<ItemUseEnd> &entry = *it;
		if (!entry || entry->item_sn != viewerBoostItem)
			continue;
		if (secsToDateTime(entry->apply_end_date, QStringLiteral("yyyy-MM-dd HH:mm:ss")) > 0)
			return entry->effect_su;
		/* The boost has ended: forget it so the next call looks at the next one. */
		activeItems.erase(it);
		// erase has made `it` invalid, so the loop must be left here. This call answers 100 even
		// when another boost follows.
		return defaultMaxViewers;
	}
	return defaultMaxViewers;
}

// Tests presence only: the end date is not read, so an ended entry counts until it is removed.
bool ServiceState::hasActiveItem(int itemSn) const
{
	for (const auto &entry : activeItems)
		if (entry && entry->item_sn == itemSn)
			return true;
	return false;
}

QSharedPointer<ItemInfo> ServiceState::itemInfoByType(int itemSn) const
{
	for (const auto &item : items)
		if (item && item->item_sn == itemSn)
			return item;
	return nullptr;
}
