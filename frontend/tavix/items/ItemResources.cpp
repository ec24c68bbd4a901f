#include "tavix/items/ItemCommon.hpp"
#include "tavix/frame/FrameResources.hpp"

#include <QtGlobal>

/* Outside any namespace, as the resource initialiser requires. */
static void InitItemsQrc()
{
	Q_INIT_RESOURCE(items);
}

void initItemResources()
{
	static const bool done = [] {
		InitFrameResources();
		InitItemsQrc();
		return true;
	}();
	Q_UNUSED(done);
}
