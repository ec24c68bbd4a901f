#pragma once

#include <util/config-file.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/* Where the update channel lives and where its files are cached; filled by the application object at start. */
struct UpdateChannelSettings {
	std::string baseUrl;                         /* HTTPS folder of the channel, ending with "/"; empty: none set */
	std::string publicKeyPath;                   /* PEM key that signs the channel; empty: found in dataDirs */
	std::vector<std::string> dataDirs;           /* program data folders searched for "ZOZPublicRSAKey.pem" */
	std::string configRoot;                      /* user configuration root holding "tavixlive/"; empty: system */
	config_t *globalConfig = nullptr;            /* global.ini, borrowed */
	std::string updaterFileName = "updater.exe"; /* the channel's updater program */
	bool portableMode = false;
};

/* Replaces the process-wide channel settings. */
void SetUpdateChannelSettings(const UpdateChannelSettings &settings);
/* Copy of the process-wide channel settings. */
UpdateChannelSettings GetUpdateChannelSettings();
/* Takes the channel's address ([Update] ChannelUrl, a trailing "/" added) and signing key ([Update] PublicKey)
 * from the maker's ini when they are set there. */
void ReadUpdateChannelIni(UpdateChannelSettings &settings, config_t *ini);

/* printf-style text; an absent format gives an empty string. */
std::string FormatString(const char *format, ...)
#ifdef __GNUC__
	__attribute__((format(printf, 1, 2)))
#endif
	;

/* Absolute path of a file below the user configuration root ("tavixlive/updates/x"). */
std::string GetUpdateConfigPath(const std::string &relative);

/* Writes the bytes to path; false (logged) on failure. */
bool QuickWriteFile(const std::string &path, const std::string &data);
/* Reads the whole file into data; false (logged) on failure. */
bool QuickReadFile(const std::string &path, std::string &data);

using UpdateFileHash = std::array<uint8_t, 20>;
/* BLAKE2b digest of 20 bytes over the file; false when it cannot be read. */
bool CalculateFileHash(const std::string &path, UpdateFileHash &hash);
/* Lower-case hex text of a digest. */
std::string HashToHex(const UpdateFileHash &hash);

/* Verifies an RSA PKCS#1 v1.5 signature (hex text) over SHA-512 of data with the channel key; false is logged. */
bool CheckDataSignature(const std::string &name, const std::string &data, const std::string &hexSignature);

/* The installation identifier of global.ini (40 lower-case hex digits), created and saved on first use. */
std::string GetOrCreateInstallGuid();

/* Signed, cached download of one channel file below the configuration root; true with `out` filled (may be
 * null), false on 404; throws the message (std::string) on any other failure. Cached bodies are only used after
 * their stored signature verified again; a cache that fails is dropped and fetched anew. */
bool FetchSignedFile(const char *name, const std::string &file, const std::string &url, std::string *out,
		     const std::vector<std::string> &extraHeaders, const std::atomic<bool> *cancel = nullptr);

/* Reads a cached channel file and verifies it against its stored signature; false (logged) when it does not. */
bool ReadVerifiedCachedFile(const char *name, const std::string &file, std::string &out);
