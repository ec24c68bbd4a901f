/*
 * Checks the exact bytes that the serializer writes into an in-memory array and the framing that
 * metadata_obu puts around a payload. In the serializer tests, init ties a serializer to an
 * array_output_data, writes and seeks go through the serializer, and the result is read from the
 * array struct, which has to be freed at the end. Expected bytes are spelled out as literals, so
 * the byte order of the host cannot hide a mistake.
 */
#include <gtest/gtest.h>

#include "media/obu.h"
#include "util/array-serializer.h"
#include "util/bmem.h"

#include <functional>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes written(const array_output_data &out)
{
	return bytes(out.bytes.array, out.bytes.array + out.bytes.num);
}

} // namespace

TEST(Serializer, WritersProduceTheirByteOrder)
{
	struct row {
		const char *name;
		std::function<void(serializer *)> write;
		bytes expected;
	};
	const row rows[] = {
		{"w8", [](serializer *s) { s_w8(s, 0xAB); }, {0xAB}},
		{"wl16", [](serializer *s) { s_wl16(s, 0x1234); }, {0x34, 0x12}},
		{"wl24", [](serializer *s) { s_wl24(s, 0x123456); }, {0x56, 0x34, 0x12}},
		{"wl32", [](serializer *s) { s_wl32(s, 0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
		{"wl64", [](serializer *s) { s_wl64(s, 0x0102030405060708ULL); }, {8, 7, 6, 5, 4, 3, 2, 1}},
		{"wb16", [](serializer *s) { s_wb16(s, 0x1234); }, {0x12, 0x34}},
		{"wb24", [](serializer *s) { s_wb24(s, 0x123456); }, {0x12, 0x34, 0x56}},
		{"wb32", [](serializer *s) { s_wb32(s, 0x12345678); }, {0x12, 0x34, 0x56, 0x78}},
		{"wb64", [](serializer *s) { s_wb64(s, 0x0102030405060708ULL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
		{"wbf32", [](serializer *s) { s_wbf32(s, 1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
		{"wlf", [](serializer *s) { s_wlf(s, -2.0f); }, {0x00, 0x00, 0x00, 0xC0}},
		{"wbd", [](serializer *s) { s_wbd(s, 1.0); }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
		{"counter as BPM writes it",
		 [](serializer *s) {
			 s_w8(s, 0x01);
			 // The largest 32-bit value: all four bytes must come out as 0xFF.
			 s_wb32(s, 4294967295u);
		 },
		 {0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
	};

	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		serializer s;
		array_output_data out;
		array_output_serializer_init(&s, &out);
		r.write(&s);
		EXPECT_EQ(written(out), r.expected);
		EXPECT_EQ(serializer_get_pos(&s), (int64_t)r.expected.size());
		array_output_serializer_free(&out);
	}
}

TEST(Serializer, ArrayOutputSeeksOverwritesAndResets)
{
	serializer s;
	array_output_data out;
	array_output_serializer_init(&s, &out);

	s_wb32(&s, 0x11223344);
	EXPECT_EQ(serializer_seek(&s, 1, SERIALIZE_SEEK_START), 1);
	s_w8(&s, 0xAA);
	EXPECT_EQ(written(out), (bytes{0x11, 0xAA, 0x33, 0x44})) << "seek then write overwrites in place";

	// One before the end of four bytes is position 3, so the 16-bit write replaces 0x44 and
	// appends one byte.
	EXPECT_EQ(serializer_seek(&s, -1, SERIALIZE_SEEK_END), 3);
	s_wb16(&s, 0xBBCC);
	EXPECT_EQ(written(out), (bytes{0x11, 0xAA, 0x33, 0xBB, 0xCC})) << "writing past the end extends";

	// The array now ends at 5. This asks for 6, past the end, and the next seek for 5 - 6 = -1,
	// before the start.
	EXPECT_EQ(serializer_seek(&s, 1, SERIALIZE_SEEK_END), -1);
	EXPECT_EQ(serializer_seek(&s, -6, SERIALIZE_SEEK_CURRENT), -1);
	EXPECT_EQ(serializer_get_pos(&s), 5) << "a refused seek keeps the position";

	array_output_serializer_reset(&out);
	EXPECT_EQ(out.bytes.num, 0u);
	EXPECT_EQ(serializer_get_pos(&s), 0);
	s_w8(&s, 0x01);
	EXPECT_EQ(written(out), (bytes{0x01}));
	array_output_serializer_free(&out);
	EXPECT_EQ(out.bytes.array, nullptr);
}

TEST(Obu, MetadataObuLayout)
{
	struct row {
		const char *name;
		bytes payload;
		uint8_t type;
		bytes head;
	};
	// For the 200-byte payload the size is 1 + 200 + 1 = 202: the low seven bits 0x4A with the
	// continuation bit give 0xCA, then 0x01 follows. Type 200 likewise becomes 0xC8 0x01, and its
	// second byte raises that row's size to 2 + 1 + 1 = 4.
	const row rows[] = {
		/* header 0x2A = type 5 << 3 | has_size_field; size = type byte + payload + trailing byte */
		{"small payload, unregistered type 6", {0xDE, 0xAD, 0xBE}, 6, {0x2A, 0x05, 0x06}},
		{"ITU-T T.35", {0xB5, 0x00, 0x3C}, 4, {0x2A, 0x05, 0x04}},
		{"empty payload", {}, 6, {0x2A, 0x02, 0x06}},
		{"size needs two leb128 bytes", bytes(200, 0x55), 6, {0x2A, 0xCA, 0x01, 0x06}},
		{"type needs two leb128 bytes", {0x01}, 200, {0x2A, 0x04, 0xC8, 0x01}},
	};

	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		uint8_t *out = nullptr;
		size_t out_size = 0;
		metadata_obu(r.payload.data(), r.payload.size(), &out, &out_size, r.type);

		bytes expected = r.head;
		expected.insert(expected.end(), r.payload.begin(), r.payload.end());
		expected.push_back(0x80);
		// Must stop the test here, as the next check reads through the pointer.
		ASSERT_NE(out, nullptr);
		EXPECT_EQ(bytes(out, out + out_size), expected);
		bfree(out);
	}
}
