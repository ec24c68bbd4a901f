/*
 * Checks the platform layer for Linux through its public functions, mostly by steering what those
 * functions read. Environment variables, the working folder and a fixture tree under a temporary
 * root stand in for the real machine, and each override is undone when its guard object leaves
 * scope. The module block list and its counters are shared by the tests of this process, so a test
 * that reads the counters of that table clears them first. Checks that need a second process or a
 * lasting priority change run in a forked child, whose exit code carries the result.
 */
#include "app-test-util.hpp"

#include "platform.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

/* Forks the death-test child at the EXPECT_EXIT itself, so it shares this test's state (locks, folders). */
class ForkedDeathTests {
public:
	// The old style is read before it is replaced. With "fast" the child carries on from the fork,
	// whereas the "threadsafe" style would start the test binary again and run the test from its
	// beginning.
	ForkedDeathTests() : saved(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "fast"); }
	~ForkedDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }

private:
	std::string saved;
};

class EnvOverride {
public:
	// A null value removes the variable, while an empty but non-null one sets it to an empty
	// string. The old state is taken in the initializer list, before the body changes anything.
	EnvOverride(const char *name, const QByteArray &value)
	    : name(name), saved(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
	{
		if (value.isNull())
			qunsetenv(name);
		else
			qputenv(name, value);
	}
	// The flag is needed because qgetenv alone gives an empty result both for a variable that was
	// unset and for one that was set to nothing.
	~EnvOverride()
	{
		if (had)
			qputenv(name, saved);
		else
			qunsetenv(name);
	}

private:
	// Kept as a pointer and used again in the destructor, so the name must outlive the object.
	// String literals satisfy this.
	const char *name;
	QByteArray saved;
	bool had;
};

} // namespace

