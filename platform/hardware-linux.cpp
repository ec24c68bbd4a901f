/*
 * Collects processor, memory, graphics and temperature data from the text and binary files under
 * /proc and /sys. Each public reader takes a root folder that is put before those paths, so a
 * copied file tree can stand in for the running system. Details that cannot be read mostly keep
 * their defaults or are skipped, so one lacking file does not end a whole report. The readers keep
 * no state between calls, and numbered folders are visited in numeric order, which makes the
 * result order repeatable.
 */
#include "hardware-linux.hpp"
#include "proc-files.hpp"
#include "system-info.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

/* Reads a leading unsigned decimal number; false when there is none or it overflows. */
static bool ReadNumber(const std::string &text, uint64_t &out)
{
	std::string t = TrimBlanks(text);
	// The first character must be a digit because strtoull would also accept a sign. Text after
	// the number is ignored, so "1024K" reads as 1024 and "3599.998" as 3599.
	if (t.empty() || t[0] < '0' || t[0] > '9')
		return false;
	// strtoull sets errno only on failure, so an old value has to be cleared first.
	errno = 0;
	char *end = nullptr;
	unsigned long long v = strtoull(t.c_str(), &end, 10);
	if (errno == ERANGE)
		return false;
	out = v;
	return true;
}

/* The trailing number of a folder name such as "card3" or "thermal_zone12"; -1 when the rest is not all digits. */
static long TrailingNumber(const std::string &name, const std::string &prefix)
{
	// A name equal to the prefix is refused here; otherwise the empty rest would pass the digit
	// test and make stol throw.
	if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
		return -1;
	std::string digits = name.substr(prefix.size());
	// Nine digits fit even a 32-bit long, so stol cannot overflow. Names such as "card0-DP-1" fail
	// the digit test.
	if (digits.size() > 9 ||
	    !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
		return -1;
	return std::stol(digits);
}

/* Folders `prefix`N in `dir`, ordered by N. */
static std::vector<std::pair<long, std::string>> NumberedEntries(const std::string &dir, const std::string &prefix)
{
	std::vector<std::pair<long, std::string>> list;
	std::error_code ec;
	// The error_code forms do not throw on file errors: a folder that does not exist gives an
	// empty list.
	for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
		std::string name = it->path().filename().string();
		long n = TrailingNumber(name, prefix);
		if (n >= 0)
			list.emplace_back(n, it->path().string());
	}
	// Sorting by the number puts "card2" before "card10", which sorting by text would not.
	std::sort(list.begin(), list.end());
	return list;
}

/* Cache sizes in sysfs read like "1024K" or "32M". */
static uint64_t CacheKb(const std::string &text)
{
	uint64_t n = 0;
	if (!ReadNumber(text, n))
		return 0;
	std::string t = TrimBlanks(text);
	// The result is in KB: "32M" gives 32768, "1024K" gives 1024.
	return t.back() == 'M' ? n * 1024 : n;
}

namespace {
// One processor block of cpuinfo. The defaults stand for values that were not reported; hasFlags
// tells a block without a flags line from one whose flags lack "lm".
struct LogicalCpu {
	long processor = -1;
	std::string physicalId;
	std::string coreId;
	std::string name;
	std::string vendor;
	int cpuCores = 0;
	bool hasFlags = false;
	bool longMode = false;
	int mhz = 0;
};
} // namespace

