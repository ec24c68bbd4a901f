// The update channel's manifest: the input is a manifest text as the update check downloads it. It is converted and
// judged for the stable branch and for another one. Nothing may crash (every error of the text must end as a
// refusal), and a manifest that converts must be judged as its fields say: a commit build is never offered and is
// named by its commit, a release by its packed version.

#include "fuzz-support.h"

#include "update/UpdateManifest.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	UpdateManifest manifest;
	bool converts = true;
	try {
		manifest = ParseUpdateManifestJson(text);
	} catch (const nlohmann::json::exception &) {
		converts = false;
	}

	for (const char *branch : {"stable", "beta"}) {
		bool updates = false;
		std::string notes, version;
		const bool parsed = ParseUpdateManifest(text, updates, notes, version, branch);
		if (parsed && !converts)
			abort();
		if (!parsed)
			continue;
		if (notes != manifest.notes)
			abort();
		if (!manifest.commit.empty() && (updates || version != manifest.commit.substr(0, 8)))
			abort();
		if (manifest.commit.empty() &&
		    version != std::to_string(PackUpdateVersion(manifest.version_major, manifest.version_minor,
								manifest.version_patch, manifest.beta, manifest.rc)))
			abort();
	}
	return 0;
}
