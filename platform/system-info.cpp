/*
 * Builds one record of hardware and operating-system facts by parsing small kernel text files
 * below a root folder. FillSystemInfo clears the record first and then runs the readers in turn; a
 * reader that finds no file leaves its fields at their defaults. Core counts from the platform
 * library are used only for the live root, so another tree reports its own figures. Bitness,
 * machine type and emulation status describe the running system whatever the root is.
 */
#include "system-info.hpp"
#include "proc-files.hpp"

#include <util/platform.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

/* Everything here works on locals: the go-live request builds this record on its own thread. */

static std::vector<std::string> ListFolder(const std::string &path)
{
	// The names come in the order readdir gives them, unsorted; a folder that cannot be opened
	// yields an empty list.
	std::vector<std::string> names;
	if (DIR *dir = opendir(path.c_str())) {
		while (struct dirent *ent = readdir(dir)) {
			if (ent->d_name[0] != '.')
				names.push_back(ent->d_name);
		}
		closedir(dir);
	}
	return names;
}

static uint32_t ParseHex(const std::string &text)
{
	// Base 16 accepts the "0x" prefix of the sysfs files, so "0x10de" gives 4318; text without hex
	// digits gives 0.
	return (uint32_t)strtoul(text.c_str(), nullptr, 16);
}

const char *PciVendorName(uint32_t vendorId)
{
	switch (vendorId) {
	case 0x10de:
		return "NVIDIA";
	case 0x1002:
		return "AMD";
	case 0x8086:
		return "Intel";
	case 0x1a03:
		return "ASPEED";
	case 0x15ad:
		return "VMware";
	case 0x1af4:
		return "Red Hat Virtio";
	case 0x1234:
		return "QEMU";
	case 0x1414:
		return "Microsoft";
	}
	return "";
}

std::optional<std::vector<GpuInfo>> GetGpuList(const std::string &root)
{
	std::vector<GpuInfo> list;
	std::string devices = PathBelowRoot(root, "/sys/bus/pci/devices");

	for (const std::string &name : ListFolder(devices)) {
		std::string dev = devices + "/" + name;
		std::string cls, vendor, device;
		// The class file holds base class, subclass and interface as in "0x030200"; comparing four
		// characters accepts every display subclass.
		if (!ReadFirstLine(dev + "/class", cls) || cls.compare(0, 4, "0x03") != 0)
			continue;
		if (!ReadFirstLine(dev + "/vendor", vendor) || !ReadFirstLine(dev + "/device", device))
			continue;

		GpuInfo gpu;
		gpu.vendorId = ParseHex(vendor);
		gpu.deviceId = ParseHex(device);
		if (gpu.vendorId == 0x1414 && gpu.deviceId == 0x8c)
			continue;

		char model[64];
		// Vendor 0x10de with device 0x2684 reads "NVIDIA device 0x2684"; longer text would be cut
		// to the buffer.
		snprintf(model, sizeof(model), "%s device 0x%04x",
			 *PciVendorName(gpu.vendorId) ? PciVendorName(gpu.vendorId) : "Unknown vendor", gpu.deviceId);
		gpu.model = model;

		std::string vram;
		if (ReadFirstLine(dev + "/mem_info_vram_total", vram))
			gpu.dedicatedVideoMemory = strtoull(vram.c_str(), nullptr, 10);

		char link[512];
		// readlink adds no terminating zero, so one byte is held back for the one written at
		// link[n].
		ssize_t n = readlink((dev + "/driver").c_str(), link, sizeof(link) - 1);
		if (n > 0) {
			link[n] = 0;
			std::string driver = link;
			// Keeps the last path part: "../../bus/pci/drivers/amdgpu" gives "amdgpu". Without a
			// slash, npos + 1 wraps to 0 and the whole text stays.
			driver = driver.substr(driver.find_last_of('/') + 1);
			std::string version;
			if (ReadFirstLine(PathBelowRoot(root, "/sys/module/") + driver + "/version", version))
				gpu.driverVersion = TrimBlanks(version);
		}
		list.push_back(std::move(gpu));
	}
	return list;
}

