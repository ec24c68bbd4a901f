/* The remux menu action: one manual remux dialog, kept and shown again on later use. */

#include "ZOZBasic.hpp"
#include "dialogs/ZOZRemux.hpp"

#include <util/config-file.h>

bool IsAdvancedMode(config_t *config);

void ZOZBasic::on_actionRemux_triggered()
{
	if (remuxDialog) {
		remuxDialog->show();
		remuxDialog->raise();
		return;
	}

	config_t *config = Config();
	const char *path = config ? config_get_string(config, IsAdvancedMode(config) ? "AdvOut" : "SimpleOutput",
						      IsAdvancedMode(config) ? "RecFilePath" : "FilePath")
				  : nullptr;
	auto *dialog = new ZOZRemux(path ? path : "", this, false);
	dialog->show();
	remuxDialog = dialog;
}
