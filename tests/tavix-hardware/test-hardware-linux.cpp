/* The inventories read from /proc and /sys: fixture trees give exact records, the live system sane ones. */

#include "hardware-fixture.hpp"

#include "tavix/hardware/MinimumSpec.hpp"

#include <QRegularExpression>

#include <functional>
#include <unistd.h>

namespace {

using Stanza = std::vector<std::pair<const char *, QString>>;

// One fake tree with the records it must give. `make` fills an empty tree; the expected lists
// follow the field order of fields(), and `clocks` holds one entry per processor record because
// the clock is not among those fields.
struct TreeCase {
	const char *what;
	std::function<void(FixtureTree &)> make;
	std::vector<QStringList> processors;
	QStringList clocks;
	std::vector<QStringList> adapters;
	std::vector<QStringList> modules;
	QString temperature;
};

// Stands for a figure the tree does not give, in the expected rows and in the live temperature
// check below.
const QString U = QStringLiteral("Unknown");

// One logical processor of a single package: the physical id is 0 and the core count 2 whatever
// the arguments. The clock 3400.512 is expected as "3400MHz", so the fraction is cut off, not
// rounded.
Stanza intelThread(int processor, int core)
{
	return {{"processor", QString::number(processor)},
		{"vendor_id", "GenuineIntel"},
		{"model name", "Test Core i5 @ 3.40GHz"},
		{"cpu MHz", "3400.512"},
		{"physical id", "0"},
		{"core id", QString::number(core)},
		{"cpu cores", "2"},
		{"flags", "fpu vme lm sse2"}};
}

} // namespace

TEST(HardwareLinux, FixtureTreesGiveExactRecords)
{
	const TreeCase cases[] = {
		{"desktop: one package with two threads per core, firmware memory tables, two cards, a package zone",
		 [](FixtureTree &t) {
			 // Processors 0 and 2 share core 0, 1 and 3 share core 1. The four stanzas must give
			 // one record with 2 cores, not 4.
			 t.cpuinfo({intelThread(0, 0), intelThread(1, 1), intelThread(2, 0), intelThread(3, 1)});
			 t.write("sys/devices/system/cpu/cpu0/cache/index0/level", "1\n");
			 // The level 1 size must not turn up in the record, which has fields for levels 2 and
			 // 3 only.
			 t.write("sys/devices/system/cpu/cpu0/cache/index0/size", "48K\n");
			 t.write("sys/devices/system/cpu/cpu0/cache/index2/level", "2\n");
			 t.write("sys/devices/system/cpu/cpu0/cache/index2/size", "1280K\n");
			 t.write("sys/devices/system/cpu/cpu0/cache/index3/level", "3\n");
			 // A size in M is converted to KB: 12 * 1024 gives the expected "12288KB".
			 t.write("sys/devices/system/cpu/cpu0/cache/index3/size", "12M\n");
			 // With firmware tables present this total must not add a module of its own; it
			 // becomes the source only in the trees without tables.
			 t.memTotalKb(16000000);
			 // 8192 MB is 8589934592 bytes, shown as 8589MB because the text divides by 1,000,000.
			 // The configured speed 2933 wins over 3200, and the trailing space of the part number
			 // is trimmed.
			 t.memoryDevice(0, 8192, 0, 0x09, 0x1A, 3200, 2933,
					{"DIMM_A1", "Samsung", "0001", "M378A1K43CB2 "});
			 // A size of 0 is an empty slot: it gives no record and takes no index, so DIMM_B1
			 // below is number 1, not 2.
			 t.memoryDevice(1, 0, 0, 0x09, 0x02, 0, 0, {"DIMM_A2", "", "", ""});
			 // The size word 0x7FFF sends the reader to the extended size, 16384 MB or 17179869184
			 // bytes. The configured speed 0 falls back to 1600, and the empty strings read as
			 // Unknown.
			 t.memoryDevice(2, 0x7FFF, 16384, 0x0D, 0x18, 1600, 0, {"DIMM_B1", "Kingston", "", ""});
			 t.drmCard(0, "0x1002", "0x73bf", "amdgpu", 8589934592);
			 // Connector folders and render nodes sit beside the cards in sysfs and must not be
			 // taken for adapters.
			 t.mkdir("sys/class/drm/card0-DP-1");
			 t.mkdir("sys/class/drm/renderD128");
			 // This card publishes no memory size, so it is left out of the expected adapters.
			 t.drmCard(1, "0x8086", "0x4680", "i915", -1);
			 t.write("sys/module/amdgpu/version", "6.1.0\n");
			 t.thermalZone(0, "acpitz", "27800");
			 // The package zone is preferred although it is not the first; 52500 thousandths are
			 // cut to 52C.
			 t.thermalZone(1, "x86_pkg_temp", "52500");
		 },
		 {{"Test Core i5 @ 3.40GHz", "GenuineIntel", "2", "x86_64", "1280KB", "12288KB", "0"}},
		 {"3400MHz"},
		 {{"AMD device 0x73bf", "AMD", "AMD device 0x73bf", "8589MB (8589934592 Bytes)", U, "6.1.0", U, U, U,
		   "amdgpu", "0"}},
		 {{"DIMM_A1", "Samsung", "8589MB (8589934592 Bytes)", "0001", "DIMM", "M378A1K43CB2", U, "2933MHz",
		   "0"},
		  {"DIMM_B1", "Kingston", "17179MB (17179869184 Bytes)", U, "SODIMM", U, "DDR3", "1600MHz", "1"}},
		 "52C"},
		{"two sockets without core counts, flags or clock lines; memory from MemTotal; no cards, no zones",
		 [](FixtureTree &t) {
			 // Without "cpu cores" lines the count has to come from the stanzas: two per physical
			 // id, hence two records of 2 cores.
			 t.cpuinfo({{{"processor", "0"},
				     {"model name", "Old Xeon"},
				     {"physical id", "0"},
				     {"core id", "0"}},
				    {{"processor", "1"},
				     {"model name", "Old Xeon"},
				     {"physical id", "0"},
				     {"core id", "1"}},
				    {{"processor", "2"},
				     {"model name", "Old Xeon"},
				     {"physical id", "1"},
				     {"core id", "0"}},
				    {{"processor", "3"},
				     {"model name", "Old Xeon"},
				     {"physical id", "1"},
				     {"core id", "1"}}});
			 // Processor 2 is the first one of the second package, so only that record gets a
			 // clock: 2500000 kHz / 1000 is 2500MHz.
			 t.write("sys/devices/system/cpu/cpu2/cpufreq/scaling_cur_freq", "2500000\n");
			 // 3906250 kB * 1024 is exactly 4000000000 bytes, reported as one module with no other
			 // details.
			 t.memTotalKb(3906250);
		 },
		 {{"Old Xeon", U, "2", U, U, U, "0"}, {"Old Xeon", U, "2", U, U, U, "1"}},
		 {U, "2500MHz"},
		 {},
		 {{U, U, "4000MB (4000000000 Bytes)", U, U, U, U, U, "0"}},
		 U},
		{"board without package ids or model names; a card without published memory; a non-processor zone",
		 [](FixtureTree &t) {
			 // Stanzas without a physical id are gathered into one package, and each counts as a
			 // core.
			 t.cpuinfo({{{"processor", "0"}, {"BogoMIPS", "48.00"}},
				    {{"processor", "1"}, {"BogoMIPS", "48.00"}},
				    {{"processor", "2"}, {"BogoMIPS", "48.00"}}});
			 t.memTotalKb(1024);
			 t.drmCard(0, "0x1af4", "0x1050", "virtio_gpu", -1);
			 // With no package zone another zone serves, and the sign survives: -5000 gives -5C.
			 t.thermalZone(0, "soc-thermal", "-5000");
		 },
		 {{U, U, "3", U, U, U, "0"}},
		 {U},
		 {},
		 {{U, U, "1MB (1048576 Bytes)", U, U, U, U, U, "0"}},
		 "-5C"},
		{"an empty tree", [](FixtureTree &) {}, {}, {}, {}, {}, U},
	};
	for (const TreeCase &c : cases) {
		SCOPED_TRACE(c.what);
		// A new tree for each case, so that no file of an earlier case is read again.
		FixtureTree tree;
		c.make(tree);
		const ProcessorInventory processors(tree.root());
		EXPECT_EQ(allFields(processors.records()), c.processors);
		EXPECT_EQ(processors.count(), int(c.processors.size()));
		QStringList clocks;
		for (const ProcessorInfo &p : processors.records())
			clocks << p.currentClockSpeed(tree.root());
		EXPECT_EQ(clocks, c.clocks);
		EXPECT_EQ(allFields(DisplayAdapterInventory(tree.root()).records()), c.adapters);
		EXPECT_EQ(allFields(MemoryModuleInventory(tree.root()).records()), c.modules);
		EXPECT_EQ(processorTemperature(tree.root()), c.temperature);
	}
}

