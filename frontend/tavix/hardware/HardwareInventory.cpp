/*
 * Describes processors, display adapters and memory modules as text ready to show. The
 * constructors taking a root get the hardware from the Read functions, write it out as a listing
 * of "Key=value" lines and parse that with fromListing, so a listing handed in and one made here
 * go through the same parser. walkListing cuts the listing into records, a build function fills
 * one entry from each record through readKeys, and fields still empty at the end become "Unknown".
 * Current clock speed and temperature are read anew at each call instead of being stored.
 */
#include "HardwareInventory.hpp"

#include "hardware-linux.hpp"

#include <QMap>

#include <functional>
#include <limits>

static const QString unknownText = QStringLiteral("Unknown");

/* Leading white space, an optional sign and the digits after it; whatever follows is ignored. False when there are
 * no digits or the number does not fit 64 bits. */
static bool leadingInteger(const QString &text, qint64 &out)
{
	qsizetype i = 0;
	while (i < text.size() && text[i].isSpace())
		i++;
	bool negative = false;
	if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
		negative = text[i++] == u'-';
	// Remembers where the digits must begin, so that empty text or a lone sign can be told from a
	// number below.
	qsizetype first = i;
	quint64 value = 0;
	// The negative range reaches one further than the positive one, so -9223372036854775808 is
	// accepted while 9223372036854775808 is refused.
	const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
				       : quint64(std::numeric_limits<qint64>::max());
	for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; i++) {
		quint64 digit = text[i].unicode() - u'0';
		// Tests before multiplying, because the unsigned product would wrap silently. With the
		// positive limit and 922337203685477580 read so far, a next digit 7 passes and an 8 fails:
		// (limit - 8) / 10 is 922337203685477579.
		if (value > (limit - digit) / 10)
			return false;
		value = value * 10 + digit;
	}
	if (i == first)
		return false;
	// Negates while still unsigned, since the magnitude of the lowest value does not fit a qint64.
	// On the paths returning false `out` keeps what it held.
	out = negative ? qint64(0 - value) : qint64(value);
	return true;
}

static QString orUnknown(const QString &field)
{
	return field.isEmpty() ? unknownText : field;
}

/* "<n/1,000,000>MB (<n> Bytes)"; text that is not a number keeps its text before " Bytes". */
static QString byteSizeText(const QString &value)
{
	// Empty stays empty, so that the build function turns it into "Unknown" rather than showing a
	// bare " Bytes".
	if (value.isEmpty())
		return QString();
	qint64 n = 0;
	if (!leadingInteger(value, n))
		return value + QStringLiteral(" Bytes");
	// Divides by a decimal million and drops the remainder: "8589934592" gives "8589MB (8589934592
	// Bytes)", and anything under 1000000 shows as 0MB.
	return QStringLiteral("%1MB (%2 Bytes)").arg(n / 1000000).arg(n);
}

// Turns a numeric code into its name. Empty text, text without a leading number and codes the
// table does not hold give "Unknown", so a gap in a table needs no entry of its own.
static QString codeName(const QMap<qint64, const char *> &table, const QString &value)
{
	qint64 n = 0;
	if (!leadingInteger(value, n) || !table.contains(n))
		return unknownText;
	return QString::fromUtf8(table.value(n));
}

// Code 2 has no entry, so it reads as "Unknown" through codeName; the same holds for
// videoMemoryTypes.
static const QMap<qint64, const char *> videoArchitectures = {{1, "Other"},
							      {3, "CGA"},
							      {4, "EGA"},
							      {5, "VGA"},
							      {6, "SVGA"},
							      {7, "MDA"},
							      {8, "HGC"},
							      {9, "MCGA"},
							      {10, "8514A"},
							      {11, "XGA"},
							      {12, "Linear Frame Buffer"},
							      {160, "PC - 98"}};

static const QMap<qint64, const char *> videoMemoryTypes = {{1, "Other"},
							    {3, "VRAM"},
							    {4, "DRAM"},
							    {5, "SRAM"},
							    {6, "WRAM"},
							    {7, "EDO_RAM"},
							    {8, "Burst Synchronous DRAM"},
							    {9, "Pipelined Burst SRAM"},
							    {10, "CDRAM"},
							    {11, "3DRAM"},
							    {12, "SDRAM"},
							    {13, "SGRAM"}};