static std::vector<LogicalCpu> ReadCpuInfo(const std::string &root)
{
	std::vector<LogicalCpu> cpus;
	std::ifstream in(PathBelowRoot(root, "/proc/cpuinfo"));
	std::string line;
	LogicalCpu cur;
	bool open = false;
	// Stores the block being read, if there is one, and starts afresh. A second call in a row
	// stores nothing, so a blank line followed by a new processor line is harmless.
	auto flush = [&]() {
		if (open)
			cpus.push_back(cur);
		cur = LogicalCpu();
		open = false;
	};
	while (std::getline(in, line)) {
		size_t colon = line.find(':');
		if (colon == std::string::npos) {
			if (TrimBlanks(line).empty())
				flush();
			continue;
		}
		std::string key = TrimBlanks(line.substr(0, colon));
		std::string value = TrimBlanks(line.substr(colon + 1));
		uint64_t n = 0;
		if (key == "processor") {
			flush();
			open = true;
			cur.processor = ReadNumber(value, n) && n <= LONG_MAX ? (long)n : -1;
		} else if (!open) {
			// Lines outside a block opened by "processor" describe no single processor and are
			// dropped.
			continue;
		} else if (key == "physical id") {
			cur.physicalId = value;
		} else if (key == "core id") {
			cur.coreId = value;
		} else if (key == "model name") {
			cur.name = value;
		} else if (key == "vendor_id") {
			cur.vendor = value;
		} else if (key == "cpu cores") {
			cur.cpuCores = ReadNumber(value, n) && n <= INT_MAX ? (int)n : 0;
		} else if (key == "flags") {
			std::istringstream words(value);
			cur.hasFlags = true;
			// Whole words are compared, so "lahf_lm" does not count as "lm".
			cur.longMode = std::find(std::istream_iterator<std::string>(words),
						 std::istream_iterator<std::string>(),
						 "lm") != std::istream_iterator<std::string>();
		} else if (key == "cpu MHz") {
			/* Whole MHz without the locale-dependent floating-point parser. */
			cur.mhz = ReadNumber(value, n) && n <= INT_MAX ? (int)n : 0;
		}
	}
	// The last block may end with the file instead of a blank line.
	flush();
	return cpus;
}

std::vector<LinuxCpuPackage> ReadCpuPackages(const std::string &root)
{
	std::vector<LogicalCpu> cpus = ReadCpuInfo(root);

	/* Packages in the order of their physical id (numeric when it is a number). */
	std::map<std::pair<uint64_t, std::string>, std::vector<const LogicalCpu *>> packages;
	// The packages hold pointers into `cpus`, which must not change from here on.
	for (const LogicalCpu &cpu : cpus) {
		uint64_t id = 0;
		bool numeric = ReadNumber(cpu.physicalId, id);
		// An id that is no number sorts after the numeric ones, and the text in the key keeps
		// different ids apart. Processors without any id share one package.
		packages[{numeric ? id : UINT64_MAX, cpu.physicalId}].push_back(&cpu);
	}

	std::vector<LinuxCpuPackage> result;
	for (const auto &[key, members] : packages) {
		// The lowest-numbered processor speaks for the whole package. The list is never empty, as
		// a package is created by adding its first member.
		const LogicalCpu *first =
			*std::min_element(members.begin(), members.end(), [](const LogicalCpu *a, const LogicalCpu *b) {
				return a->processor < b->processor;
			});
		LinuxCpuPackage pkg;
		pkg.name = first->name;
		pkg.vendor = first->vendor;
		if (first->cpuCores > 0) {
			pkg.cores = first->cpuCores;
		} else {
			// Without a "cpu cores" line, distinct core ids are counted: eight threads with ids 0
			// to 3, each used twice, make 4 cores. Without ids, each logical processor counts as
			// one.
			std::set<std::string> coreIds;
			for (const LogicalCpu *cpu : members)
				if (!cpu->coreId.empty())
					coreIds.insert(cpu->coreId);
			pkg.cores = coreIds.empty() ? (int)members.size() : (int)coreIds.size();
		}
		pkg.dataWidth = first->hasFlags ? (first->longMode ? 64 : 32) : 0;
		pkg.currentMhz = first->mhz;

		if (first->processor >= 0) {
			std::string cpuDir =
				PathBelowRoot(root, "/sys/devices/system/cpu/cpu") + std::to_string(first->processor);
			// Only the caches of the representative processor are read, so the sizes are not sums
			// over the package. The first non-zero size of each level is kept.
			for (const auto &[n, index] : NumberedEntries(cpuDir + "/cache", "index")) {
				std::string level, size;
				if (!ReadFirstLine(index + "/level", level) || !ReadFirstLine(index + "/size", size))
					continue;
				if (TrimBlanks(level) == "2" && !pkg.l2CacheKb)
					pkg.l2CacheKb = CacheKb(size);
				else if (TrimBlanks(level) == "3" && !pkg.l3CacheKb)
					pkg.l3CacheKb = CacheKb(size);
			}
			std::string khz;
			uint64_t v = 0;
			// Used only when cpuinfo gave no clock. The file is in kHz: 3600000 becomes 3600 MHz.
			if (!pkg.currentMhz && ReadFirstLine(cpuDir + "/cpufreq/scaling_cur_freq", khz) &&
			    ReadNumber(khz, v))
				pkg.currentMhz = (int)std::min<uint64_t>(v / 1000, INT_MAX);
		}
		result.push_back(std::move(pkg));
	}
	return result;
}

