#include "tavix/broadcast/CastLive.hpp"

#include <zoz-frontend-api.h>

static std::function<bool()> &liveProbe()
{
	static std::function<bool()> probe;
	return probe;
}

bool castLiveRunning()
{
	if (liveProbe())
		return liveProbe()();
	return zoz_frontend_streaming_active();
}

void setCastLiveProbe(std::function<bool()> probe)
{
	liveProbe() = std::move(probe);
}
