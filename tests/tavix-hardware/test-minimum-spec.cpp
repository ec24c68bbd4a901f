/* The minimum-spec rule: totals below, at and above each limit, skipped figures, the order of the checks and the
 * notice. */

#include "hardware-fixture.hpp"

#include "tavix/hardware/MinimumSpec.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "util/message-boxes.hpp"

#include <QFile>
#include <QWidget>

#include <unistd.h>

#include <functional>

namespace {

/* Collects the information-level log lines while alive. */
class InfoLog {
public:
	// Takes over Qt's process-wide message handler and remembers the one before it, which the
	// destructor puts back. Objects of this class must therefore end in the reverse order of their
	// creation.
	InfoLog() { previous = qInstallMessageHandler(&InfoLog::handle); }
	~InfoLog() { qInstallMessageHandler(previous); }
	bool has(const QString &prefix) const
	{
		for (const QString &line : lines)
			if (line.startsWith(prefix))
				return true;
		return false;
	}
	// Static because the handler is a plain function without an object. The lines outlive the
	// InfoLog, so a test can read them after its scope and has to clear them before the next run.
	static inline QStringList lines;

private:
	// Messages of other levels are dropped while the handler is installed; they are not passed on
	// to the previous one.
	static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
	{
		if (type == QtInfoMsg)
			lines << text;
	}
	QtMessageHandler previous = nullptr;
};

// One processor stanza that speaks for a whole package: the "cpu cores" line gives the count, so a
// single thread is enough to describe `cores` cores.
std::vector<std::pair<const char *, QString>> thread(int processor, int package, int cores)
{
	return {{"processor", QString::number(processor)}, {"model name", "Test CPU"},
		{"physical id", QString::number(package)}, {"core id", "0"},
		{"cpu cores", QString::number(cores)},     {"cpu MHz", "2000.0"}};
}

} // namespace

TEST(MinimumSpec, ByteCountTotals)
{
	// Each number directly before "Bytes" is added, with or without white space between: 1 + 2 + 3
	// is 6. The MB figure is not counted, the word is case-sensitive, and a number too large for
	// 64 bits adds nothing, which leaves 7 in the last row.
	const std::pair<QString, qint64> cases[] = {
		{"8589MB (8589934592 Bytes)", 8589934592},
		{"Unknown", 0},
		{"", 0},
		{"abc Bytes", 0},
		{"1 Bytes, 2Bytes and 3 \t Bytes", 6},
		{"5 bytes", 0},
		{"99999999999999999999 Bytes 7 Bytes", 7},
	};
	for (const auto &[text, total] : cases)
		EXPECT_EQ(byteCountTotal(text), total) << text.toStdString();
}

