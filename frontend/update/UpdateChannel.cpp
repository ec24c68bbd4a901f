/*
 * Fetches files of the update channel and accepts them only with a valid signature. A download is
 * checked, then stored beside its ".sig" file; later requests send the hash of the cached body,
 * and a 304 answer leads back to that cache, whose signature is checked again. Settings, public
 * key and install id are shared by threads, each behind its own mutex, and settings are handed out
 * as copies. Lower-level errors are thrown as std::string and mostly logged and turned into false
 * at the function's edge, but FetchSignedFile lets its own reach the caller.
 */
#include "update/UpdateChannel.hpp"
#include "net/FetchRemoteFile.hpp"
#include "util/global-ini-keys.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <blake2.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha512.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

std::mutex settingsMutex;
UpdateChannelSettings channel;

std::mutex keyMutex;
// Path the text in publicKey was read from; a different path makes CheckDataSignature load the key
// again.
std::string keyPathLoaded;
std::string publicKey;

std::mutex guidMutex;

const char *const signatureSuffix = ".sig";

void LogEdge(int level, const char *func, const std::string &msg)
{
	blog(level, "%s: %s", func, msg.c_str());
}

} // namespace

void SetUpdateChannelSettings(const UpdateChannelSettings &settings)
{
	std::lock_guard lock(settingsMutex);
	channel = settings;
}

UpdateChannelSettings GetUpdateChannelSettings()
{
	std::lock_guard lock(settingsMutex);
	return channel;
}

// Missing or empty values leave the earlier settings in place. The trailing slash is added because
// callers append file names directly to baseUrl.
void ReadUpdateChannelIni(UpdateChannelSettings &settings, config_t *ini)
{
	if (!ini)
		return;
	const char *url = cfg::get_string(ini, tavix_ini::Update::ChannelUrl);
	if (url && *url) {
		settings.baseUrl = url;
		if (settings.baseUrl.back() != '/')
			settings.baseUrl += '/';
	}
	const char *key = cfg::get_string(ini, tavix_ini::Update::PublicKey);
	if (key && *key)
		settings.publicKeyPath = key;
}

std::string FormatString(const char *format, ...)
{
	if (!format)
		return std::string();

	va_list args;
	va_start(args, format);
	va_list copy;
	// The first vsnprintf only measures and uses up its argument list, so it gets a copy and the
	// second call gets the original.
	va_copy(copy, args);
	int len = vsnprintf(nullptr, 0, format, copy);
	va_end(copy);

	std::string result;
	if (len > 0) {
		// One extra byte makes room for the terminator and is cut off again: "abc" gives len 3, a
		// buffer of 4 and a result of 3. A negative len, an encoding error, yields an empty
		// string.
		result.resize((size_t)len + 1);
		vsnprintf(result.data(), result.size(), format, args);
		result.resize((size_t)len);
	}
	va_end(args);
	return result;
}

std::string GetUpdateConfigPath(const std::string &relative)
{
	std::string root = GetUpdateChannelSettings().configRoot;
	// Without a configured root the platform's config directory is used. Otherwise the root
	// "/tmp/cfg" and "a.json" give "/tmp/cfg/a.json".
	if (root.empty()) {
		char *path = os_get_config_path_ptr(relative.c_str());
		std::string result = path ? path : relative;
		bfree(path);
		return result;
	}
	if (root.back() != '/')
		root += '/';
	return root + relative;
}

bool QuickWriteFile(const std::string &path, const std::string &data)
{
	try {
		FILE *f = fopen(path.c_str(), "wb");
		if (!f)
			throw FormatString("Failed to open file '%s': %s", path.c_str(), strerror(errno));
		size_t written = fwrite(data.data(), 1, data.size(), f);
		int err = errno;
		// Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
		// write.
		bool closed = fclose(f) == 0;
		if (written != data.size() || !closed)
			throw FormatString("Failed to write file '%s': %s", path.c_str(), strerror(err));
		return true;
	} catch (const std::string &msg) {
		LogEdge(LOG_WARNING, "QuickWriteFile", msg);
		return false;
	}
}

bool QuickReadFile(const std::string &path, std::string &data)
{
	try {
		FILE *f = fopen(path.c_str(), "rb");
		if (!f)
			throw FormatString("Failed to open file '%s': %s", path.c_str(), strerror(errno));
		std::string result;
		char buf[65536];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			result.append(buf, n);
		bool failed = ferror(f) != 0;
		// Saved before fclose, which may change errno.
		int err = errno;
		fclose(f);
		if (failed)
			throw FormatString("Failed to read file '%s': %s", path.c_str(), strerror(err));
		// Assigned only after a complete read, so a failure leaves the caller's string as it was.
		data = std::move(result);
		return true;
	} catch (const std::string &msg) {
		LogEdge(LOG_WARNING, "QuickReadFile", msg);
		return false;
	}
}

