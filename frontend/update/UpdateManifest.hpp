#pragma once

#include <cstdint>
#include <string>
#include <vector>

/* The studio's own version as the update channel knows it. */
constexpr uint8_t STUDIO_VERSION_MAJOR = 31;
constexpr uint8_t STUDIO_VERSION_MINOR = 0;
constexpr uint8_t STUDIO_VERSION_PATCH = 3;

struct UpdateFileEntry {
	std::string compressed_hash;
	std::string hash;
	std::string name;
	uint64_t size = 0;
};

struct UpdatePackage {
	std::string name;
	std::vector<UpdateFileEntry> files;
	std::vector<std::string> removed_files;
};

struct UpdateManifest {
	std::vector<UpdatePackage> packages;
	uint8_t version_major = 0;
	uint8_t version_minor = 0;
	uint8_t version_patch = 0;
	uint8_t beta = 0;
	uint8_t rc = 0;
	std::string commit;
	std::string vc2019_redist_x64;
	std::string notes;
};

/* major << 40 | minor << 32 | patch << 16, plus rc << 8 when rc is set, else plus beta. */
constexpr uint64_t PackUpdateVersion(uint64_t major, uint64_t minor, uint64_t patch, uint64_t beta, uint64_t rc)
{
	return (major << 40) | (minor << 32) | (patch << 16) | (rc ? rc << 8 : beta);
}

constexpr uint64_t STUDIO_PACKED_VERSION =
	PackUpdateVersion(STUDIO_VERSION_MAJOR, STUDIO_VERSION_MINOR, STUDIO_VERSION_PATCH, 0, 0);

/* Converts manifest JSON (every key required); throws the JSON library's error on a bad document. */
UpdateManifest ParseUpdateManifestJson(const std::string &text);

/* Parses the manifest and decides whether it offers an update on `branch`; false (logged) on a bad manifest. */
bool ParseUpdateManifest(const std::string &text, bool &updatesAvailable, std::string &notes, std::string &versionText,
			 const std::string &branch);
