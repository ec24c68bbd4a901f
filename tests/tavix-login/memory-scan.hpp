#pragma once

/* Looks for secrets in the memory of this process: every writable mapping of /proc/self/maps, read through
 * /proc/self/mem. The secrets are handed over masked, so that the test's own copies are no hits; the scanner
 * unmasks them into a mapping of its own, which it skips along with its read buffer. */

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

/* A secret as the scanner takes it: its bytes XOR `mask`, never the plain text. */
constexpr char secretMask = 0x5a;

inline QByteArray MaskSecret(const QString &secret)
{
	QByteArray masked = secret.toUtf8();
	for (char &c : masked)
		c = char(c ^ secretMask);
	return masked;
}

/* Where a secret was found: the mapping's line of /proc/self/maps and the offset in it. */
struct SecretHit {
	QByteArray mapping;
	quint64 offset;
	bool utf16;
	/* Up to 48 bytes before the hit, as they are (which buffer it was is often plain from them). */
	QByteArray before;
};

/* Every place in writable memory that holds one of `masked` (in UTF-8 or in UTF-16), one list per secret. */
inline QList<QList<SecretHit>> FindSecrets(const QList<QByteArray> &masked)
{
	QList<QList<SecretHit>> hits(masked.size());
	constexpr size_t chunk = 1 << 20;
	size_t patternBytes = 0;
	for (const QByteArray &m : masked)
		patternBytes += size_t(m.size()) * 3;
	const size_t scratchSize = chunk + 4096 + patternBytes;
	void *scratch = mmap(nullptr, scratchSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (scratch == MAP_FAILED)
		return hits;
	const quint64 scratchBegin = quint64(reinterpret_cast<quintptr>(scratch));
	const quint64 scratchEnd = scratchBegin + scratchSize;
	unsigned char *buffer = static_cast<unsigned char *>(scratch);
	/* The patterns, unmasked in the scratch mapping: UTF-8 and UTF-16 (little-endian, as QString holds ASCII). */
	struct Pattern {
		const unsigned char *utf8;
		const unsigned char *utf16;
		size_t size;
	};
	QList<Pattern> patterns;
	unsigned char *next = buffer + chunk + 4096;
	for (const QByteArray &m : masked) {
		Pattern p{next, next + m.size(), size_t(m.size())};
		for (qsizetype i = 0; i < m.size(); i++) {
			next[i] = static_cast<unsigned char>(m[i] ^ secretMask);
			next[m.size() + 2 * i] = next[i];
			next[m.size() + 2 * i + 1] = 0;
		}
		next += m.size() * 3;
		patterns.append(p);
	}

	QFile maps(QStringLiteral("/proc/self/maps"));
	const int mem = ::open("/proc/self/mem", O_RDONLY);
	if (mem < 0 || !maps.open(QIODevice::ReadOnly)) {
		if (mem >= 0)
			::close(mem);
		munmap(scratch, scratchSize);
		return hits;
	}
	const QList<QByteArray> lines = maps.readAll().split('\n');
	for (const QByteArray &line : lines) {
		const QList<QByteArray> fields = line.simplified().split(' ');
		if (fields.size() < 2 || fields[1].size() < 2 || fields[1][1] != 'w')
			continue;
		if (line.contains("[vvar]") || line.contains("[vsyscall]"))
			continue;
		const QList<QByteArray> range = fields[0].split('-');
		bool okBegin = false, okEnd = false;
		const quint64 begin = range.value(0).toULongLong(&okBegin, 16);
		const quint64 end = range.value(1).toULongLong(&okEnd, 16);
		if (!okBegin || !okEnd || (begin < scratchEnd && end > scratchBegin))
			continue;
		/* Chunks overlap by the longest pattern, so a secret across a chunk border is seen once. */
		size_t longest = 0;
		for (const Pattern &p : patterns)
			longest = std::max(longest, p.size * 2);
		for (quint64 at = begin; at < end;) {
			const size_t want = size_t(std::min<quint64>(chunk, end - at));
			const ssize_t got = ::pread(mem, buffer, want, off_t(at));
			if (got <= 0)
				break;
			for (qsizetype s = 0; s < patterns.size(); s++) {
				const Pattern &p = patterns[s];
				for (int wide = 0; wide < 2; wide++) {
					const unsigned char *needle = wide ? p.utf16 : p.utf8;
					const size_t size = wide ? p.size * 2 : p.size;
					for (size_t i = 0; i + size <= size_t(got); i++) {
						if (buffer[i] == needle[0] &&
						    std::memcmp(buffer + i, needle, size) == 0) {
							/* A hit that starts in the overlap is found by the next chunk.
							 */
							if (at + want < end && i >= want - longest + 1)
								continue;
							const size_t from = i > 48 ? i - 48 : 0;
							QByteArray context(
								reinterpret_cast<const char *>(buffer + from),
								qsizetype(i - from));
							hits[s].append({line, at + i - begin, wide == 1, context});
						}
					}
				}
			}
			if (size_t(got) < want || at + want >= end)
				break;
			at += want - longest + 1;
		}
	}
	::close(mem);
	munmap(scratch, scratchSize);
	return hits;
}
