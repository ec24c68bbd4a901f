/*
 * Turns the text of the channel's manifest into typed structures and decides from the version
 * whether it offers an update. The conversion throws the JSON library's errors; the deciding
 * function calls it, logs those errors and returns false. It writes its output arguments only
 * after the checks have passed, so on failure the caller keeps the values it passed in.
 */
#include "update/UpdateManifest.hpp"
#include "update/UpdateChannel.hpp"
#include "update/json-numbers.hpp"

#include <util/base.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// With allowBool a JSON true counts as 1 and false as 0; without it a boolean ends in the type
// error, as text and null do in both cases.
template <typename T> T Number(const json &j, const char *key, bool allowBool)
{
	const json &v = j.at(key);
	if (v.is_number_integer())
		return (T)v.get<int64_t>();
	if (v.is_number_unsigned())
		return (T)v.get<uint64_t>();
	if (v.is_number_float())
		return (T)TruncatedJsonFloat(v, key);
	if (allowBool && v.is_boolean())
		return (T)v.get<bool>();
	throw json::type_error::create(
		302, std::string("type must be number, but is ") + v.type_name() + " for key " + key, &v);
}

std::string Text(const json &j, const char *key)
{
	return j.at(key).get<std::string>();
}

} // namespace

UpdateManifest ParseUpdateManifestJson(const std::string &text)
{
	json j = json::parse(text);
	UpdateManifest m;

	if (!j.at("packages").is_array())
		throw json::type_error::create(302, "packages must be an array", &j);
	for (const json &p : j.at("packages")) {
		UpdatePackage pkg;
		pkg.name = Text(p, "name");
		if (!p.at("files").is_array())
			throw json::type_error::create(302, "files must be an array", &p);
		for (const json &f : p.at("files")) {
			UpdateFileEntry e;
			e.compressed_hash = Text(f, "compressed_hash");
			e.hash = Text(f, "hash");
			e.name = Text(f, "name");
			e.size = Number<uint64_t>(f, "size", false);
			pkg.files.push_back(std::move(e));
		}
		pkg.removed_files = p.at("removed_files").get<std::vector<std::string>>();
		m.packages.push_back(std::move(pkg));
	}
	m.version_major = Number<uint8_t>(j, "version_major", true);
	m.version_minor = Number<uint8_t>(j, "version_minor", true);
	m.version_patch = Number<uint8_t>(j, "version_patch", true);
	m.beta = Number<uint8_t>(j, "beta", true);
	m.rc = Number<uint8_t>(j, "rc", true);
	m.commit = Text(j, "commit");
	m.vc2019_redist_x64 = Text(j, "vc2019_redist_x64");
	m.notes = Text(j, "notes");
	return m;
}

bool ParseUpdateManifest(const std::string &text, bool &updatesAvailable, std::string &notes, std::string &versionText,
			 const std::string &branch)
{
	try {
		UpdateManifest m;
		try {
			m = ParseUpdateManifestJson(text);
		} catch (const json::exception &e) {
			throw std::string(e.what());
		}

		if (m.version_major == 0 && m.commit.empty())
			throw FormatString("Invalid version number: %d.%d.%d", m.version_major, m.version_minor,
					   m.version_patch);

		notes = m.notes;

		// A commit has no place in the version order, so such a manifest never counts as an
		// update, whatever its numbers are.
		if (!m.commit.empty()) {
			versionText = m.commit.substr(0, 8);
			updatesAvailable = false;
			return true;
		}

		// 31.0.3 packs to (31 << 40) + (3 << 16), which gives the text "34084860657664". On
		// "stable" only a higher number is an offer; on another branch a different one is enough,
		// so 31.0.2 is offered there too.
		uint64_t packed = PackUpdateVersion(m.version_major, m.version_minor, m.version_patch, m.beta, m.rc);
		versionText = std::to_string(packed);
		updatesAvailable =
			branch == "stable" ? packed > STUDIO_PACKED_VERSION : packed != STUDIO_PACKED_VERSION;
		return true;
	} catch (const std::string &msg) {
		blog(LOG_WARNING, "%s: %s", "ParseUpdateManifest", msg.c_str());
		return false;
	}
}
