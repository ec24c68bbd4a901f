/* The executable's free and realloc clear what they give back: a block's bytes are gone from the process's memory once
 * it is freed, moved by a growing realloc or cut short by a shrinking one, on the main thread and on another (whose
 * blocks lie in an arena of their own), for the small blocks the allocator caches per thread as for the larger ones. */

#include "memory-scan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

/* The mark written into a block, one of its own per case (so that a copy one case left is not blamed on the next),
 * handed around masked so that only the block ever holds it plainly. */
QByteArray MaskedMark(int n)
{
	static int cases = 0;
	QByteArray masked = MaskSecret(QStringLiteral("freed-block-mark-5e1f09c2b7-"));
	for (int value : {n, ++cases})
		masked += char(('a' + value % 26) ^ secretMask);
	return masked;
}

/* Writes `masked`, unmasked, at `offset` of `block`. */
void PutMark(void *block, size_t offset, const QByteArray &masked)
{
	char *at = static_cast<char *>(block) + offset;
	for (qsizetype i = 0; i < masked.size(); i++)
		at[i] = char(masked[i] ^ secretMask);
	/* The stores are seen as used: the compiler may not drop them along with the block. */
	__asm__ __volatile__("" : : "r"(block) : "memory");
}

/* Where the mark is still in memory, as "mapping at offset" lines. */
std::string MarkCopies(const QByteArray &masked)
{
	std::string found;
	for (const SecretHit &hit : FindSecrets({masked}).value(0))
		found += hit.mapping.simplified().toStdString() + " at " + std::to_string(hit.offset) + "\n";
	return found;
}

struct FreedBlock {
	const char *what;
	size_t size;
};

const FreedBlock freedBlocks[] = {
	{"a small block the allocator keeps in its per-thread cache", 40},
	{"the largest size of that cache", 1000},
	{"a block of a few pages", 5000},
	{"a TLS record's buffer", 17 * 1024},
	{"a large reply", 200 * 1024},
};

} // namespace

TEST(FreedMemoryWipe, FreedBlocksAreCleared)
{
	int n = 0;
	for (const FreedBlock &block : freedBlocks) {
		SCOPED_TRACE(block.what);
		const QByteArray mark = MaskedMark(n++);
		void *memory = std::malloc(block.size);
		ASSERT_NE(memory, nullptr);
		PutMark(memory, block.size - size_t(mark.size()), mark);
		ASSERT_FALSE(MarkCopies(mark).empty()) << "the scan does not see the mark in a live block";
		std::free(memory);
		EXPECT_EQ(MarkCopies(mark), "");
	}
}

TEST(FreedMemoryWipe, FreedOnAnotherThreadIsCleared)
{
	int n = 0;
	for (const FreedBlock &block : freedBlocks) {
		SCOPED_TRACE(block.what);
		const QByteArray mark = MaskedMark(n++);
		/* Allocated and freed on a thread of its own: the block comes from and goes back to that thread's
		 * arena. */
		std::thread([&block, &mark]() {
			void *memory = std::malloc(block.size);
			PutMark(memory, 0, mark);
			std::free(memory);
		}).join();
		EXPECT_EQ(MarkCopies(mark), "");
	}
}

TEST(FreedMemoryWipe, ReallocLeavesNoCopyBehind)
{
	struct Case {
		const char *what;
		size_t from;
		size_t to;
		size_t markAt;
	};
	const Case cases[] = {
		{"a small block grown past its cache size", 64, 4000, 0},
		{"a block grown many times over", 5000, 120 * 1024, 100},
		{"a block cut short: the tail split off", 8000, 200, 6000},
		{"a cached block cut short", 900, 64, 800},
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const QByteArray mark = MaskedMark(n++);
		/* Something in the way, so that a growing block cannot simply extend into the free space after it. */
		void *memory = std::malloc(c.from);
		void *after = std::malloc(32);
		PutMark(memory, c.markAt, mark);
		void *moved = std::realloc(memory, c.to);
		ASSERT_NE(moved, nullptr);
		/* The block's own copy of the mark (if it kept it) goes; another would be the old or split-off block.
		 */
		std::memset(moved, 0, c.to);
		__asm__ __volatile__("" : : "r"(moved) : "memory");
		EXPECT_EQ(MarkCopies(mark), "");
		std::free(moved);
		std::free(after);
	}
}
