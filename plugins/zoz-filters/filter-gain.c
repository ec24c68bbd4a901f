/*
 * Turns a decibel setting into a linear factor and scales float samples in place with it. The
 * settings side limits and converts the value, then publishes it through one atomic; the audio
 * callback loads that atomic once per block, so neither side takes a lock and a block never mixes
 * two factors. Creation runs the update before returning the filter, so the factor is already set
 * when audio arrives.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-audio.h"
#include "media/audio-io.h"
#include "util/threading.h"

#include <math.h>
#include <string.h>

/* Gain: multiplies a source's audio by the factor of "db" decibels. */

#define GAIN_DB_MIN -30.0
#define GAIN_DB_MAX 30.0

struct gain_filter {
	zoz_source_t *source;
	volatile long mul_bits; /* the float factor's bits, read on the audio thread */
};

static const char *gain_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return zoz_module_text("Gain");
}

static void gain_update(void *data, zoz_data_t *settings)
{
	struct gain_filter *gf = data;
	double db = zoz_data_get_double(settings, "db");
	/* A NaN would slip through both comparisons of the clamp below, so anything not finite becomes
	   0 dB. */
	if (!isfinite(db))
		db = 0.0;
	db = db < GAIN_DB_MIN ? GAIN_DB_MIN : (db > GAIN_DB_MAX ? GAIN_DB_MAX : db);
	float mul = zoz_db_to_mul((float)db);
	uint32_t bits;
	/* The atomic holds a long, so the float travels as its bit pattern: 1.0f is stored as
	   0x3F800000. */
	memcpy(&bits, &mul, sizeof(bits));
	os_atomic_set_long(&gf->mul_bits, (long)bits);
}

static void *gain_create(zoz_data_t *settings, zoz_source_t *source)
{
	struct gain_filter *gf = bzalloc(sizeof(*gf));
	gf->source = source;
	gain_update(gf, settings);
	return gf;
}

static void gain_destroy(void *data)
{
	bfree(data);
}

static struct zoz_audio_data *gain_filter_audio(void *data, struct zoz_audio_data *audio)
{
	struct gain_filter *gf = data;
	uint32_t bits = (uint32_t)os_atomic_load_long(&gf->mul_bits);
	float mul;
	memcpy(&mul, &bits, sizeof(mul));
	/* A factor of exactly 1 would change no sample. */
	if (mul == 1.0f)
		return audio;

	size_t channels = audio_output_get_channels(zoz_get_audio());
	if (channels > MAX_AV_PLANES)
		channels = MAX_AV_PLANES;
	for (size_t c = 0; c < channels; c++) {
		float *samples = (float *)audio->data[c];
		if (!samples)
			continue;
		for (uint32_t i = 0; i < audio->frames; i++)
			samples[i] *= mul;
	}
	return audio;
}

static void gain_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_double(settings, "db", 0.0);
}

static zoz_properties_t *gain_properties(void *data)
{
	UNUSED_PARAMETER(data);
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *p = zoz_properties_add_float_slider(props, "db", zoz_module_text("Gain.GainDB"), GAIN_DB_MIN,
							    GAIN_DB_MAX, 0.1);
	zoz_property_float_set_suffix(p, " dB");
	return props;
}

const struct zoz_source_info gain_filter_info = {
	.id = "gain_filter",
	.type = ZOZ_SOURCE_TYPE_FILTER,
	.output_flags = ZOZ_SOURCE_AUDIO,
	.get_name = gain_get_name,
	.create = gain_create,
	.destroy = gain_destroy,
	.update = gain_update,
	.get_defaults = gain_defaults,
	.get_properties = gain_properties,
	.filter_audio = gain_filter_audio,
};