/* Memory-device structures (type 17) of the firmware tables: the fields the records use. */
static std::optional<LinuxMemoryModule> ParseMemoryDevice(const std::string &raw)
{
	// The readers take little-endian values and check no bounds, so each use needs a length test
	// before it. The unsigned cast keeps bytes above 127 from turning negative.
	auto byte = [&](size_t at) -> unsigned { return (unsigned char)raw[at]; };
	auto word = [&](size_t at) -> unsigned { return byte(at) | byte(at + 1) << 8; };
	auto dword = [&](size_t at) -> uint64_t { return word(at) | (uint64_t)word(at + 2) << 16; };

	// 0x15 bytes cover the fields up to offset 0x14; later ones depend on the length the structure
	// states.
	if (raw.size() < 0x15 || byte(0) != 17)
		return std::nullopt;
	size_t length = byte(1);
	if (length < 0x15 || length > raw.size())
		return std::nullopt;

	std::vector<std::string> strings;
	// The texts follow the fixed part, each ended by a zero byte, and an empty one ends the list.
	// A last text without its zero byte runs to the end of the data.
	for (size_t at = length; at < raw.size() && raw[at] != '\0';) {
		size_t end = raw.find('\0', at);
		if (end == std::string::npos)
			end = raw.size();
		strings.push_back(TrimBlanks(raw.substr(at, end - at)));
		at = end + 1;
	}
	auto text = [&](size_t at) -> std::string {
		// A field beyond the structure's length reads as no text, which lets shorter structures
		// pass. Text numbers start at 1, and 0 means none.
		if (at >= length)
			return std::string();
		unsigned n = byte(at);
		return n >= 1 && n <= strings.size() ? strings[n - 1] : std::string();
	};

	unsigned size = word(0x0C);
	if (size == 0) /* an empty slot */
		return std::nullopt;
	LinuxMemoryModule m;
	// 0x7FFF refers to the larger field at 0x1C, counted in MB. Otherwise the top bit selects KB:
	// 0x4000 is 16384 MB, 0x8200 is 512 KB. 0xFFFF means unknown and leaves the capacity unset.
	if (size == 0x7FFF && length >= 0x20)
		m.capacityBytes = (dword(0x1C) & 0x7FFFFFFFu) * 1024 * 1024;
	else if (size != 0xFFFF)
		m.capacityBytes = (size & 0x8000) ? (uint64_t)(size & 0x7FFF) * 1024 : (uint64_t)size * 1024 * 1024;

	/* Firmware form-factor and memory-type codes translated to the management interface's codes. */
	static const std::map<unsigned, int> formFactors = {{1, 1}, {3, 7},  {4, 2},   {6, 3},   {7, 4},  {8, 6},
							    {9, 8}, {10, 9}, {12, 11}, {13, 12}, {14, 13}};
	static const std::map<unsigned, int> memoryTypes = {{1, 1},   {3, 2},   {4, 6},   {5, 7},   {6, 8},   {7, 9},
							    {8, 10},  {9, 11},  {10, 12}, {11, 13}, {12, 14}, {13, 15},
							    {14, 16}, {15, 17}, {16, 18}, {17, 19}, {18, 20}, {19, 21},
							    {20, 22}, {24, 24}, {25, 25}};
	auto code = [](const std::map<unsigned, int> &table, unsigned v) {
		auto it = table.find(v);
		// Codes without a row become 0.
		return it == table.end() ? 0 : it->second;
	};
	m.formFactor = code(formFactors, byte(0x0E));
	m.deviceLocator = text(0x10);
	if (length > 0x12)
		m.memoryType = code(memoryTypes, byte(0x12));
	// The word at 0x15 ends at 0x16, so 0x17 bytes are needed; the word at 0x20 needs 0x22 in the
	// same way. 0xFFFF means unknown and is given as 0.
	if (length >= 0x17) {
		unsigned speed = word(0x15);
		m.speedMhz = speed == 0xFFFF ? 0 : (int)speed;
	}
	m.manufacturer = text(0x17);
	m.serialNumber = text(0x18);
	m.partNumber = text(0x1A);
	if (length >= 0x22) {
		unsigned configured = word(0x20);
		m.configuredMhz = configured == 0xFFFF ? 0 : (int)configured;
	}
	return m;
}

