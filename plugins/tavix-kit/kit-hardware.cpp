/* The display adapter survey and the hardware-acceleration decision of the kit pages. */

#include "kit-hardware.hpp"

#include <util/base.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace kit {

namespace {

// Surveys the machine's display adapters and decides from them whether pages may use shared
// textures. SurveyDisplayAdapters reads the hex id files of each PCI device and names the vendor;
// SharedTexturesAllowed then judges the first adapter's name and the number of adapters. A file
// that is missing or holds no hex number reads as 0, which is no display class.
unsigned ReadHex(const std::filesystem::path &file)
{
	std::ifstream in(file);
	std::string text;
	in >> text;
	try {
		return (unsigned)std::stoul(text, nullptr, 16);
	} catch (...) {
		return 0;
	}
}

std::string VendorName(unsigned vendor)
{
	switch (vendor) {
	case 0x8086:
		return "Intel";
	case 0x1002:
		return "AMD Radeon";
	case 0x10de:
		return "NVIDIA";
	case 0x1414:
		return "Microsoft";
	default:
		return {};
	}
}

bool ContainsNoCase(const std::string &text, const std::string &needle)
{
	auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
			      [](char a, char b) { return tolower((unsigned char)a) == tolower((unsigned char)b); });
	return it != text.end();
}

} // namespace

std::vector<DisplayAdapter> SurveyDisplayAdapters(const std::string &pci_root)
{
	std::vector<DisplayAdapter> adapters;
	std::error_code ec;
	std::vector<std::filesystem::path> devices;
	for (const auto &entry : std::filesystem::directory_iterator(pci_root, ec))
		devices.push_back(entry.path());
	// Directory iteration has no fixed order, and the decision depends on which adapter comes
	// first, so the paths are sorted.
	std::sort(devices.begin(), devices.end());
	for (const auto &device : devices) {
		/* Display controllers are PCI class 0x03. */
		if ((ReadHex(device / "class") >> 16) != 0x03)
			continue;
		// A class of 0x030000 shifted right by 16 bits gives 0x03 and gets here.
		DisplayAdapter adapter;
		adapter.vendor = ReadHex(device / "vendor");
		adapter.device = ReadHex(device / "device");
		adapter.name = VendorName(adapter.vendor);
		adapters.push_back(adapter);
	}
	return adapters;
}

bool SharedTexturesAllowed(bool requested, const std::vector<DisplayAdapter> &adapters)
{
	if (!requested)
		return false;
	const std::string first = adapters.empty() ? std::string() : adapters.front().name;
	const auto count = std::count_if(adapters.begin(), adapters.end(), [](const DisplayAdapter &a) {
		return !(a.vendor == 0x1414 && a.device == 0x8C);
	});
	// A lone Intel adapter is accepted before the blocked names are tried. Intel first plus an
	// NVIDIA card counts 2, falls through and is refused by the "Intel" entry.
	if (count < 2 && ContainsNoCase(first, "Intel"))
		return true;
	for (const char *blocked : {"Intel", "Microsoft", "Radeon HD 8850M", "Radeon HD 7660"}) {
		if (ContainsNoCase(first, blocked)) {
			blog(LOG_INFO, "[tavix-kit]: Blacklisted device detected, disabling browser source hardware "
				       "acceleration.");
			return false;
		}
	}
	// An empty survey or an unnamed vendor matches no blocked name, so the request stands.
	return true;
}

} // namespace kit
