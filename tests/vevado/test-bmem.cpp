/*
 * Checks that allocations are 16-byte aligned, counted and intact after a resize, and that the
 * dynamic array orders its items and grows as expected.
 */
#include <gtest/gtest.h>

#include "util/bmem.h"
#include "util/darray.h"

#include <cstdint>

TEST(Bmem, AlignedCountedAndReallocKeepsContents)
{
	long before = bnum_allocs();
	auto *p = static_cast<uint8_t *>(bmalloc(3));
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
	p[0] = 1;
	p[1] = 2;
	p[2] = 3;
	p = static_cast<uint8_t *>(brealloc(p, 1000));
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
	EXPECT_EQ(p[0], 1);
	EXPECT_EQ(p[2], 3);
	// The resize replaces one live block by another, so the count does not rise.
	EXPECT_EQ(bnum_allocs(), before + 1);
	bfree(p);
	bfree(nullptr);
	EXPECT_EQ(bnum_allocs(), before);
	EXPECT_EQ(bstrdup(nullptr), nullptr);
}

TEST(Darray, GrowthInsertEraseMove)
{
	DARRAY(int) v;
	da_init(v);
	for (int i = 0; i < 5; i++)
		da_push_back(v, &i);
	// capacity doubles from the first needed count: 1, 2, 4, 8
	EXPECT_EQ(v.capacity, 8u);
	int x = 42;
	da_insert(v, 0, &x);
	// From 42,0,1,2,3,4 this drops the 2; the move then puts 42 last.
	da_erase(v, 3);
	da_move_item(v, 0, 4);
	const int expect[] = {0, 1, 3, 4, 42};
	ASSERT_EQ(v.num, 5u);
	for (size_t i = 0; i < 5; i++)
		EXPECT_EQ(v.array[i], expect[i]) << i;
	EXPECT_EQ(da_find(v, &x, 0), 4u);
	int big[20] = {};
	// Doubling 8 gives 16, short of 25, so the capacity becomes exactly 25.
	da_push_back_array(v, big, 20);
	EXPECT_EQ(v.num, 25u);
	EXPECT_EQ(v.capacity, 25u);
	da_free(v);
	EXPECT_EQ(v.num, 0u);
}