TEST(HardwareLinux, ThisMachineGivesSaneRecords)
{
	const QList<ProcessorInfo> processors = ProcessorInventory().records();
	ASSERT_FALSE(processors.isEmpty());
	// Counts hardware threads, so the cores summed over the packages can equal it but not exceed
	// it.
	long logical = sysconf(_SC_NPROCESSORS_CONF);
	int cores = 0;
	for (const ProcessorInfo &p : processors) {
		bool ok = false;
		int n = p.coreCount.toInt(&ok);
		ASSERT_TRUE(ok) << p.coreCount.toStdString();
		EXPECT_GE(n, 1);
		cores += n;
		EXPECT_FALSE(p.name.isEmpty());
		EXPECT_TRUE(QRegularExpression("^(\\d+MHz|Unknown)$").match(p.currentClockSpeed()).hasMatch());
	}
	EXPECT_LE(cores, logical);

	const QList<MemoryModuleInfo> modules = MemoryModuleInventory().records();
	ASSERT_FALSE(modules.isEmpty());
	qint64 installed = 0;
	for (const MemoryModuleInfo &m : modules)
		installed += byteCountTotal(m.capacity);
	const qint64 physical = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
	/* MemTotal is the physical memory less what the kernel keeps back; the modules hold at least that. */
	EXPECT_GE(installed, physical * 9 / 10);
	EXPECT_GE(installed, 64 << 20);

	// A machine without a readable adapter passes, since the loop then has nothing to check.
	for (const DisplayAdapterInfo &a : DisplayAdapterInventory().records())
		EXPECT_GT(byteCountTotal(a.adapterMemory), 0) << a.name.toStdString();

	QString temperature = processorTemperature();
	QRegularExpressionMatch m = QRegularExpression("^(-?\\d+)C$").match(temperature);
	// "Unknown" is a valid answer on a machine without thermal zones, so the pattern and the range
	// apply only to a real figure.
	if (temperature != U) {
		ASSERT_TRUE(m.hasMatch()) << temperature.toStdString();
		EXPECT_GT(m.captured(1).toInt(), -60);
		EXPECT_LT(m.captured(1).toInt(), 150);
	}
}
