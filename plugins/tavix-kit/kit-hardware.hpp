#pragma once

/* Whether kit pages may paint through shared GPU textures, from the display adapters of the machine. */

#include <string>
#include <vector>

namespace kit {

struct DisplayAdapter {
	unsigned vendor = 0;
	unsigned device = 0;
	std::string name;
};

/* The display-class PCI devices under `pci_root` (normally /sys/bus/pci/devices), in directory order. */
std::vector<DisplayAdapter> SurveyDisplayAdapters(const std::string &pci_root);

/* Whether shared textures stay allowed: `requested` narrowed by the adapter blacklist. */
bool SharedTexturesAllowed(bool requested, const std::vector<DisplayAdapter> &adapters);

} // namespace kit