// Reads in blocks of 64 KiB, so the file size does not affect memory use. Failure is logged at
// debug level only, as a file not cached yet is an ordinary case for FetchSignedFile.
bool CalculateFileHash(const std::string &path, UpdateFileHash &hash)
{
	try {
		blake2b_param param;
		memset(&param, 0, sizeof(param));
		param.digest_length = (uint8_t)hash.size();
		// Fanout and depth of 1 select plain sequential hashing instead of tree mode; the digest
		// length is part of the parameters and changes the hash itself.
		param.fanout = 1;
		param.depth = 1;

		blake2b_state state;
		if (blake2b_init_param(&state, &param) != 0)
			throw std::string("BLAKE2b initialisation failed");

		FILE *f = fopen(path.c_str(), "rb");
		if (!f)
			throw FormatString("Failed to open file '%s': %s", path.c_str(), strerror(errno));

		std::vector<uint8_t> buf(65536);
		size_t n;
		bool ok = true;
		while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) {
			if (blake2b_update(&state, buf.data(), n) != 0) {
				ok = false;
				break;
			}
		}
		ok = ok && !ferror(f);
		fclose(f);
		if (!ok)
			throw FormatString("Failed to hash file '%s'", path.c_str());
		if (blake2b_final(&state, hash.data(), hash.size()) != 0)
			throw std::string("BLAKE2b finalisation failed");
		return true;
	} catch (const std::string &msg) {
		LogEdge(LOG_DEBUG, "CalculateFileHash", msg);
		return false;
	}
}

std::string HashToHex(const UpdateFileHash &hash)
{
	static const char digits[] = "0123456789abcdef";
	std::string hex;
	hex.reserve(hash.size() * 2);
	for (uint8_t b : hash) {
		// High half first: the byte 0xa7 becomes "a7".
		hex += digits[b >> 4];
		hex += digits[b & 0xf];
	}
	return hex;
}

static std::string FindPublicKeyPath(const UpdateChannelSettings &settings)
{
	// A configured path wins without a test that it exists, so a wrong one fails the check and
	// does not fall back to the data directories.
	if (!settings.publicKeyPath.empty())
		return settings.publicKeyPath;
	for (const std::string &dir : settings.dataDirs) {
		std::string path = dir + "/ZOZPublicRSAKey.pem";
		if (os_file_exists(path.c_str()))
			return path;
	}
	return std::string();
}

// Verifies the signature over the SHA-512 digest of `data`. Returns false, with the reason logged,
// for a malformed signature, a missing key or a mismatch.
bool CheckDataSignature(const std::string &name, const std::string &data, const std::string &hexSignature)
{
	try {
		// Two hex digits make one byte, so an odd length cannot be a signature; 256 bytes arrive
		// as 512 digits.
		if (hexSignature.empty() || hexSignature.size() > 0xFFFF || (hexSignature.size() & 1))
			throw FormatString("Missing or invalid signature for %s: %s", name.c_str(),
					   hexSignature.c_str());

		std::string key;
		{
			std::lock_guard lock(keyMutex);
			std::string path = FindPublicKeyPath(GetUpdateChannelSettings());
			if (publicKey.empty() || path != keyPathLoaded) {
				if (path.empty())
					throw std::string("Could not find ZOZ public key file!");
				std::string text;
				if (!QuickReadFile(path, text))
					throw std::string("Could not read ZOZ public key file!");
				publicKey = std::move(text);
				keyPathLoaded = path;
			}
			key = publicKey;
		}

		QByteArray signature = QByteArray::fromHex(QByteArray::fromStdString(hexSignature));

		mbedtls_pk_context pk;
		mbedtls_pk_init(&pk);
		unsigned char digest[64];
		// The key length includes the terminating null, which mbedtls requires for PEM text. The
		// final 0 of the hash call selects SHA-512, not SHA-384. The chain stops at the first
		// failing step, and the context is freed either way.
		bool ok =
			mbedtls_pk_parse_public_key(&pk, (const unsigned char *)key.c_str(), key.size() + 1) == 0 &&
			mbedtls_sha512_ret((const unsigned char *)data.data(), data.size(), digest, 0) == 0 &&
			mbedtls_pk_verify(&pk, MBEDTLS_MD_SHA512, digest, sizeof(digest),
					  (const unsigned char *)signature.constData(), (size_t)signature.size()) == 0;
		mbedtls_pk_free(&pk);

		if (!ok)
			throw FormatString("Signature check failed for %s", name.c_str());
		return true;
	} catch (const std::string &msg) {
		LogEdge(LOG_WARNING, "CheckDataSignature", msg);
		return false;
	}
}