TEST(MinimumSpec, RuleTable)
{
	struct Case {
		const char *what;
		std::function<void(FixtureTree &)> make;
		bool meets;
		// Whether exactly one "GPU Capacity" line must be logged; false also covers a check that
		// ran over no usable adapter.
		bool gpuChecked;
		// False demands that no "CPU Core" line was logged. True asserts nothing about the log,
		// since a tree without processors may leave none.
		bool cpuChecked;
	};
	// Two packages of 2 cores make 4, which passes only if the cores are added over the packages.
	auto cores4 = [](FixtureTree &t) { t.cpuinfo({thread(0, 0, 2), thread(1, 1, 2)}); };
	auto cores3 = [](FixtureTree &t) { t.cpuinfo({thread(0, 0, 3)}); };
	auto gpu4e9 = [](FixtureTree &t) { t.drmCard(0, "0x1002", "0x73bf", "amdgpu", 4000000000); };
	const Case cases[] = {
		{"memory exactly 4,000,000,000 bytes, two packages of 2 cores",
		 [&](FixtureTree &t) {
			 // 3906250 * 1024 is exactly 4,000,000,000, so the limit itself still passes.
			 t.memTotalKb(3906250);
			 cores4(t);
		 },
		 true, false, true},
		{"memory 1,024 bytes below the minimum stops before the other checks",
		 [&](FixtureTree &t) {
			 // One kB less gives 3,999,998,976 bytes. The card and the processors below would
			 // pass, so the refusal can only come from the memory.
			 t.memTotalKb(3906249);
			 gpu4e9(t);
			 cores4(t);
		 },
		 false, false, false},
		{"two modules of 2 GiB pass; display memory 3,999,999,999 fails before the processors",
		 [&](FixtureTree &t) {
			 // Two modules of 2048 MB are 4,294,967,296 bytes together; neither would be enough
			 // alone.
			 t.memoryDevice(0, 2048, 0, 9, 0x1A, 3200, 0, {"A1", "M", "S", "P"});
			 t.memoryDevice(1, 2048, 0, 9, 0x1A, 3200, 0, {"A2", "M", "S", "P"});
			 t.drmCard(0, "0x1002", "0x73bf", "amdgpu", 3999999999);
			 cores4(t);
		 },
		 false, true, false},
		{"display memory exactly at the minimum",
		 [&](FixtureTree &t) {
			 t.memTotalKb(16000000);
			 gpu4e9(t);
			 cores4(t);
		 },
		 true, true, true},
		{"display memory totals over adapters (1 GiB + 3 GiB); 3 cores fail",
		 [&](FixtureTree &t) {
			 t.memTotalKb(16000000);
			 // 1,073,741,824 + 3,221,225,472 is 4,294,967,296: each card is below the minimum and
			 // only the sum reaches it, so the failure is left to the 3 cores.
			 t.drmCard(0, "0x8086", "0x4680", "i915", 1073741824);
			 t.drmCard(1, "0x1002", "0x73bf", "amdgpu", 3221225472);
			 cores3(t);
		 },
		 false, true, true},
		{"no memory figure skips the memory check; the rest still runs",
		 [&](FixtureTree &t) {
			 // Neither a meminfo file nor a memory table is written, so there is no figure to
			 // compare.
			 gpu4e9(t);
			 cores4(t);
		 },
		 true, true, true},
		{"an adapter without a published size is left out, not counted as zero",
		 [&](FixtureTree &t) {
			 t.memTotalKb(16000000);
			 // Counted as 0 bytes this card would fail the display check; left out, it means that
			 // check is skipped.
			 t.drmCard(0, "0x1af4", "0x1050", "virtio_gpu", -1);
			 cores4(t);
		 },
		 true, false, true},
		{"no processors pass once memory and display passed", [&](FixtureTree &t) { t.memTotalKb(16000000); },
		 true, false, true},
		{"nothing readable at all passes", [](FixtureTree &) {}, true, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		FixtureTree tree;
		c.make(tree);
		InfoLog::lines.clear();
		bool meets;
		{
			// The inner scope puts the normal handler back before the expectations run.
			InfoLog log;
			meets = meetsMinimumSpec(tree.root());
		}
		EXPECT_EQ(meets, c.meets);
		EXPECT_EQ(InfoLog::lines.filter("GPU Capacity").size() == 1, c.gpuChecked)
			<< InfoLog::lines.join('\n').toStdString();
		/* The processor lines only appear when there are processors to log. */
		if (!c.cpuChecked)
			EXPECT_TRUE(InfoLog::lines.filter("CPU Core").isEmpty());
	}
}

TEST(MinimumSpec, ProcessorLinesAndTotals)
{
	FixtureTree tree;
	tree.memTotalKb(16000000);
	tree.cpuinfo({thread(0, 0, 2), thread(1, 1, 2)});
	tree.thermalZone(0, "x86_pkg_temp", "41000");
	InfoLog::lines.clear();
	{
		InfoLog log;
		EXPECT_TRUE(meetsMinimumSpec(tree.root()));
	}
	// The fields are name, temperature, clock, index and cores. contains() compares whole lines,
	// so the spacing counts too, as in "CPU Core =  4" with its two spaces.
	EXPECT_TRUE(InfoLog::lines.contains("Test CPU, 41C, 2000MHz, 0, 2")) << InfoLog::lines.join('\n').toStdString();
	EXPECT_TRUE(InfoLog::lines.contains("Test CPU, 41C, 2000MHz, 1, 2"));
	// 16000000 kB * 1024.
	EXPECT_TRUE(InfoLog::lines.contains("RAM Capacity = 16384000000"));
	EXPECT_TRUE(InfoLog::lines.contains("CPU Core =  4"));
}

/* The first "<prefix><number>" line among `lines`, or -1. */
static qint64 LoggedFigure(const QStringList &lines, const QString &prefix)
{
	for (const QString &line : lines)
		if (line.startsWith(prefix))
			return line.mid(prefix.size()).trimmed().toLongLong();
	// Tells a figure that was never logged from one logged as 0; the test below reads it as "this
	// check did not run".
	return -1;
}

TEST(MinimumSpec, ThisMachineRunsTheCheck)
{
	/* The figures of this machine are not known beforehand, but what the check read of them is logged: they must be
	 * figures of a real machine, and the answer must be what the minimums make of them. */
	InfoLog::lines.clear();
	bool meets;
	{
		InfoLog log;
		meets = meetsMinimumSpec();
	}
	const QStringList &lines = InfoLog::lines;
	const qint64 memory = LoggedFigure(lines, "RAM Capacity =");
	const qint64 display = LoggedFigure(lines, "GPU Capacity =");
	const qint64 cores = LoggedFigure(lines, "CPU Core =");
	SCOPED_TRACE(lines.join('\n').toStdString());

	/* The installed memory is never less than what the system can use. */
	QFile meminfo("/proc/meminfo");
	ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
	// Cuts out what stands between "MemTotal:" and the first "kB" after it, so "MemTotal: 16000000
	// kB" leaves 16000000 with blanks around it.
	const QString usable = QString::fromLatin1(meminfo.readAll()).section("MemTotal:", 1).section("kB", 0, 0);
	ASSERT_FALSE(usable.trimmed().isEmpty());
	EXPECT_GE(memory, usable.trimmed().toLongLong() * 1024) << "the installed memory was not read";

	// Repeats the rule from the logged figures in the order of the check: memory, then display
	// memory if it was logged (not -1), then cores.
	bool expected = memory >= minimumMemoryBytes;
	if (expected && display >= 0)
		expected = display >= minimumDisplayMemoryBytes;
	if (expected) {
		/* With memory (and display memory) enough, the processors are counted: at least one core, no more
		 * than the system's processors. */
		EXPECT_GE(cores, 1);
		EXPECT_LE(cores, sysconf(_SC_NPROCESSORS_CONF));
		expected = cores >= minimumProcessorCores;
	} else {
		EXPECT_EQ(cores, -1) << "the processors are not counted once a figure fell short";
	}
	EXPECT_EQ(meets, expected);
}

TEST(MinimumSpec, StartUpNoticeIsASelfClosingToastWithTheReasonOnly)
{
	std::vector<std::pair<BTMessageBox::Kind, BTMessageBoxInfo>> boxes;
	QWidget *parentSeen = nullptr;
	// The lambda holds references to local variables, so the presenter has to be reset before this
	// test returns. That happens ahead of the ASSERT further down, which may leave early.
	BTMessageBox::setPresenter([&](BTMessageBox::Kind kind, QWidget *parent, const BTMessageBoxInfo &info) {
		boxes.emplace_back(kind, info);
		parentSeen = parent;
		return true;
	});
	QWidget frame;
	/* The start-up check is quiet on a machine that meets the minimum and shows the notice on one below it. */
	FixtureTree enough, small;
	enough.memTotalKb(16000000);
	// 2000000 kB is 2,048,000,000 bytes, about half the minimum.
	small.memTotalKb(2000000);
	checkMinimumSpec(&frame, enough.root());
	// Checked between the two calls, so the single box counted later must come from the small
	// tree.
	EXPECT_TRUE(boxes.empty());
	checkMinimumSpec(&frame, small.root());
	BTMessageBox::setPresenter(nullptr);

	ASSERT_EQ(boxes.size(), 1u);
	const auto &[kind, info] = boxes[0];
	EXPECT_EQ(kind, BTMessageBox::Toast);
	EXPECT_EQ(parentSeen, &frame);
	EXPECT_EQ(info.reason, QTStr("사용 중인 시스템의 성능이 지원하는 최소사양보다 낮습니다. 프로그램 사용 시 "
				     "안정성 이슈가 발생할 수 있습니다."));
	// The comparison above would also hold if both texts were empty; this rules it out.
	EXPECT_FALSE(info.reason.isEmpty());
	for (const QString &empty : {info.title, info.subTitle, info.desc, info.okText, info.yesText, info.noText})
		EXPECT_TRUE(empty.isEmpty());
	EXPECT_EQ(info.duration, 2000);
}
