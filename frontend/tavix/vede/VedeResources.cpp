#include "tavix/vede/VedeResources.hpp"

#include "tavix/broadcast/CastResources.hpp"
#include "tavix/frame/FrameResources.hpp"

#include <QtGlobal>

/* Outside any namespace, as the resource initialiser requires. */
static void InitVedeQrc()
{
	Q_INIT_RESOURCE(vede);
}

void InitVedeResources()
{
	static const bool done = [] {
		InitFrameResources();
		initCastResources();
		InitVedeQrc();
		return true;
	}();
	Q_UNUSED(done);
}
