/* Saving and restoring the stream-service sign-in with the active profile. */

#include "settings/Auth.hpp"

#include "window/ZOZBasic.hpp"

#include <util/base.h>
#include <util/config-file.h>

/* The main window whose sign-in is meant: the application's, or the one being built before it is registered. */
static ZOZBasic *SignInWindow()
{
	ZOZBasic *main = ZOZBasic::Instance();
	return main ? main : ZOZBasic::Get();
}

void Auth::SaveToProfile()
{
	ZOZBasic *main = SignInWindow();
	config_t *config = main ? main->Config() : nullptr;
	if (!config)
		return;

	if (main->auth) {
		config_set_string(config, "Auth", "Type", main->auth->Type().c_str());
		main->auth->SaveInternal();
	} else {
		config_remove_value(config, "Auth", "Type");
	}
	config_save_safe(config, "tmp", nullptr);
}

void Auth::LoadFromProfile()
{
	ZOZBasic *main = SignInWindow();
	config_t *config = main ? main->Config() : nullptr;
	if (!main || !config)
		return;

	/* No sign-in type is registered in this program, so whatever the profile names cannot be recreated. */
	const char *type = config_get_string(config, "Auth", "Type");
	if (type && *type)
		blog(LOG_INFO, "Profile names unavailable sign-in type '%s'", type);
	main->auth.reset();
	emit main->BroadcastFlowEnabled(false);
}
