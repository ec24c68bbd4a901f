#pragma once

/* Small fake /proc and /sys trees made in a scratch folder, and the records as field lists for comparison. */

#include "tavix/hardware/HardwareInventory.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class FixtureTree {
public:
	QString root() const { return dir.path(); }

	void write(const QString &path, const QByteArray &bytes)
	{
		QString full = dir.filePath(path);
		ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
		QFile f(full);
		ASSERT_TRUE(f.open(QIODevice::WriteOnly));
		f.write(bytes);
	}

	void mkdir(const QString &path) { ASSERT_TRUE(QDir().mkpath(dir.filePath(path))); }

	/* A symbolic link at `path` to the folder `target` (relative to the root), as sysfs makes them. */
	void link(const QString &path, const QString &target)
	{
		mkdir(target);
		ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(path)).path()));
		ASSERT_TRUE(QFile::link(dir.filePath(target), dir.filePath(path)));
	}

	/* One /proc/cpuinfo stanza per entry: "key: value" lines. */
	void cpuinfo(const std::vector<std::vector<std::pair<const char *, QString>>> &processors)
	{
		QByteArray text;
		for (const auto &stanza : processors) {
			for (const auto &[key, value] : stanza)
				text += QByteArray(key) + "\t: " + value.toUtf8() + "\n";
			text += "\n";
		}
		write(QStringLiteral("proc/cpuinfo"), text);
	}

	void memTotalKb(qint64 kb)
	{
		write(QStringLiteral("proc/meminfo"),
		      QByteArray("MemTotal:       ") + QByteArray::number(kb) + " kB\nMemFree:         1000 kB\n");
	}

	/* A DRM card with its PCI ids, its driver and, when `vram` is not negative, the memory size it publishes. */
	void drmCard(int n, const char *vendor, const char *device, const QString &driver, qint64 vram)
	{
		QString card = QStringLiteral("sys/class/drm/card%1/device/").arg(n);
		write(card + "vendor", QByteArray(vendor) + "\n");
		write(card + "device", QByteArray(device) + "\n");
		if (vram >= 0)
			write(card + "mem_info_vram_total", QByteArray::number(vram) + "\n");
		if (!driver.isEmpty())
			link(card + "driver", QStringLiteral("sys/bus/pci/drivers/") + driver);
	}

	void thermalZone(int n, const char *type, const char *milliC)
	{
		QString zone = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(n);
		write(zone + "type", QByteArray(type) + "\n");
		write(zone + "temp", QByteArray(milliC) + "\n");
	}

	/* A firmware memory-device table entry (type 17, 0x28 bytes): `sizeWord` as the firmware writes it (MB, or
	 * 0x7FFF with the size in `extendedMb`), the strings locator, manufacturer, serial and part number. */
	void memoryDevice(int n, uint16_t sizeWord, uint32_t extendedMb, uint8_t formFactor, uint8_t memoryType,
			  uint16_t speed, uint16_t configured, const std::vector<std::string> &strings)
	{
		QByteArray raw(0x28, '\0');
		auto put16 = [&](int at, uint16_t v) {
			raw[at] = char(v & 0xff);
			raw[at + 1] = char(v >> 8);
		};
		raw[0] = 17;
		raw[1] = 0x28;
		put16(0x0C, sizeWord);
		raw[0x0E] = char(formFactor);
		raw[0x10] = 1;
		raw[0x12] = char(memoryType);
		put16(0x15, speed);
		raw[0x17] = 2;
		raw[0x18] = 3;
		raw[0x1A] = 4;
		put16(0x1C, uint16_t(extendedMb & 0xffff));
		put16(0x1E, uint16_t(extendedMb >> 16));
		put16(0x20, configured);
		for (const std::string &s : strings)
			raw += QByteArray::fromStdString(s) + '\0';
		raw += '\0';
		write(QStringLiteral("sys/firmware/dmi/entries/17-%1/raw").arg(n), raw);
	}

private:
	QTemporaryDir dir;
};

inline QStringList fields(const ProcessorInfo &p)
{
	return {p.name, p.manufacturer, p.coreCount, p.architecture, p.l2Cache, p.l3Cache, QString::number(p.index)};
}

inline QStringList fields(const DisplayAdapterInfo &a)
{
	return {a.name,
		a.vendor,
		a.caption,
		a.adapterMemory,
		a.refreshRate,
		a.driverVersion,
		a.videoArchitecture,
		a.videoMemoryType,
		a.videoModeDescription,
		a.videoProcessor,
		QString::number(a.index)};
}

inline QStringList fields(const MemoryModuleInfo &m)
{
	return {m.deviceLocator, m.manufacturer, m.capacity,   m.serialNumber,          m.formFactor,
		m.partNumber,    m.memoryType,   m.clockSpeed, QString::number(m.index)};
}

template <typename Record> std::vector<QStringList> allFields(const QList<Record> &records)
{
	std::vector<QStringList> out;
	for (const Record &r : records)
		out.push_back(fields(r));
	return out;
}

inline void PrintTo(const QString &s, std::ostream *os)
{
	*os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &l, std::ostream *os)
{
	*os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}
