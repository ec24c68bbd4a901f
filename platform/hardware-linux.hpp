#pragma once

/* Readers of the machine's processors, memory modules, display adapters and processor temperature from /proc and /sys
 * (below `root`, "/" for the live system). They read files only: no shell and no helper program. Each call reads
 * afresh; every function is safe on any thread and never fails: what cannot be read stays empty or zero. */

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/* One physical processor package. */
struct LinuxCpuPackage {
	std::string name;
	std::string vendor;
	/* Physical cores of the package; 0 when unknown. */
	int cores = 0;
	/* 64 or 32 from the processor's flags; 0 when unknown. */
	int dataWidth = 0;
	uint64_t l2CacheKb = 0;
	uint64_t l3CacheKb = 0;
	/* Current clock of the package's first logical processor in whole MHz; 0 when unknown. */
	int currentMhz = 0;
};

/* One memory module. The type and form factor are the management interface's codes (0 when unknown), so that
 * records look the same on every system. */
struct LinuxMemoryModule {
	std::string deviceLocator;
	std::string manufacturer;
	std::string serialNumber;
	std::string partNumber;
	uint64_t capacityBytes = 0;
	int formFactor = 0;
	int memoryType = 0;
	int speedMhz = 0;
	int configuredMhz = 0;
};

/* One display adapter (a DRM card). */
struct LinuxDisplayAdapter {
	std::string card;
	uint32_t vendorId = 0;
	uint32_t deviceId = 0;
	std::string vendorName;
	std::string driver;
	std::string driverVersion;
	/* Dedicated memory as the kernel publishes it; absent when the driver does not. */
	std::optional<uint64_t> memoryBytes;
};

/* The processor packages from /proc/cpuinfo and the cpu folders of /sys, in package order. */
std::vector<LinuxCpuPackage> ReadCpuPackages(const std::string &root = "/");

/* The installed memory modules from the firmware's memory-device tables when readable; otherwise one module holding
 * MemTotal of /proc/meminfo; empty when neither can be read. */
std::vector<LinuxMemoryModule> ReadMemoryModules(const std::string &root = "/");

/* The DRM cards of /sys/class/drm in card-number order (connectors and render nodes left out). */
std::vector<LinuxDisplayAdapter> ReadDisplayAdapters(const std::string &root = "/");

/* The processor temperature in millidegrees Celsius from the thermal zones, preferring a processor zone. */
std::optional<int> ReadCpuTemperatureMilliC(const std::string &root = "/");
