/* The remux menu action: one manual remux dialog, kept and shown again on later use. */

#include "ZOZBasic.hpp"
#include "dialogs/ZOZRemux.hpp"
#include "util/basic-ini-keys.hpp"

#include <util/config-file.h>

#include <strings.h>

void ZOZBasic::on_actionRemux_triggered()
{
	if (remuxDialog) {
		remuxDialog->show();
		remuxDialog->raise();
		return;
	}

	config_t *config = Config();
	const char *mode = config ? cfg::get_string(config, basic_ini::Output::Mode) : nullptr;
	const bool advanced = mode && strcasecmp(mode, "Advanced") == 0;
	const char *path = config ? cfg::get_string(config, advanced ? basic_ini::AdvOut::RecFilePath
								     : basic_ini::SimpleOutput::FilePath)
				  : nullptr;
	auto *dialog = new ZOZRemux(path ? path : "", this, false);
	dialog->show();
	remuxDialog = dialog;
}
