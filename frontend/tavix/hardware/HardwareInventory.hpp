#pragma once

/* The machine's processors, display adapters and memory modules as records of one key and value per line listings
 * (the management interface's shapes: "Name=...", byte sizes as "8589MB (8589934592 Bytes)", code tables, "Unknown"
 * for what is missing). On this system the listings are made from /proc and /sys below a root folder ("/" for the
 * live system); the listing parsers are public so that other sources can feed them. Everything runs synchronously
 * on the caller's thread and nothing is cached. */

#include <QList>
#include <QString>
#include <QStringList>

struct ProcessorInfo {
	QString name;
	QString manufacturer;
	QString coreCount;
	QString architecture;
	QString l2Cache;
	QString l3Cache;
	int index = 0;

	/* This processor's current clock speed as "<n>MHz", read afresh below `root`; "Unknown" when unreadable. */
	QString currentClockSpeed(const QString &root = QStringLiteral("/")) const;
	/* The clock speed of processor `index` from a clock listing of one "CurrentClockSpeed=" line per processor. */
	static QString clockSpeedFromListing(const QStringList &lines, int index);
};

struct DisplayAdapterInfo {
	QString name;
	QString vendor;
	QString caption;
	QString adapterMemory;
	QString refreshRate;
	QString driverVersion;
	QString videoArchitecture;
	QString videoMemoryType;
	QString videoModeDescription;
	QString videoProcessor;
	int index = 0;
};

struct MemoryModuleInfo {
	QString deviceLocator;
	QString manufacturer;
	QString capacity;
	QString serialNumber;
	QString formFactor;
	QString partNumber;
	QString memoryType;
	QString clockSpeed;
	int index = 0;
};

/* An inventory: the records in listing order and the number of record starts the listing held. */
template <typename Record> class HardwareInventory {
public:
	QList<Record> records() const { return list; }
	int count() const { return starts; }

protected:
	struct Unparsed {};
	QList<Record> list;
	int starts = 0;
};

class ProcessorInventory : public HardwareInventory<ProcessorInfo> {
public:
	/* Reads the processor packages below `root`. */
	explicit ProcessorInventory(const QString &root = QStringLiteral("/"));
	/* Parses a processor listing (records from "AssetTag=" to "VoltageCaps="). */
	static ProcessorInventory fromListing(const QStringList &lines);

private:
	explicit ProcessorInventory(Unparsed) {}
};

class DisplayAdapterInventory : public HardwareInventory<DisplayAdapterInfo> {
public:
	/* Reads the display adapters below `root`; an adapter whose memory size the kernel does not publish is left
	 * out, so that a size that cannot be read never counts as a small one. */
	explicit DisplayAdapterInventory(const QString &root = QStringLiteral("/"));
	/* Parses a display-adapter listing (records from "CurrentBitsPerPixel=" to "VideoProcessor="). */
	static DisplayAdapterInventory fromListing(const QStringList &lines);

private:
	explicit DisplayAdapterInventory(Unparsed) {}
};

class MemoryModuleInventory : public HardwareInventory<MemoryModuleInfo> {
public:
	/* Reads the memory modules below `root`. */
	explicit MemoryModuleInventory(const QString &root = QStringLiteral("/"));
	/* Parses a memory-module listing (records from "ConfiguredClockSpeed=" to "Version="). */
	static MemoryModuleInventory fromListing(const QStringList &lines);

private:
	explicit MemoryModuleInventory(Unparsed) {}
};

/* The processor temperature as "<n>C" (whole degrees Celsius) read afresh below `root`; "Unknown" when unreadable. */
QString processorTemperature(const QString &root = QStringLiteral("/"));