TEST(DllBlockList, MatchRuleTable)
{
	size_t count;
	BlockedModule *table = GetBlockedModules(count);
	// The size and the two end rows pin the table, so adding or removing a row means changing
	// these numbers too.
	ASSERT_EQ(count, 33u);
	EXPECT_STREQ(table[0].name, L"\\dbroverlayiconbackuped.dll");
	EXPECT_STREQ(table[32].name, L"\\lsvcam.dll");

	// Names match the end of the path without regard to case, and the leading backslash is part of
	// the name. That is why "myfraps64.dll" and a bare "fraps64.dll" pass. Rows with a time limit
	// block up to a last build: 1666993097 is refused, 1666993098 is let through.
	struct Case {
		const wchar_t *path;
		uint32_t timestamp;
		bool blocked;
	} cases[] = {
		{L"\\Device\\HarddiskVolume2\\Tools\\fraps64.dll", 0, true},
		{L"C:\\Tools\\FRAPS64.DLL", 0, true},
		{L"C:\\Tools\\myfraps64.dll", 0, false},
		{L"fraps64.dll", 0, false},
		{L"C:\\cam\\vseefacecamera64bit.dll", 1666993097, true},
		{L"C:\\cam\\vseefacecamera64bit.dll", 1666993098, false},
		{L"C:\\cam\\vseefacecamera64bit.dll", 1700000000, false},
		{L"C:\\x\\vozo3dvirtualcam\\lib64.dll", 0, true},
		{L"C:\\x\\other\\lib64.dll", 0, false},
		{L"C:\\x\\VOZO3DVirtualCam\\Lib64_New2.dll", 1678695955, true},
		{L"C:\\x\\vozo3dvirtualcam\\lib64_new2.dll", 1678695956, false},
		{L"C:\\x\\streamdeckplugin.dll", 1706745599, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ShouldBlockModule(table, count, c.path, c.timestamp), c.blocked)
			<< QString::fromWCharArray(c.path).toStdString() << " " << c.timestamp;
}

TEST(DllBlockList, OtherMethodsAndCounts)
{
	// Hand-made rows cover the methods one by one. The two "only.dll" rows form one allow list, so
	// a build must be compared with both before it is refused.
	BlockedModule rows[] = {
		{L"\\equal.dll", 0, 100, BlockTimestampEqual, 0}, {L"\\newer.dll", 0, 100, BlockTimestampNewer, 0},
		{L"\\only.dll", 0, 100, AllowOnlyTimestamp, 0},   {L"\\only.dll", 0, 200, AllowOnlyTimestamp, 0},
		{L"\\always.dll", 0, 0, BlockAlways, 0},
	};
	const size_t n = sizeof(rows) / sizeof(rows[0]);

	EXPECT_TRUE(ShouldBlockModule(rows, n, L"a\\equal.dll", 100));
	EXPECT_FALSE(ShouldBlockModule(rows, n, L"a\\equal.dll", 101));
	EXPECT_TRUE(ShouldBlockModule(rows, n, L"a\\newer.dll", 101));
	EXPECT_FALSE(ShouldBlockModule(rows, n, L"a\\newer.dll", 100));
	EXPECT_FALSE(ShouldBlockModule(rows, n, L"a\\only.dll", 100));
	EXPECT_FALSE(ShouldBlockModule(rows, n, L"a\\only.dll", 200)) << "any listed build is allowed";
	// 300 equals neither 100 nor 200, so no row allows it and the module is blocked.
	EXPECT_TRUE(ShouldBlockModule(rows, n, L"a\\only.dll", 300));
	EXPECT_TRUE(ShouldBlockModule(rows, n, L"a\\always.dll", 0));
	EXPECT_TRUE(ShouldBlockModule(rows, n, L"b\\always.dll", 0));

	// A counter moves when a module is blocked, not when a row is merely compared: "equal.dll" was
	// tried with 100 and 101 but counts one.
	EXPECT_EQ(rows[0].blockedCount, 1u);
	EXPECT_EQ(rows[1].blockedCount, 1u);
	EXPECT_EQ(rows[2].blockedCount, 1u) << "the first allow-only row counts the refusal";
	EXPECT_EQ(rows[3].blockedCount, 0u);
	EXPECT_EQ(rows[4].blockedCount, 2u);
}

TEST(DllBlockList, ExitReport)
{
	size_t count;
	BlockedModule *table = GetBlockedModules(count);
	// Blocks made by earlier tests are still counted in the shared table and would change the
	// totals expected below.
	for (size_t i = 0; i < count; i++)
		table[i].blockedCount = 0;
	LogCapture capture;
	// Two hits on one module and one on another cover both the "times" and the "time" wording.
	ShouldBlockModule(table, count, L"c:\\fraps64.dll", 0);
	ShouldBlockModule(table, count, L"c:\\fraps64.dll", 0);
	ShouldBlockModule(table, count, L"c:\\lsvcam.dll", 0);
	LogBlockedModules();
	EXPECT_TRUE(capture.Contains("Blocked loading of '\\fraps64.dll' 2 times."));
	EXPECT_TRUE(capture.Contains("Blocked loading of '\\lsvcam.dll' 1 time."));
	for (size_t i = 0; i < count; i++)
		table[i].blockedCount = 0;
}

TEST(SingleInstance, NamesAndLockFolder)
{
	EXPECT_EQ(InstanceMutexName(false, "/ignored"), "TaVixVozoCore");
	// Slashes and the space become underscores, so the folder path turns into one valid file name.
	EXPECT_EQ(InstanceMutexName(true, "/home/u/stu dio/config"), "TaVixVozoPortable_home_u_stu_dio_config");
	EXPECT_NE(InstanceMutexName(true, "/a/config"), InstanceMutexName(true, "/b/config"));

	// The path has 408 characters, well over the limit of 200. The path compared below shares its
	// first 402 characters, so cutting the name short would not be enough to keep the two apart.
	std::string deep = "/" + std::string(400, 'd') + "/config";
	std::string deepName = InstanceMutexName(true, deep);
	EXPECT_LE(deepName.size(), 200u);
	EXPECT_NE(deepName, InstanceMutexName(true, "/" + std::string(400, 'd') + "/other"));

	// With the variable unset, the folder falls back to one under /tmp that carries the user id.
	EnvOverride runtime("XDG_RUNTIME_DIR", QByteArray());
	std::string folder = InstanceLockFolder();
	EXPECT_EQ(folder, "/tmp/tavixlive-" + std::to_string(getuid()));
	struct stat st;
	// lstat does not follow links, so a symbolic link in this place would show its own mode and
	// not that of its target.
	ASSERT_EQ(lstat(folder.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, SecondProcessIsRefused)
{
	QTemporaryDir runtime;
	// A private runtime folder keeps this lock apart from that of a program already running for
	// the same user.
	EnvOverride env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
	ForkedDeathTests fork;

	// Starts as true so that the later false proves the call wrote it.
	bool running = true;
	InstanceMutexHandle first = OpenInstanceMutex(running, false);
	ASSERT_TRUE(first.valid());
	EXPECT_FALSE(running);
	EXPECT_TRUE(QFile::exists(runtime.path() + "/TaVixVozoCore.lock"));

	// The answer travels as exit code 3 or 0. _exit skips destructors and exit handlers, so the
	// forked copy does not clean up objects such as the temporary folder that the parent still
	// uses.
	auto secondStart = [] {
		bool already = false;
		InstanceMutexHandle second = OpenInstanceMutex(already, false);
		_exit(already ? 3 : 0);
	};
	EXPECT_EXIT(secondStart(), testing::ExitedWithCode(3), "");

	// Once the parent gives up its handle, the same start succeeds, which shows the refusal came
	// from the held lock and not from the leftover file.
	first.reset();
	EXPECT_EXIT(secondStart(), testing::ExitedWithCode(0), "");
}

TEST(SingleInstance, PortableCopiesHaveTheirOwnGuard)
{
	QTemporaryDir runtime, installs;
	EnvOverride env("XDG_RUNTIME_DIR", runtime.path().toUtf8());
	QString copyA = installs.path() + "/a/bin/64bit", copyB = installs.path() + "/b/bin/64bit";
	QDir().mkpath(copyA);
	QDir().mkpath(copyB);

	// Each flag starts with the opposite of the expected result. The handles are declared outside
	// the scopes below so that the earlier locks are still held when the first folder is used
	// again.
	bool runningA = true, runningB = true, runningA2 = false;
	InstanceMutexHandle a, b, a2;
	{
		WorkingDirectory cwd(copyA);
		a = OpenInstanceMutex(runningA, true);
	}
	{
		WorkingDirectory cwd(copyB);
		b = OpenInstanceMutex(runningB, true);
	}
	{
		WorkingDirectory cwd(copyA);
		a2 = OpenInstanceMutex(runningA2, true);
	}
	EXPECT_FALSE(runningA);
	EXPECT_FALSE(runningB);
	EXPECT_TRUE(runningA2) << "a second start of the same portable copy is refused";
}

TEST(ProcessPriority, ClassNamesMapToNiceValues)
{
	const std::pair<const char *, int> known[] = {
		{"High", -10}, {"AboveNormal", -5}, {"Normal", 0}, {"BelowNormal", 5}, {"Idle", 19},
	};
	for (const auto &[name, value] : known) {
		// 1000 lies outside the range of nice values, so it reveals a call that reports success
		// without writing a result.
		int nice = 1000;
		EXPECT_TRUE(ProcessPriorityNiceValue(name, nice)) << name;
		EXPECT_EQ(nice, value) << name;
	}
	// Names are case-sensitive, and a failed lookup, a null name included, leaves the output as it
	// was.
	int nice = 1000;
	for (const char *name : {"abovenormal", "", "Realtime"})
		EXPECT_FALSE(ProcessPriorityNiceValue(name, nice)) << name;
	EXPECT_FALSE(ProcessPriorityNiceValue(nullptr, nice));
	EXPECT_EQ(nice, 1000);
	EXPECT_FALSE(ApplyProcessPriority("abovenormal"));

	// The change is made in a child because an ordinary process may raise its nice value but
	// usually cannot lower it again. The rest of the test run keeps its priority.
	ForkedDeathTests fork;
	EXPECT_EXIT(
		{
			bool set = ApplyProcessPriority("BelowNormal");
			errno = 0;
			int now = getpriority(PRIO_PROCESS, 0);
			_exit(set && now == 5 ? 0 : 1);
		},
		testing::ExitedWithCode(0), "");
}

TEST(SystemInfo, ReadsAFixtureTree)
{
	QTemporaryDir root;
	QString r = root.path();
	// The speed is taken from the first entry and rounded, so 2999.6 gives 3000 and the 800.0 of
	// the second is ignored. The last two entries have no model name but still count as logical
	// cores.
	WriteTextFile(r + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\ncpu MHz\t\t: 2999.6\n\n"
					   "processor\t: 1\nmodel name\t: Test CPU @ 3.00GHz\ncpu MHz\t\t: 800.0\n\n"
					   "processor\t: 2\n\nprocessor\t: 3\n");
	for (int cpu = 0; cpu < 4; cpu++) {
		QString topo = QString("%1/sys/devices/system/cpu/cpu%2/topology/").arg(r).arg(cpu);
		WriteTextFile(topo + "physical_package_id", "0\n");
		// Gives core ids 0, 0, 1, 1 in one package: four logical processors on two physical cores.
		WriteTextFile(topo + "core_id", QByteArray::number(cpu / 2) + "\n");
	}
	// Free memory is expected from MemAvailable, not from the much smaller MemFree. Both totals
	// are converted from kB to bytes by 1024.
	WriteTextFile(r + "/proc/meminfo",
		      "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n");
	WriteTextFile(r + "/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
	WriteTextFile(r + "/etc/os-release",
		      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
	// Three PCI devices test the filter: one display adapter to keep, one of the same class that
	// is dropped for its ids, and one of another class.
	QString gpu = r + "/sys/bus/pci/devices/0000:01:00.0";
	WriteTextFile(gpu + "/class", "0x030000\n");
	WriteTextFile(gpu + "/vendor", "0x1002\n");
	WriteTextFile(gpu + "/device", "0x73bf\n");
	WriteTextFile(gpu + "/mem_info_vram_total", "17163091968\n");
	QString basic = r + "/sys/bus/pci/devices/0000:02:00.0";
	WriteTextFile(basic + "/class", "0x030000\n");
	WriteTextFile(basic + "/vendor", "0x1414\n");
	WriteTextFile(basic + "/device", "0x008c\n");
	QString nic = r + "/sys/bus/pci/devices/0000:03:00.0";
	WriteTextFile(nic + "/class", "0x020000\n");
	WriteTextFile(nic + "/vendor", "0x8086\n");
	WriteTextFile(nic + "/device", "0x1533\n");

	SystemInfo info;
	FillSystemInfo(info, r.toStdString());
	EXPECT_EQ(info.cpuName.value_or(""), "Test CPU @ 3.00GHz");
	EXPECT_EQ(info.cpuSpeedMhz.value_or(0), 3000u);
	EXPECT_EQ(info.logicalCores, 4);
	EXPECT_EQ(info.physicalCores, 2);
	EXPECT_EQ(info.memoryTotal, 16000000ull * 1024);
	EXPECT_EQ(info.memoryFree, 8000000ull * 1024);
	EXPECT_EQ(info.systemName, "Linux");
	EXPECT_EQ(info.systemVersion, "6.1");
	EXPECT_EQ(info.systemRelease, "Debian GNU/Linux 12 (bookworm)");
	EXPECT_EQ(info.systemBits, 64u);
	EXPECT_FALSE(info.systemArmEmulation);
	ASSERT_TRUE(info.gpu.has_value());
	ASSERT_EQ(info.gpu->size(), 1u) << "the basic render adapter and other devices are left out";
	EXPECT_EQ(info.gpu->at(0).vendorId, 0x1002u);
	EXPECT_EQ(info.gpu->at(0).deviceId, 0x73bfu);
	EXPECT_EQ(info.gpu->at(0).dedicatedVideoMemory, 17163091968ull);

	/* An empty machine still gives a complete record with an empty, present adapter list. */
	QTemporaryDir empty;
	// The filled record is passed in again on purpose: values from the first tree must be cleared,
	// not left standing.
	FillSystemInfo(info, empty.path().toStdString());
	EXPECT_TRUE(info.gpu.has_value() && info.gpu->empty());
	EXPECT_FALSE(info.cpuName.has_value());
	EXPECT_EQ(info.systemRelease, "unavailable");

	/* The live system never fails either. */
	FillSystemInfo(info);
	EXPECT_GT(info.logicalCores, 0);
	EXPECT_GT(info.memoryTotal, 0u);
}

TEST(PlatformPaths, DataFilesAndVideosFolder)
{
	QTemporaryDir tmp;
	WriteTextFile(tmp.path() + "/data/locale.ini", "");
	std::string out;
	EXPECT_TRUE(TryDataFilePath("locale.ini", (tmp.path() + "/data/").toUtf8().constData(), out));
	EXPECT_EQ(out, (tmp.path() + "/data/locale.ini").toStdString());
	// Even on failure the output receives the path that was tried. Folder and name are simply
	// joined, so the folder has to end with a slash.
	EXPECT_FALSE(TryDataFilePath("missing.ini", "nowhere/", out));
	EXPECT_EQ(out, "nowhere/missing.ini");

	QTemporaryDir home;
	// These overrides keep the real user's folders out of the result. The steps below then add one
	// source at a time, each ranking above the one before.
	EnvOverride homeEnv("HOME", home.path().toUtf8());
	EnvOverride configEnv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
	EnvOverride videosEnv("XDG_VIDEOS_DIR", QByteArray());
	EXPECT_EQ(DefaultVideoFolder(), home.path().toStdString()) << "no Videos folder: the home folder";

	QDir().mkpath(home.path() + "/Videos");
	EXPECT_EQ(DefaultVideoFolder(), (home.path() + "/Videos").toStdString());

	// "Videos" still exists here, so this shows that the user-dirs file outranks it and that $HOME
	// inside the file is expanded.
	QDir().mkpath(home.path() + "/Filme");
	WriteTextFile(home.path() + "/.config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
	EXPECT_EQ(DefaultVideoFolder(), (home.path() + "/Filme").toStdString());

	// A second guard on the same variable works because guards unwind in reverse: this one returns
	// it to unset, then the earlier one restores the original value.
	EnvOverride videos("XDG_VIDEOS_DIR", tmp.path().toUtf8());
	EXPECT_EQ(DefaultVideoFolder(), tmp.path().toStdString());
}

TEST(PlatformFeatures, UnsupportedOnLinux)
{
	EXPECT_EQ(GetWindowsVersionCode(), 0);
	EXPECT_FALSE(IsCaptureExclusionSupported());
	EXPECT_FALSE(IsAudioDuckingSupported());
	EXPECT_FALSE(SetAudioDuckingOptOut(true));
	// Returns nothing to check; the call only has to be harmless here.
	SetTaskbarOverlayState(1);
}