// Several codes may share a name, as 22 and 23 do, so the text cannot be turned back into its
// code.
static const QMap<qint64, const char *> memoryTypes = {{1, "Other"},
						       {2, "DRAM"},
						       {3, "Syncronous DRAM"},
						       {4, "Cache DRAM"},
						       {5, "EDO"},
						       {6, "EDRAM"},
						       {7, "VRAM"},
						       {8, "SRAM"},
						       {9, "RAM"},
						       {10, "ROM"},
						       {11, "Flash"},
						       {12, "EEPROM"},
						       {13, "FEPROM"},
						       {14, "EPROM"},
						       {15, "CDRAM"},
						       {16, "3DRAM"},
						       {17, "SDRAM"},
						       {18, "SGRAM"},
						       {19, "RDRAM"},
						       {20, "DDR1"},
						       {21, "DDR2"},
						       {22, "DDR2 - FBDIMM"},
						       {23, "DDR2 - FBDIMM"},
						       {24, "DDR3"},
						       {25, "FBD2"}};

static const QMap<qint64, const char *> formFactors = {
	{1, "Other"},  {2, "SIP"},   {3, "DIP"},   {4, "ZIP"},    {5, "SOJ"},   {6, "Proprietary"},
	{7, "SIMM"},   {8, "DIMM"},  {9, "TSOP"},  {10, "PGA"},   {11, "RIMM"}, {12, "SODIMM"},
	{13, "SRIMM"}, {14, "SMD"},  {15, "SSMP"}, {16, "QFD"},   {17, "TQFP"}, {18, "SOIC"},
	{19, "LCC"},   {20, "PLCC"}, {21, "BGA"},  {22, "FPBGA"}, {23, "LGA"}};

/* Hands each line's value to `set` under the first key the line begins with; values are never trimmed. */
static void readKeys(const QStringList &lines, const QStringList &keys,
		     const std::function<void(const QString &key, const QString &value)> &set)
{
	// The match is at the start of the line and includes the "=", so "ConfiguredClockSpeed=3200"
	// is not taken for "Speed=". A key that comes twice in a record calls `set` twice, and with
	// the setters used here the later value stays.
	for (const QString &line : lines)
		for (const QString &key : keys)
			if (line.startsWith(key))
				set(key, line.mid(key.size()));
}

/* Splits a listing into records: a record closes at each line holding `endKey`, at most as many as there are lines
 * holding `startKey`; empty lines between records are skipped and an unclosed tail is dropped. */
template <typename Record>
static void walkListing(const QStringList &lines, const QString &startKey, const QString &endKey, QList<Record> &out,
			int &starts, const std::function<Record(const QStringList &, int)> &build)
{
	// Start lines are counted over the whole listing beforehand and serve only as an upper bound;
	// they do not open a record. With two start lines and three end lines, two records come out
	// and the rest is ignored. `starts` keeps the count even when fewer records were closed.
	starts = 0;
	for (const QString &line : lines)
		if (line.contains(startKey))
			starts++;
	QStringList pending;
	int index = 0;
	for (qsizetype i = 0; i < lines.size() && index < starts; i++) {
		const QString &line = lines[i];
		if (line.contains(endKey)) {
			// The closing line joins its record before the build, because it can carry a value
			// itself, as "VideoProcessor=" does for display adapters.
			pending.append(line);
			out.append(build(pending, index));
			pending.clear();
			// Numbers the records from 0 in listing order; the build functions store this as the
			// entry's index.
			index++;
		} else if (!line.isEmpty() && line != QStringLiteral("\r")) {
			// Keeps lines of unknown keys too; readKeys passes over them later. A lone "\r" is
			// what an empty line leaves when a listing with "\r\n" endings is split at "\n".
			pending.append(line);
		}
	}
}

