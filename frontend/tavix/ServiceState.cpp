/*
 * Keeps the own source types and kit records behind one mutex, which every reading or changing
 * method holds throughout. The first sign-in adds to both, and reset empties both and clears the
 * flag that blocks a second filling.
 */
#include "tavix/ServiceState.hpp"

ServiceState *ServiceState::instance()
{
	static ServiceState state;
	return &state;
}

bool ServiceState::isOwnSourceType(const QString &typeId) const
{
	std::lock_guard lock(mutex);
	return ownSourceTypes.contains(typeId, Qt::CaseSensitive);
}

void ServiceState::setOwnSourceTypes(const QStringList &typeIds)
{
	std::lock_guard lock(mutex);
	ownSourceTypes = typeIds;
}

void ServiceState::onFirstSignIn()
{
	std::lock_guard lock(mutex);
	if (signedIn)
		return;
	signedIn = true;
	// Appended to what setOwnSourceTypes stored; a later call of that setter drops these again.
	ownSourceTypes << QStringLiteral("qlor_vede_source") << QStringLiteral("tavix_kit_alert")
		       << QStringLiteral("tavix_kit_ticker") << QStringLiteral("tavix_kit_goal");
	// emplace leaves an existing entry alone, so a record set before the sign-in survives.
	for (const char *id : {"tavix_kit_alert", "tavix_kit_ticker", "tavix_kit_goal"})
		kitRecords.emplace(QString::fromLatin1(id), nullptr);
}

bool ServiceState::kitRecord(const QString &typeId, std::shared_ptr<KitRecord> *record) const
{
	std::lock_guard lock(mutex);
	auto it = kitRecords.find(typeId);
	if (record)
		*record = it != kitRecords.end() ? it->second : nullptr;
	return it != kitRecords.end();
}

void ServiceState::setKitRecord(const QString &typeId, std::shared_ptr<KitRecord> record)
{
	std::lock_guard lock(mutex);
	kitRecords[typeId] = std::move(record);
}

void ServiceState::reset()
{
	std::lock_guard lock(mutex);
	ownSourceTypes.clear();
	kitRecords.clear();
	signedIn = false;
}
