/* The keys of tavix.ini, the service's settings: the one list of their sections, names, kinds and defaults. */

#pragma once

#include "config-keys.hpp"

/* KEY(Section, Id, "Key", Kind), DEF(Group, Section, Id, "Key", Kind, value), RUN(Group, Section, Id, "Key", Kind,
 * field of Defaults): see config-keys.hpp. */
// clang-format off
#define TAVIX_TAVIX_INI_KEYS(KEY, DEF, RUN) \
	DEF(Service, Service, CaFile, "CaFile", String, "") \
	DEF(Service, Service, RequestTimeoutMs, "RequestTimeoutMs", Int, 15000) \
	DEF(Service, Service, RequestDeadlineMs, "RequestDeadlineMs", Int, 60000) \
	DEF(Assets, Assets, CachePassphrase, "CachePassphrase", String, "tavixliveFx24") \
	DEF(Assets, Assets, CacheIv, "CacheIv", String, "5c1e8a9f03b7d246") \
	KEY(Download, faceunity_resources, "faceunity_resources", Bool) \
	KEY(Download, plugin_dlls, "plugin_dlls", Bool) \
	KEY(General, FirstRun, "FirstRun", Bool) \
	KEY(Login, cookie, "cookie", Int) \
	KEY(OAuth, LoopbackPort, "LoopbackPort", UInt) \
	KEY(Service, StaticUrl, "StaticUrl", String) \
	KEY(Service, SupportEmail, "SupportEmail", String) \
	KEY(Update, ChannelUrl, "ChannelUrl", String) \
	KEY(Update, PublicKey, "PublicKey", String)
// clang-format on

namespace tavix_ini {

TAVIX_TAVIX_INI_KEYS(TAVIX_CFG_DECLARE_KEY, TAVIX_CFG_DECLARE_DEF, TAVIX_CFG_DECLARE_RUN)

/* When each group of defaults is registered. */
enum class Group {
	Service, /* by the service state, when it reads tavix.ini */
	Assets,  /* by the asset downloader, when it reads tavix.ini */
};

/* The service's defaults are all constants. */
struct Defaults {};

/* Registers the defaults of the group's keys (a file's defaults are never written to it). */
void RegisterDefaults(config_t *config, Group group, const Defaults &defaults = {});

} // namespace tavix_ini