static ProcessorInfo buildProcessor(const QStringList &lines, int index)
{
	ProcessorInfo p;
	p.index = index;
	static const QStringList keys = {
		"Name=", "Manufacturer=", "NumberOfCores=", "DataWidth=", "L2CacheSize=", "L3CacheSize="};
	readKeys(lines, keys, [&p](const QString &key, const QString &value) {
		if (key == u"Name=") {
			p.name = value;
		} else if (key == u"Manufacturer=") {
			p.manufacturer = value;
		} else if (key == u"NumberOfCores=") {
			p.coreCount = value;
		} else if (key == u"DataWidth=") {
			qint64 n = 0;
			bool ok = leadingInteger(value, n) && n >= std::numeric_limits<int>::min() &&
				  n <= std::numeric_limits<int>::max();
			// The width decides the name: "64" gives x86_64 and "32" gives x86, while other
			// numbers, text and an empty value give "Unknown".
			p.architecture = ok && n == 64   ? QStringLiteral("x86_64")
					 : ok && n == 32 ? QStringLiteral("x86")
							 : unknownText;
		} else if (key == u"L2CacheSize=") {
			// The unit is added only to a value that is there; "KB" alone would no longer count as
			// empty and would escape the "Unknown" step below.
			p.l2Cache = value.isEmpty() ? QString() : value + QStringLiteral("KB");
		} else if (key == u"L3CacheSize=") {
			p.l3Cache = value.isEmpty() ? QString() : value + QStringLiteral("KB");
		}
	});
	// Runs after the lines are read, so a key that never came and a key with an empty value end
	// the same way.
	for (QString *field : {&p.name, &p.manufacturer, &p.coreCount, &p.architecture, &p.l2Cache, &p.l3Cache})
		*field = orUnknown(*field);
	return p;
}

static DisplayAdapterInfo buildDisplayAdapter(const QStringList &lines, int index)
{
	DisplayAdapterInfo a;
	a.index = index;
	static const QStringList keys = {"Name=",
					 "AdapterCompatibility=",
					 "Caption=",
					 "AdapterRAM=",
					 "CurrentRefreshRate=",
					 "DriverVersion=",
					 "VideoArchitecture=",
					 "VideoMemoryType=",
					 "VideoModeDescription=",
					 "VideoProcessor="};
	// Sizes, rates and codes are turned into text here; the other values are taken over as they
	// stand, spaces included.
	readKeys(lines, keys, [&a](const QString &key, const QString &value) {
		if (key == u"Name=")
			a.name = value;
		else if (key == u"AdapterCompatibility=")
			a.vendor = value;
		else if (key == u"Caption=")
			a.caption = value;
		else if (key == u"AdapterRAM=")
			a.adapterMemory = byteSizeText(value);
		else if (key == u"CurrentRefreshRate=")
			a.refreshRate = value.isEmpty() ? QString() : value + QStringLiteral("Hz");
		else if (key == u"DriverVersion=")
			a.driverVersion = value;
		else if (key == u"VideoArchitecture=")
			a.videoArchitecture = codeName(videoArchitectures, value);
		else if (key == u"VideoMemoryType=")
			a.videoMemoryType = codeName(videoMemoryTypes, value);
		else if (key == u"VideoModeDescription=")
			a.videoModeDescription = value;
		else if (key == u"VideoProcessor=")
			a.videoProcessor = value;
	});
	for (QString *field : {&a.name, &a.vendor, &a.caption, &a.adapterMemory, &a.refreshRate, &a.driverVersion,
			       &a.videoArchitecture, &a.videoMemoryType, &a.videoModeDescription, &a.videoProcessor})
		*field = orUnknown(*field);
	return a;
}

static MemoryModuleInfo buildMemoryModule(const QStringList &lines, int index)
{
	MemoryModuleInfo m;
	m.index = index;
	// Both speeds are held back until the record is read, so the choice between them does not
	// depend on the order of their lines.
	QString configured, speed;
	static const QStringList keys = {
		"DeviceLocator=", "Manufacturer=",         "Capacity=", "SerialNumber=", "FormFactor=", "PartNumber=",
		"MemoryType=",    "ConfiguredClockSpeed=", "Speed="};
	readKeys(lines, keys, [&](const QString &key, const QString &value) {
		if (key == u"DeviceLocator=")
			m.deviceLocator = value;
		else if (key == u"Manufacturer=")
			m.manufacturer = value;
		else if (key == u"Capacity=")
			m.capacity = byteSizeText(value);
		else if (key == u"SerialNumber=")
			m.serialNumber = value;
		else if (key == u"FormFactor=")
			m.formFactor = codeName(formFactors, value);
		else if (key == u"PartNumber=")
			m.partNumber = value;
		else if (key == u"MemoryType=")
			m.memoryType = codeName(memoryTypes, value);
		else if (key == u"ConfiguredClockSpeed=")
			configured = value;
		else if (key == u"Speed=")
			speed = value;
	});
	// The configured speed wins over the plain one. An empty configured speed with a speed of 3200
	// gives "3200MHz"; with both empty the field falls through to "Unknown".
	if (!configured.isEmpty())
		m.clockSpeed = configured + QStringLiteral("MHz");
	else if (!speed.isEmpty())
		m.clockSpeed = speed + QStringLiteral("MHz");
	for (QString *field : {&m.deviceLocator, &m.manufacturer, &m.capacity, &m.serialNumber, &m.formFactor,
			       &m.partNumber, &m.memoryType, &m.clockSpeed})
		*field = orUnknown(*field);
	return m;
}

