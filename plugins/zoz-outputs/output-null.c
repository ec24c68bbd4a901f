/*
 * Only the size of each packet is used: it is added to a byte counter that goes back to zero on
 * every start, while start and stop just begin and end data capture.
 */
#include "zoz-module.h"
#include "zoz-output.h"
#include "zoz-encoder.h"
#include "util/bmem.h"

/* Takes encoded packets and discards them: lets encoders run (and be measured) without a destination. */

struct null_output {
	zoz_output_t *output;
	uint64_t total_bytes; /* atomic */
};

static const char *null_output_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("NullOutput");
}

static void *null_output_create(zoz_data_t *settings, zoz_output_t *output)
{
	UNUSED_PARAMETER(settings);
	struct null_output *n = bzalloc(sizeof(*n));
	n->output = output;
	return n;
}

static void null_output_destroy(void *data)
{
	bfree(data);
}

static bool null_output_start(void *data)
{
	struct null_output *n = data;
	/* Reset before capture begins, so that bytes of the new run are not wiped. */
	__atomic_store_n(&n->total_bytes, 0, __ATOMIC_SEQ_CST);
	return zoz_output_begin_data_capture(n->output);
}

static void null_output_stop(void *data, uint64_t ts)
{
	UNUSED_PARAMETER(ts);
	struct null_output *n = data;
	zoz_output_end_data_capture(n->output);
}

static void null_output_packet(void *data, struct encoder_packet *packet)
{
	struct null_output *n = data;
	/* Takes no reference to the packet and does not release it. The atomic add lets the total be
	   read meanwhile without a lock. */
	__atomic_add_fetch(&n->total_bytes, (uint64_t)packet->size, __ATOMIC_SEQ_CST);
}

static uint64_t null_output_total_bytes(void *data)
{
	struct null_output *n = data;
	return __atomic_load_n(&n->total_bytes, __ATOMIC_SEQ_CST);
}

/* Lists no codecs, as the payload is not looked at, and has no update callback, as create ignores
   the settings. */
const struct zoz_output_info null_output_info = {
	.id = "null_output",
	.flags = ZOZ_OUTPUT_AV | ZOZ_OUTPUT_ENCODED,
	.get_name = null_output_get_name,
	.create = null_output_create,
	.destroy = null_output_destroy,
	.start = null_output_start,
	.stop = null_output_stop,
	.encoded_packet = null_output_packet,
	.get_total_bytes = null_output_total_bytes,
};