std::vector<LinuxMemoryModule> ReadMemoryModules(const std::string &root)
{
	std::vector<LinuxMemoryModule> modules;
	std::string entries = PathBelowRoot(root, "/sys/firmware/dmi/entries");
	std::vector<std::pair<long, std::string>> devices = NumberedEntries(entries, "17-");
	for (const auto &[n, dir] : devices) {
		std::ifstream in(dir + "/raw", std::ios::binary);
		// A file that cannot be opened gives empty data, which ParseMemoryDevice refuses by its
		// size.
		std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (std::optional<LinuxMemoryModule> m = ParseMemoryDevice(raw))
			modules.push_back(std::move(*m));
	}
	if (!modules.empty())
		return modules;

	// With no usable firmware entry, the total memory is given as one module with only its
	// capacity set. The upper limit on `kb` keeps the conversion to bytes from overflowing.
	std::ifstream in(PathBelowRoot(root, "/proc/meminfo"));
	std::string line;
	while (std::getline(in, line)) {
		uint64_t kb = 0;
		if (line.compare(0, 9, "MemTotal:") == 0 && ReadNumber(line.substr(9), kb) && kb > 0 &&
		    kb <= UINT64_MAX / 1024) {
			LinuxMemoryModule m;
			m.capacityBytes = kb * 1024;
			modules.push_back(m);
			break;
		}
	}
	return modules;
}

std::vector<LinuxDisplayAdapter> ReadDisplayAdapters(const std::string &root)
{
	std::vector<LinuxDisplayAdapter> list;
	for (const auto &[n, dir] : NumberedEntries(PathBelowRoot(root, "/sys/class/drm"), "card")) {
		LinuxDisplayAdapter a;
		a.card = fs::path(dir).filename().string();
		std::string device = dir + "/device";
		std::string text;
		// Base 16 also accepts the "0x" in front of the number.
		if (ReadFirstLine(device + "/vendor", text))
			a.vendorId = (uint32_t)strtoul(TrimBlanks(text).c_str(), nullptr, 16);
		if (ReadFirstLine(device + "/device", text))
			a.deviceId = (uint32_t)strtoul(TrimBlanks(text).c_str(), nullptr, 16);
		a.vendorName = PciVendorName(a.vendorId);
		uint64_t bytes = 0;
		if (ReadFirstLine(device + "/mem_info_vram_total", text) && ReadNumber(text, bytes))
			a.memoryBytes = bytes;
		std::error_code ec;
		// The link's target ends in the driver's name, which also names the module folder searched
		// for a version.
		fs::path driver = fs::read_symlink(device + "/driver", ec);
		if (!ec) {
			a.driver = driver.filename().string();
			if (ReadFirstLine(PathBelowRoot(root, "/sys/module/") + a.driver + "/version", text))
				a.driverVersion = TrimBlanks(text);
		}
		list.push_back(std::move(a));
	}
	return list;
}

std::optional<int> ReadCpuTemperatureMilliC(const std::string &root)
{
	static const std::set<std::string> processorZones = {"x86_pkg_temp", "cpu-thermal", "cpu_thermal",
							     "k10temp",      "coretemp",    "cpu"};
	std::optional<int> fallback;
	for (const auto &[n, dir] : NumberedEntries(PathBelowRoot(root, "/sys/class/thermal"), "thermal_zone")) {
		std::string type, temp;
		if (!ReadFirstLine(dir + "/temp", temp))
			continue;
		errno = 0;
		char *end = nullptr;
		std::string t = TrimBlanks(temp);
		// Signed, unlike ReadNumber, because a temperature can be below zero. The whole text must
		// be a number; 45000 stands for 45 degrees Celsius.
		long v = strtol(t.c_str(), &end, 10);
		if (t.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
			continue;
		ReadFirstLine(dir + "/type", type);
		// The first zone of a known processor type wins at once. Otherwise the first readable zone
		// is the answer, and with none the result is empty.
		if (processorZones.count(TrimBlanks(type)))
			return (int)v;
		if (!fallback)
			fallback = (int)v;
	}
	return fallback;
}
