#include "tavix/ServiceState.hpp"

ServiceState *ServiceState::instance()
{
	static ServiceState state;
	return &state;
}

bool ServiceState::isOwnSourceType(const QString &typeId) const
{
	std::lock_guard lock(mutex);
	return ownSourceTypes.contains(typeId);
}

void ServiceState::setOwnSourceTypes(const QStringList &typeIds)
{
	std::lock_guard lock(mutex);
	ownSourceTypes = typeIds;
}
