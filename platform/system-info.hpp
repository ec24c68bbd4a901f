#pragma once

/* Facts about the machine for the go-live request: processor, memory, operating system and graphics adapters. */

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GpuInfo {
	std::string model;
	uint32_t vendorId = 0;
	uint32_t deviceId = 0;
	uint64_t dedicatedVideoMemory = 0;
	uint64_t sharedSystemMemory = 0;
	std::optional<std::string> driverVersion;
};

struct SystemInfo {
	std::optional<std::vector<GpuInfo>> gpu;
	int physicalCores = 0;
	int logicalCores = 0;
	std::optional<uint32_t> cpuSpeedMhz;
	std::optional<std::string> cpuName;
	uint64_t memoryTotal = 0;
	uint64_t memoryFree = 0;
	std::string systemVersion;
	std::string systemName;
	uint32_t systemBuild = 0;
	std::string systemRelease;
	uint32_t systemRevision = 0;
	uint32_t systemBits = 0;
	bool systemArm = false;
	bool systemArmEmulation = false;
	/* Linux has no gaming features: always absent. */
	bool hasGamingFeatures = false;
};

/* The name of a PCI vendor id seen on graphics adapters; "" for one not known here. */
const char *PciVendorName(uint32_t vendorId);

/* The graphics adapters (PCI display class 0x03) below `root` ("/" for the live system); an empty list when none. */
std::optional<std::vector<GpuInfo>> GetGpuList(const std::string &root = "/");

/* Fills `info` from /proc, /sys, uname and /etc/os-release below `root`; never fails, unknown fields stay empty.
 * Safe to call from any thread. */
void FillSystemInfo(SystemInfo &info, const std::string &root = "/");