std::string GetOrCreateInstallGuid()
{
	// Held from the lookup to the save, so two checks starting together cannot create different
	// ids.
	std::lock_guard lock(guidMutex);
	config_t *cfg = GetUpdateChannelSettings().globalConfig;
	if (!cfg)
		return std::string();

	const char *stored = cfg::get_string(cfg, global_ini::General::InstallGUID);
	if (stored && *stored)
		return stored;

	static const char digits[] = "0123456789abcdef";
	std::string guid;
	// The shift keeps the top 4 of 32 random bits, an index from 0 to 15: 0xB3000000 gives 11, the
	// digit "b".
	for (int i = 0; i < 40; i++)
		guid += digits[QRandomGenerator::system()->generate() >> 28];
	cfg::set_string(cfg, global_ini::General::InstallGUID, guid.c_str());
	config_save_safe(cfg, "tmp", nullptr);
	return guid;
}

static void DropCachedFile(const std::string &path)
{
	os_unlink(path.c_str());
	os_unlink((path + signatureSuffix).c_str());
}

// Both files must be readable and match; `out` is written only after the signature holds.
bool ReadVerifiedCachedFile(const char *name, const std::string &file, std::string &out)
{
	std::string path = GetUpdateConfigPath(file);
	std::string body, signature;
	if (!QuickReadFile(path, body) || !QuickReadFile(path + signatureSuffix, signature))
		return false;
	if (!CheckDataSignature(name, body, signature))
		return false;
	out = std::move(body);
	return true;
}

// True means a verified body is in the cache and, if wanted, in `out`. False means the server
// answered 404; other failures throw a std::string, so callers need a handler.
bool FetchSignedFile(const char *name, const std::string &file, const std::string &url, std::string *out,
		     const std::vector<std::string> &extraHeaders, const std::atomic<bool> *cancel)
{
	std::string path = GetUpdateConfigPath(file);

	/* The second round runs only after a cached body failed its signature: the cache is gone by then, so the
	 * request carries no If-None-Match and the server must send the whole file. */
	for (int round = 0; round < 2; round++) {
		std::vector<std::string> headers = extraHeaders;
		UpdateFileHash hash;
		// Without a cached body no hash is sent, and the server has nothing to answer with a 304.
		if (CalculateFileHash(path, hash))
			headers.push_back("If-None-Match: " + HashToHex(hash));
		std::string guid = GetOrCreateInstallGuid();
		if (!guid.empty())
			headers.push_back("X-ZOZ2-GUID: " + guid);

		std::string body, error, signature;
		long status = 0;
		bool ok = FetchRemoteFile(url.c_str(), body, error, &status, nullptr, "", nullptr, headers, &signature,
					  0, cancel);

		if (ok && status == 200) {
			// Checked before anything is written, so a body with a bad signature never replaces
			// the cached one.
			if (!CheckDataSignature(name, body, signature))
				throw FormatString("Invalid %s signature", name);
			std::error_code ec;
			// The error code is not examined, since a missing directory makes the write below
			// fail.
			std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
			if (!QuickWriteFile(path, body) || !QuickWriteFile(path + signatureSuffix, signature)) {
				// Removes both files, because a new body beside an old signature would fail its
				// next check.
				DropCachedFile(path);
				throw FormatString("Could not write file '%s'", path.c_str());
			}
			if (out)
				*out = std::move(body);
			return true;
		}

		if (ok && status == 304) {
			std::string cached;
			if (ReadVerifiedCachedFile(name, file, cached)) {
				if (out)
					*out = std::move(cached);
				return true;
			}
			if (round == 0) {
				blog(LOG_WARNING, "Cached %s file failed verification; fetching it again", name);
				DropCachedFile(path);
				continue;
			}
			throw FormatString("Could not read file '%s'", path.c_str());
		}

		if (status == 404)
			return false;
		throw FormatString("Failed to fetch %s file: %s", name, error.c_str());
	}
	return false;
}
