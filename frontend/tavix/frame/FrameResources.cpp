#include "tavix/frame/FrameResources.hpp"

#include "tavix/login/LoginResources.hpp"

#include <QtGlobal>

/* Outside any namespace, as the resource initialiser requires. */
static void InitFrameQrc()
{
	Q_INIT_RESOURCE(frame);
}

void InitFrameResources()
{
	static const bool done = [] {
		InitLoginResources();
		InitFrameQrc();
		return true;
	}();
	Q_UNUSED(done);
}