/* A value as one listing line: line breaks inside a value would split its record. */
static QString listingValue(const std::string &text)
{
	QString v = QString::fromStdString(text);
	v.replace(u'\r', u' ').replace(u'\n', u' ');
	return v;
}

// Zero and negative numbers count as not known: a core count of 0 is written as "NumberOfCores="
// and ends up as "Unknown".
static QString numberOrEmpty(qint64 n)
{
	return n > 0 ? QString::number(n) : QString();
}

static std::string rootPath(const QString &root)
{
	return root.toStdString();
}

ProcessorInventory ProcessorInventory::fromListing(const QStringList &lines)
{
	// The tag avoids the constructor taking a root, which itself calls fromListing and would
	// recurse without end.
	ProcessorInventory inv{Unparsed()};
	// The record type is spelled out because it cannot be deduced from a plain function passed for
	// the std::function parameter.
	walkListing<ProcessorInfo>(lines, QStringLiteral("AssetTag="), QStringLiteral("VoltageCaps="), inv.list,
				   inv.starts, buildProcessor);
	return inv;
}

ProcessorInventory::ProcessorInventory(const QString &root)
{
	QStringList lines;
	for (const LinuxCpuPackage &cpu : ReadCpuPackages(rootPath(root))) {
		// "AssetTag=" must be there for the record to be counted and "VoltageCaps=" must come
		// last, since it closes the record; a value written after it would land in the next one.
		// Neither is read as a field.
		lines << QStringLiteral("AssetTag=") << QStringLiteral("DataWidth=") + numberOrEmpty(cpu.dataWidth)
		      << QStringLiteral("L2CacheSize=") + numberOrEmpty(qint64(cpu.l2CacheKb))
		      << QStringLiteral("L3CacheSize=") + numberOrEmpty(qint64(cpu.l3CacheKb))
		      << QStringLiteral("Manufacturer=") + listingValue(cpu.vendor)
		      << QStringLiteral("Name=") + listingValue(cpu.name)
		      << QStringLiteral("NumberOfCores=") + numberOrEmpty(cpu.cores) << QStringLiteral("VoltageCaps=")
		      << QString();
	}
	*this = fromListing(lines);
}

DisplayAdapterInventory DisplayAdapterInventory::fromListing(const QStringList &lines)
{
	DisplayAdapterInventory inv{Unparsed()};
	walkListing<DisplayAdapterInfo>(lines, QStringLiteral("CurrentBitsPerPixel="),
					QStringLiteral("VideoProcessor="), inv.list, inv.starts, buildDisplayAdapter);
	return inv;
}

