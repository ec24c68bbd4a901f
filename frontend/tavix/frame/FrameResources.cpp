#include "tavix/frame/FrameResources.hpp"

#include "tavix/widgets/LoginResources.hpp"

#include <QtGlobal>

/* Outside any namespace, as the resource initialiser requires. */
static void InitFrameQrc()
{
	Q_INIT_RESOURCE(frame);
}

/* The pictures of the chat panel, the viewer lists and the moderation windows. */
static void InitServiceIconsQrc()
{
	Q_INIT_RESOURCE(serviceicons);
}

void InitFrameResources()
{
	static const bool done = [] {
		InitLoginResources();
		InitFrameQrc();
		InitServiceIconsQrc();
		return true;
	}();
	Q_UNUSED(done);
}
