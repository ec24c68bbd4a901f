/*
 * Decides whether the machine reaches the minimums by reading memory modules, display adapters and
 * processors below one root, in that order, and stopping at the first total that falls short. The
 * inventories deliver sizes as listing text, so byteCountTotal turns each into a number before it
 * joins the sum. checkMinimumSpec joins this verdict to the toast.
 */
#include "MinimumSpec.hpp"

#include "HardwareInventory.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "util/message-boxes.hpp"

#include <QDebug>
#include <QRegularExpression>

#include <limits>

// Tests before adding because signed overflow is undefined. Guarding positive `b` is enough here:
// the counts come from digits without a sign.
static qint64 saturatingAdd(qint64 a, qint64 b)
{
	if (b > 0 && a > std::numeric_limits<qint64>::max() - b)
		return std::numeric_limits<qint64>::max();
	return a + b;
}

qint64 byteCountTotal(const QString &text)
{
	// In "8589MB (8589934592 Bytes)" only 8589934592 matches, since "MB" follows the first number.
	static const QRegularExpression count(QStringLiteral("(\\d+)\\s*Bytes"));
	qint64 total = 0;
	for (auto it = count.globalMatch(text); it.hasNext();) {
		bool ok = false;
		qint64 n = it.next().captured(1).toLongLong(&ok, 10);
		if (ok)
			total = saturatingAdd(total, n);
	}
	return total;
}

bool meetsMinimumSpec(const QString &root)
{
	const QList<MemoryModuleInfo> modules = MemoryModuleInventory(root).records();
	// No listed module means nothing was measured, so the check moves on instead of comparing a
	// total of zero.
	if (!modules.isEmpty()) {
		qint64 total = 0;
		for (const MemoryModuleInfo &m : modules)
			total = saturatingAdd(total, byteCountTotal(m.capacity));
		qInfo() << "RAM Capacity =" << total;
		if (total < minimumMemoryBytes)
			return false;
	}

	const QList<DisplayAdapterInfo> adapters = DisplayAdapterInventory(root).records();
	if (!adapters.isEmpty()) {
		// Adapters count together: two of 2147483648 bytes give 4294967296, which passes.
		qint64 total = 0;
		for (const DisplayAdapterInfo &a : adapters)
			total = saturatingAdd(total, byteCountTotal(a.adapterMemory));
		qInfo() << "GPU Capacity = " << total;
		if (total < minimumDisplayMemoryBytes)
			return false;
	}

	const QList<ProcessorInfo> processors = ProcessorInventory(root).records();
	if (processors.isEmpty())
		return true;
	qint64 cores = 0;
	for (const ProcessorInfo &p : processors) {
		qInfo().noquote() << QStringList{p.name, processorTemperature(root), p.currentClockSpeed(root),
						 QString::number(p.index), p.coreCount}
					     .join(QStringLiteral(", "));
		bool ok = false;
		int n = p.coreCount.trimmed().toInt(&ok, 10);
		cores += ok ? n : 0;
	}
	qInfo() << "CPU Core = " << cores;
	// Cores are summed over processors, so two with "2" each reach 4 and pass.
	return cores >= minimumProcessorCores;
}

void showMinimumSpecNotice(QWidget *parent)
{
	BTMessageBoxInfo info;
	info.reason = QTStr("사용 중인 시스템의 성능이 지원하는 최소사양보다 낮습니다. 프로그램 사용 시 안정성 이슈가 "
			    "발생할 수 있습니다.");
	BTMessageBox::showToast(parent, info);
}

void checkMinimumSpec(QWidget *parent, const QString &root)
{
	if (!meetsMinimumSpec(root))
		showMinimumSpecNotice(parent);
}
