/* The listing parsers: field rules, code tables, byte sizes and how a listing splits into records. */

#include "hardware-fixture.hpp"

namespace {

// Puts the start and end keys of a processor record around `body`, so that the lines form exactly
// one closed record.
QStringList processorLines(const QStringList &body)
{
	return QStringList{QStringLiteral("AssetTag=")} + body + QStringList{QStringLiteral("VoltageCaps=")};
}

} // namespace

// Text fields keep their value as it stands, trailing space and carriage return included, while
// the data width is read as a number and tolerates white space around it.
TEST(HardwareListing, ProcessorFieldRules)
{
	struct Case {
		QStringList lines;
		QStringList expected; /* name, manufacturer, cores, architecture, L2, L3, index */
	};
	// 4294967360 is 2^32 + 64: cut to 32 bits it would read as 64 and pass for x86_64, so Unknown
	// shows that the value is not wrapped. In the last row the later of two equal keys wins, and
	// the indented key is not recognised.
	const Case cases[] = {
		{{"Name=Ryzen 7 \r", "Manufacturer=AuthenticAMD", "NumberOfCores=8 ", "DataWidth=64",
		  "L2CacheSize=1024", "L3CacheSize=32768"},
		 {"Ryzen 7 \r", "AuthenticAMD", "8 ", "x86_64", "1024KB", "32768KB", "0"}},
		{{"DataWidth=32", "L2CacheSize=", "L3CacheSize="},
		 {"Unknown", "Unknown", "Unknown", "x86", "Unknown", "Unknown", "0"}},
		{{"DataWidth=16"}, {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "0"}},
		{{"DataWidth="}, {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "0"}},
		{{"DataWidth= 64\r"}, {"Unknown", "Unknown", "Unknown", "x86_64", "Unknown", "Unknown", "0"}},
		{{"DataWidth=4294967360"}, {"Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "0"}},
		{{"Name=First", "Name=Second", " Name=indented"},
		 {"Second", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "0"}},
	};
	for (const Case &c : cases) {
		ProcessorInventory inv = ProcessorInventory::fromListing(processorLines(c.lines));
		// Stops the test here when no record came out, because records()[0] below needs one.
		ASSERT_EQ(inv.count(), 1) << c.lines.join('|').toStdString();
		ASSERT_EQ(inv.records().size(), 1);
		EXPECT_EQ(fields(inv.records()[0]), c.expected) << c.lines.join('|').toStdString();
	}
}

TEST(HardwareListing, DisplayAdapterFieldRules)
{
	// `lines` holds only what goes between the start and end lines, which the loop adds.
	struct Case {
		QStringList lines;
		QString memory, refresh, architecture, memoryType;
	};
	// The MB figure is the byte count divided by 1,000,000 and cut off: 4293918720 gives 4293MB.
	// Text that is no number, or one too large for 64 bits, is kept and only gets " Bytes" behind
	// it. A carriage return after a valid number disappears, since the text is built from the
	// number.
	const Case cases[] = {
		{{"AdapterRAM=4293918720", "CurrentRefreshRate=60", "VideoArchitecture=5", "VideoMemoryType=2"},
		 "4293MB (4293918720 Bytes)",
		 "60Hz",
		 "VGA",
		 "Unknown"},
		{{"AdapterRAM=abc", "CurrentRefreshRate=", "VideoArchitecture=160", "VideoMemoryType=13"},
		 "abc Bytes",
		 "Unknown",
		 "PC - 98",
		 "SGRAM"},
		{{"AdapterRAM=", "VideoArchitecture=2", "VideoMemoryType=x"},
		 "Unknown",
		 "Unknown",
		 "Unknown",
		 "Unknown"},
		{{"AdapterRAM=99999999999999999999"}, "99999999999999999999 Bytes", "Unknown", "Unknown", "Unknown"},
		{{"AdapterRAM=8589934592\r"}, "8589MB (8589934592 Bytes)", "Unknown", "Unknown", "Unknown"},
	};
	for (const Case &c : cases) {
		// The closing line carries data as well: "GPU" must arrive in videoProcessor, so the line
		// that ends the record still has to be parsed as part of it.
		QStringList lines = QStringList{"CurrentBitsPerPixel=32"} + c.lines + QStringList{"VideoProcessor=GPU"};
		DisplayAdapterInventory inv = DisplayAdapterInventory::fromListing(lines);
		ASSERT_EQ(inv.records().size(), 1);
		const DisplayAdapterInfo a = inv.records()[0];
		EXPECT_EQ(a.adapterMemory, c.memory) << c.lines.join('|').toStdString();
		EXPECT_EQ(a.refreshRate, c.refresh);
		EXPECT_EQ(a.videoArchitecture, c.architecture);
		EXPECT_EQ(a.videoMemoryType, c.memoryType);
		EXPECT_EQ(a.videoProcessor, "GPU");
		// No case has a Name line, so the default must show.
		EXPECT_EQ(a.name, "Unknown");
	}
}

TEST(HardwareListing, MemoryModuleFieldRules)
{
	struct Case {
		QStringList lines; /* after the record start "ConfiguredClockSpeed=<first>" */
		// Value of the line that opens the record; when it is empty, the clock falls back to the
		// Speed line.
		QString configured;
		QString clock, memoryType, formFactor, capacity;
	};
	// Configured 2933 beats Speed 3200, and with neither the clock is Unknown. Types 22 and 23
	// share one name, so the step to DDR3 comes at 24. A capacity of "-" is kept as text, as with
	// adapter memory.
	const Case cases[] = {
		{{"Speed=3200"}, "", "3200MHz", "Unknown", "Unknown", "Unknown"},
		{{"Speed=3200"}, "2933", "2933MHz", "Unknown", "Unknown", "Unknown"},
		{{"Speed="}, "", "Unknown", "Unknown", "Unknown", "Unknown"},
		{{"MemoryType=22", "FormFactor=8"}, "", "Unknown", "DDR2 - FBDIMM", "DIMM", "Unknown"},
		{{"MemoryType=23", "FormFactor=12"}, "", "Unknown", "DDR2 - FBDIMM", "SODIMM", "Unknown"},
		{{"MemoryType=0", "FormFactor=0", "Capacity=8589934592"},
		 "",
		 "Unknown",
		 "Unknown",
		 "Unknown",
		 "8589MB (8589934592 Bytes)"},
		{{"MemoryType=24", "FormFactor=23", "Capacity=-"}, "", "Unknown", "DDR3", "LGA", "- Bytes"},
	};
	for (const Case &c : cases) {
		// The start key is a field too, so each case sets it through `configured` instead of
		// listing it in `lines`.
		QStringList lines =
			QStringList{"ConfiguredClockSpeed=" + c.configured} + c.lines + QStringList{"Version="};
		MemoryModuleInventory inv = MemoryModuleInventory::fromListing(lines);
		ASSERT_EQ(inv.records().size(), 1);
		const MemoryModuleInfo m = inv.records()[0];
		EXPECT_EQ(m.clockSpeed, c.clock) << lines.join('|').toStdString();
		EXPECT_EQ(m.memoryType, c.memoryType);
		EXPECT_EQ(m.formFactor, c.formFactor);
		EXPECT_EQ(m.capacity, c.capacity);
	}
}

// The count follows the start keys while the records follow the closed pairs, so the two can
// differ.
TEST(HardwareListing, SplitsRecordsByStartAndEndKeys)
{
	struct Case {
		const char *what;
		QStringList lines;
		int count;
		QStringList names;
	};
	// In the unclosed case two starts and one end give a count of 2 but only record A. In the case
	// with one start and three ends, reading stops after A, and B and C are lost although they are
	// closed. The end key is searched for within the line, so "xxVoltageCaps=1" closes a record
	// too.
	const Case cases[] = {
		{"blank and carriage-return lines between records are skipped",
		 {"", "\r", "AssetTag=\r", "Name=A\r", "VoltageCaps=\r", "\r", "", "AssetTag=\r", "\r", "Name=B\r",
		  "VoltageCaps=\r", "\r"},
		 2,
		 {"A\r", "B\r"}},
		{"more ends than starts stop after the starts; the rest is dropped",
		 {"AssetTag=", "Name=A", "VoltageCaps=", "Name=B", "VoltageCaps=", "Name=C", "VoltageCaps="},
		 1,
		 {"A"}},
		{"fewer ends than starts give the closed records and count every start",
		 {"AssetTag=", "Name=A", "VoltageCaps=", "AssetTag=", "Name=B"},
		 2,
		 {"A"}},
		{"a line holding the end key anywhere closes the record",
		 {"AssetTag=", "Name=A", "xxVoltageCaps=1", "AssetTag=", "Name=B", "VoltageCaps="},
		 2,
		 {"A", "B"}},
		{"no start key gives nothing", {"Name=A", "VoltageCaps="}, 0, {}},
		{"an empty listing gives nothing", {}, 0, {}},
	};
	for (const Case &c : cases) {
		ProcessorInventory inv = ProcessorInventory::fromListing(c.lines);
		EXPECT_EQ(inv.count(), c.count) << c.what;
		QStringList names;
		// Runs over the records, not up to count(), which may be larger when a record was never
		// closed.
		for (int i = 0; i < inv.records().size(); i++) {
			names << inv.records()[i].name;
			// Indexes run from 0 without gaps, in the order of the listing.
			EXPECT_EQ(inv.records()[i].index, i) << c.what;
		}
		EXPECT_EQ(names, c.names) << c.what;
	}
}

// The index picks the nth clock line of a listing that covers all processors. An index past the
// last line, an empty value and a missing key all give Unknown.
TEST(HardwareListing, ClockSpeedTakesTheProcessorsLine)
{
	struct Case {
		QStringList lines;
		int index;
		QString expected;
	};
	const QStringList two = {"CurrentClockSpeed=3400", "CurrentClockSpeed=2100"};
	const Case cases[] = {
		{two, 0, "3400MHz"},         {two, 1, "2100MHz"},
		{two, 2, "Unknown"},         {{"CurrentClockSpeed="}, 0, "Unknown"},
		{{"Other=1"}, 0, "Unknown"}, {{}, 0, "Unknown"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ProcessorInfo::clockSpeedFromListing(c.lines, c.index), c.expected)
			<< c.lines.join('|').toStdString() << " @" << c.index;
}
