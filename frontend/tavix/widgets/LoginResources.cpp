#include "LoginResources.hpp"

#include <QtGlobal>

/* Outside any namespace, as the resource initialiser requires. */
static void InitLoginQrc()
{
	Q_INIT_RESOURCE(login);
}

void InitLoginResources()
{
	static const bool done = (InitLoginQrc(), true);
	Q_UNUSED(done);
}
