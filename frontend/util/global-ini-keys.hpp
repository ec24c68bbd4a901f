/* The keys of global.ini, the machine-wide settings: the one list of their sections, names, kinds and defaults. */

#pragma once

#include "config-keys.hpp"

/* KEY(Section, Id, "Key", Kind), DEF(Group, Section, Id, "Key", Kind, value), RUN(Group, Section, Id, "Key", Kind,
 * field of Defaults): see config-keys.hpp. */
// clang-format off
#define TAVIX_GLOBAL_INI_KEYS(KEY, DEF, RUN) \
	DEF(Global, General, MaxLogs, "MaxLogs", UInt, 10) \
	DEF(Global, General, InfoIncrement, "InfoIncrement", Int, -1) \
	DEF(Global, General, ProcessPriority, "ProcessPriority", String, "Normal") \
	DEF(Global, General, EnableAutoUpdates, "EnableAutoUpdates", Bool, true) \
	DEF(Global, Video, Renderer, "Renderer", String, "OpenGL") \
	DEF(Global, Audio, DisableAudioDucking, "DisableAudioDucking", Bool, true) \
	DEF(Global, General, BrowserHWAccel, "BrowserHWAccel", Bool, true) \
	RUN(Global, Locations, Configuration, "Configuration", String, configRoot) \
	RUN(Global, Locations, SceneCollections, "SceneCollections", String, configRoot) \
	RUN(Global, Locations, Profiles, "Profiles", String, configRoot) \
	KEY(General, InfoLastVersion, "InfoLastVersion", UInt) \
	KEY(General, InstallGUID, "InstallGUID", String) \
	KEY(General, LastUpdateCheck, "LastUpdateCheck", Int) \
	KEY(General, LastVersion, "LastVersion", UInt) \
	KEY(General, Pre31Migrated, "Pre31Migrated", Bool) \
	KEY(General, SkipUpdateVersion, "SkipUpdateVersion", String) \
	KEY(General, UpdateBranch, "UpdateBranch", String) \
	KEY(InteractionWindow, cx, "cx", Int) \
	KEY(InteractionWindow, cy, "cy", Int) \
	KEY(PropertiesWindow, cx, "cx", Int) \
	KEY(PropertiesWindow, cy, "cy", Int)
// clang-format on

namespace global_ini {

TAVIX_GLOBAL_INI_KEYS(TAVIX_CFG_DECLARE_KEY, TAVIX_CFG_DECLARE_DEF, TAVIX_CFG_DECLARE_RUN)

/* When each group of defaults is registered. */
enum class Group {
	Global, /* when global.ini is opened */
};

/* The defaults known only at run time. */
struct Defaults {
	const char *configRoot = nullptr; /* the configuration folder */
};

/* Registers the defaults of the group's keys (a file's defaults are never written to it). */
void RegisterDefaults(config_t *config, Group group, const Defaults &defaults = {});

} // namespace global_ini
