/* The projectors of a collection. The projector windows come later; until then the window keeps the saved form it
 * was given, so a collection saves its projectors back as they were loaded. */

#include "ZOZBasic.hpp"

zoz_data_array_t *ZOZBasic::SaveProjectors()
{
	if (!savedProjectorData)
		return zoz_data_array_create();
	return ZOZDataArray(savedProjectorData).release();
}

void ZOZBasic::LoadSavedProjectors(zoz_data_array_t *projectors)
{
	savedProjectorData = projectors;
}

void ZOZBasic::DeleteProjectors()
{
	savedProjectorData.reset();
}