DisplayAdapterInventory::DisplayAdapterInventory(const QString &root)
{
	QStringList lines;
	for (const LinuxDisplayAdapter &a : ReadDisplayAdapters(rootPath(root))) {
		// Adapters without a memory size are left out, so an entry's index counts only the listed
		// ones and can differ from the adapter's place in what ReadDisplayAdapters returned.
		if (!a.memoryBytes)
			continue;
		// Without a vendor name the id stands in, padded to four hex digits: vendor 0x12 and
		// device 0xab give "0x0012 device 0x00ab". This affects only the name and caption; the
		// vendor field is still written empty and shows "Unknown".
		QString vendor = a.vendorName.empty() ? QStringLiteral("0x%1").arg(a.vendorId, 4, 16, QLatin1Char('0'))
						      : QString::fromStdString(a.vendorName);
		QString name = QStringLiteral("%1 device 0x%2").arg(vendor).arg(a.deviceId, 4, 16, QLatin1Char('0'));
		// Keys written without a value, such as the refresh rate and the video mode, come out as
		// "Unknown".
		lines << QStringLiteral("CurrentBitsPerPixel=")
		      << QStringLiteral("AdapterCompatibility=") + listingValue(a.vendorName)
		      << QStringLiteral("AdapterRAM=") + QString::number(*a.memoryBytes)
		      << QStringLiteral("Caption=") + name << QStringLiteral("CurrentRefreshRate=")
		      << QStringLiteral("DriverVersion=") + listingValue(a.driverVersion)
		      << QStringLiteral("Name=") + name << QStringLiteral("VideoArchitecture=")
		      << QStringLiteral("VideoMemoryType=") << QStringLiteral("VideoModeDescription=")
		      << QStringLiteral("VideoProcessor=") + listingValue(a.driver) << QString();
	}
	*this = fromListing(lines);
}

MemoryModuleInventory MemoryModuleInventory::fromListing(const QStringList &lines)
{
	MemoryModuleInventory inv{Unparsed()};
	walkListing<MemoryModuleInfo>(lines, QStringLiteral("ConfiguredClockSpeed="), QStringLiteral("Version="),
				      inv.list, inv.starts, buildMemoryModule);
	return inv;
}

MemoryModuleInventory::MemoryModuleInventory(const QString &root)
{
	QStringList lines;
	for (const LinuxMemoryModule &m : ReadMemoryModules(rootPath(root))) {
		// The first line both counts the record and carries the configured speed. Form factor and
		// memory type go in as numbers and get their names from the tables when parsed; "Version="
		// closes the record and has to stay last.
		lines << QStringLiteral("ConfiguredClockSpeed=") + numberOrEmpty(m.configuredMhz)
		      << QStringLiteral("Capacity=") + numberOrEmpty(qint64(m.capacityBytes))
		      << QStringLiteral("DeviceLocator=") + listingValue(m.deviceLocator)
		      << QStringLiteral("FormFactor=") + numberOrEmpty(m.formFactor)
		      << QStringLiteral("Manufacturer=") + listingValue(m.manufacturer)
		      << QStringLiteral("MemoryType=") + numberOrEmpty(m.memoryType)
		      << QStringLiteral("PartNumber=") + listingValue(m.partNumber)
		      << QStringLiteral("SerialNumber=") + listingValue(m.serialNumber)
		      << QStringLiteral("Speed=") + numberOrEmpty(m.speedMhz) << QStringLiteral("Version=")
		      << QString();
	}
	*this = fromListing(lines);
}

QString ProcessorInfo::clockSpeedFromListing(const QStringList &lines, int index)
{
	static const QString key = QStringLiteral("CurrentClockSpeed=");
	// `index` is a line position here, one line per processor. An index outside the listing, or a
	// line with another key, gives "Unknown".
	if (index < 0 || index >= lines.size() || !lines[index].startsWith(key))
		return unknownText;
	QString speed = lines[index].mid(key.size()) + QStringLiteral("MHz");
	// Only the unit is left when the line had no value: "CurrentClockSpeed=3600" gives "3600MHz",
	// "CurrentClockSpeed=" gives "Unknown".
	return speed == u"MHz" ? unknownText : speed;
}

QString ProcessorInfo::currentClockSpeed(const QString &root) const
{
	// One line is written per package even when its speed is not known, which keeps line positions
	// in step with the index stored at parsing. This relies on ReadCpuPackages giving the packages
	// in the same order as then.
	QStringList lines;
	for (const LinuxCpuPackage &cpu : ReadCpuPackages(rootPath(root)))
		lines << QStringLiteral("CurrentClockSpeed=") + numberOrEmpty(cpu.currentMhz);
	return clockSpeedFromListing(lines, index);
}

QString processorTemperature(const QString &root)
{
	std::optional<int> milli = ReadCpuTemperatureMilliC(rootPath(root));
	// Whole degrees, with the fraction cut off rather than rounded: 48750 gives "48C".
	return milli ? QString::number(*milli / 1000) + QStringLiteral("C") : unknownText;
}