static void ReadCpuInfo(const std::string &root, SystemInfo &info)
{
	std::ifstream in(PathBelowRoot(root, "/proc/cpuinfo"));
	std::string line;
	int processors = 0;
	while (std::getline(in, line)) {
		size_t colon = line.find(':');
		// The blank lines between processor blocks have no colon and are skipped here.
		if (colon == std::string::npos)
			continue;
		std::string key = TrimBlanks(line.substr(0, colon));
		std::string value = TrimBlanks(line.substr(colon + 1));
		if (key == "processor")
			processors++;
		else if (key == "model name" && !info.cpuName && !value.empty())
			info.cpuName = value;
		else if (key == "cpu MHz" && !info.cpuSpeedMhz) {
			// Adding a half rounds to the nearest MHz: 2899.6 becomes 2900. A result of 0 is not
			// stored, so a later processor's line can still supply the speed.
			uint32_t mhz = (uint32_t)(os_strtod(value.c_str()) + 0.5);
			if (mhz)
				info.cpuSpeedMhz = mhz;
		}
	}
	info.logicalCores = processors;
}

static int CountPhysicalCores(const std::string &root)
{
	// Threads of one core share both ids, while core ids repeat between packages, so the pair
	// identifies a core: two packages of 8 cores with 2 threads each give 32 folders but 16
	// entries.
	std::set<std::pair<std::string, std::string>> cores;
	std::string cpus = PathBelowRoot(root, "/sys/devices/system/cpu");
	for (const std::string &name : ListFolder(cpus)) {
		// The digit test drops neighbours such as "cpufreq" and "cpuidle".
		if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 || !isdigit((unsigned char)name[3]))
			continue;
		std::string package, core;
		std::string topo = cpus + "/" + name + "/topology/";
		if (ReadFirstLine(topo + "physical_package_id", package) && ReadFirstLine(topo + "core_id", core))
			cores.emplace(package, core);
	}
	return (int)cores.size();
}

static void ReadMemInfo(const std::string &root, SystemInfo &info)
{
	std::ifstream in(PathBelowRoot(root, "/proc/meminfo"));
	std::string key;
	uint64_t kb;
	std::string unit;
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream fields(line);
		if (!(fields >> key >> kb))
			continue;
		// The extracted key keeps its colon because fields split at blanks only. Values are in kB,
		// hence the factor 1024.
		if (key == "MemTotal:")
			info.memoryTotal = kb * 1024;
		else if (key == "MemAvailable:")
			info.memoryFree = kb * 1024;
	}
}

static std::string OsReleaseValue(const std::string &root, const char *wanted)
{
	std::ifstream in(PathBelowRoot(root, "/etc/os-release"));
	std::string line;
	// The "=" stops "VERSION" from also matching a "VERSION_ID=" line.
	std::string prefix = std::string(wanted) + "=";
	while (std::getline(in, line)) {
		if (line.compare(0, prefix.size(), prefix) != 0)
			continue;
		std::string value = line.substr(prefix.size());
		// Only a matching pair of quotes is removed; escapes inside the value stay as written.
		if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
		    value.back() == value.front())
			value = value.substr(1, value.size() - 2);
		return value;
	}
	return std::string();
}

void FillSystemInfo(SystemInfo &info, const std::string &root)
{
	info = SystemInfo();
	info.gpu = GetGpuList(root);

	ReadCpuInfo(root, info);
	info.physicalCores = CountPhysicalCores(root);
	if (root.empty() || root == "/") {
		info.logicalCores = os_get_logical_cores();
		if (!info.physicalCores)
			info.physicalCores = os_get_physical_cores();
	}
	// Must follow both core counts, since it falls back on the final logical number.
	if (!info.physicalCores)
		info.physicalCores = info.logicalCores;

	ReadMemInfo(root, info);

	info.systemName = "Linux";
	std::string kernel;
	if (!ReadFirstLine(PathBelowRoot(root, "/proc/sys/kernel/osrelease"), kernel)) {
		struct utsname uts;
		if (uname(&uts) == 0)
			kernel = uts.release;
	}
	int major = 0, minor = 0;
	// "6.8.0-45-generic" gives "6.8"; if either number is missing the version stays empty.
	if (sscanf(kernel.c_str(), "%d.%d", &major, &minor) == 2)
		info.systemVersion = std::to_string(major) + "." + std::to_string(minor);

	info.systemRelease = OsReleaseValue(root, "PRETTY_NAME");
	if (info.systemRelease.empty())
		info.systemRelease = "unavailable";

	info.systemBits = sizeof(void *) * 8;
	struct utsname uts;
	if (uname(&uts) == 0) {
		std::string machine = uts.machine;
		info.systemArm = machine.compare(0, 3, "arm") == 0 || machine.compare(0, 7, "aarch64") == 0;
	}
	info.systemArmEmulation = os_get_emulation_status();
}
