/*
 * Converts between linear gain and decibels, maps decibels onto fader travel under three scales,
 * and builds a fader and a volume meter on top. A fader pushes its level to the attached source
 * and follows that source's "volume" signal, so a change from either side reaches the callbacks. A
 * meter is fed blocks through zoz_volmeter_process_source, gathers levels, and reports once enough
 * frames have passed. Each fader has its own mutex, while the meters share one. Callbacks run
 * under those locks, so a destroy from inside a callback is left pending and carried out after the
 * callback loop has ended.
 */
#include "core/audio-internal.h"

#include <math.h>
#include <string.h>

/* ---- dB helpers ---- */

float zoz_mul_to_db(float mul)
{
	/* The negated test sends NaN to silence along with zero and negative gains. A gain of 0.5
	   gives about -6.02 dB. */
	if (!(mul > 0.0f))
		return -INFINITY;
	return 20.0f * log10f(mul);
}

float zoz_db_to_mul(float db)
{
	/* NaN and minus infinity both mean silence here, which makes -INFINITY from zoz_mul_to_db come
	   back as exactly 0. */
	if (isnan(db) || (isinf(db) && db < 0.0f))
		return 0.0f;
	return powf(10.0f, db / 20.0f);
}

/* ---- fader scales ---- */

/* Cubic: the multiplier is the cube of the deflection, so dB = 60 log10(def). */
static float cubic_def_to_db(float def)
{
	/* Half travel gives 60 * log10(0.5), about -18.06 dB, which is a multiplier of 0.5 cubed, or
	   0.125. */
	return 60.0f * log10f(def);
}

static float cubic_db_to_def(float db)
{
	return powf(10.0f, db / 60.0f);
}

/* IEC 60268-18 meter scale: straight segments between these (dB, deflection) points; below -70 dB
 * the deflection is 0. */
static const float iec_points[][2] = {
	{-70.0f, 0.0f}, {-60.0f, 0.025f}, {-50.0f, 0.075f}, {-40.0f, 0.15f},
	{-30.0f, 0.3f}, {-20.0f, 0.5f},   {0.0f, 1.0f},
};
#define IEC_POINTS (sizeof(iec_points) / sizeof(iec_points[0]))

/* Finds the first point at or above db and interpolates from the one before it. For -25 dB that is
   the -30 to -20 segment: t is 0.5, so the result is 0.3 + 0.5 * 0.2 = 0.4. */
static float iec_db_to_def(float db)
{
	if (db <= iec_points[0][0])
		return 0.0f;
	for (size_t i = 1; i < IEC_POINTS; i++) {
		if (db <= iec_points[i][0]) {
			float t = (db - iec_points[i - 1][0]) / (iec_points[i][0] - iec_points[i - 1][0]);
			return iec_points[i - 1][1] + t * (iec_points[i][1] - iec_points[i - 1][1]);
		}
	}
	return 1.0f;
}

/* Inverse of iec_db_to_def over the same table, so both columns must keep rising for either search
   to work. A deflection of 0.4 leads back to -25 dB. */
static float iec_def_to_db(float def)
{
	for (size_t i = 1; i < IEC_POINTS; i++) {
		if (def <= iec_points[i][1]) {
			float t = (def - iec_points[i - 1][1]) / (iec_points[i][1] - iec_points[i - 1][1]);
			return iec_points[i - 1][0] + t * (iec_points[i][0] - iec_points[i - 1][0]);
		}
	}
	return 0.0f;
}

/* Logarithmic: def = 1 - log10(1 - dB/K) / log10(1 + R/K) over R = 96 dB; K = 6 dB keeps the top of
 * the travel for the loud range the way a mixing desk does. */
#define LOG_K_DB 6.0f
#define LOG_RANGE_DB 96.0f

static float log_db_to_def(float db)
{
	if (db <= -LOG_RANGE_DB)
		return 0.0f;
	/* At -96 dB the two logarithms are equal and the result is 0; at 0 dB the first one vanishes
	   and it is 1. For -6 dB it is 1 - log10(2) / log10(17), about 0.755. */
	return 1.0f - log10f(1.0f - db / LOG_K_DB) / log10f(1.0f + LOG_RANGE_DB / LOG_K_DB);
}

static float log_def_to_db(float def)
{
	/* The formula of log_db_to_def solved for dB, so the two must change together. Half travel
	   gives -6 * (sqrt(17) - 1), about -18.7 dB. */
	return -LOG_K_DB * (powf(10.0f, (1.0f - def) * log10f(1.0f + LOG_RANGE_DB / LOG_K_DB)) - 1.0f);
}

static float scale_db_to_def(enum zoz_fader_type type, float db)
{
	/* Both ends are settled before the scale formulas, so 0 dB and above is full travel and
	   silence is zero travel on every scale. */
	if (isnan(db) || db == -INFINITY)
		return 0.0f;
	if (db >= 0.0f)
		return 1.0f;
	float def;
	switch (type) {
	case ZOZ_FADER_IEC:
		def = iec_db_to_def(db);
		break;
	case ZOZ_FADER_LOG:
		def = log_db_to_def(db);
		break;
	case ZOZ_FADER_CUBIC:
	default:
		def = cubic_db_to_def(db);
		break;
	}
	return def < 0.0f ? 0.0f : (def > 1.0f ? 1.0f : def);
}

static float scale_def_to_db(enum zoz_fader_type type, float def)
{
	/* Zero travel means true silence, not the bottom of the scale: just above zero the logarithmic
	   scale is near -96 dB, and at zero it drops to -INFINITY. NaN ends up here too. */
	if (!(def > 0.0f))
		return -INFINITY;
	if (def >= 1.0f)
		return 0.0f;
	switch (type) {
	case ZOZ_FADER_IEC:
		return iec_def_to_db(def);
	case ZOZ_FADER_LOG:
		return log_def_to_db(def);
	case ZOZ_FADER_CUBIC:
	default:
		return cubic_def_to_db(def);
	}
}

/* ---- faders ---- */

struct fader_callback {
	zoz_fader_changed_t callback;
	void *param;
};

struct zoz_fader {
	/* Recursive and held while callbacks run: a removal on another thread waits for them, one from
	 * inside a callback goes through. */
	pthread_mutex_t mutex;
	enum zoz_fader_type type;
	/* Upper limit for cur_db, whether the level comes from a setter or from the source. */
	float max_db;
	float cur_db;
	zoz_source_t *source; /* borrowed; let go on its "destroy" */
	DARRAY(struct fader_callback) callbacks;
	/* Index of the callback being run, -1 when idle. Removing a callback moves it back so that the
	   loop skips nobody. */
	long cb_iter;
	/* The mutex is held for the whole run, so only the thread running the callbacks can lock it
	   and find this true. */
	bool in_callback;
	/* Set by a destroy from inside a callback; the outermost fader_notify reports it and its
	   caller frees the fader. */
	bool destroy_pending;
};

/* The mutex must already be unlocked, since it is destroyed here; callers read what they need
   first. */
static void fader_free(zoz_fader_t *fader)
{
	da_free(fader->callbacks);
	pthread_mutex_destroy(&fader->mutex);
	bfree(fader);
}

/* Calls the callbacks with the fader's mutex held; true when one of them destroyed the fader. */
static bool fader_notify(zoz_fader_t *fader, float db)
{
	/* Only the outermost run clears the flag and reports a pending destroy. A nested run must not
	   lead to a free, because the outer loop still reads the fader. */
	bool outer = !fader->in_callback;
	long saved_iter = fader->cb_iter; /* a callback may set the fader again */
	fader->in_callback = true;
	/* The count is read again on each pass: a callback added during the run is called in it, and a
	   destroy, which empties the list, ends it. */
	for (fader->cb_iter = 0; fader->cb_iter < (long)fader->callbacks.num; fader->cb_iter++) {
		/* Copied out of the array, because the callback may add or remove entries and so move the
		   storage. */
		struct fader_callback cb = fader->callbacks.array[fader->cb_iter];
		cb.callback(cb.param, db);
	}
	fader->cb_iter = saved_iter;
	if (outer)
		fader->in_callback = false;
	return outer && fader->destroy_pending;
}

static void fader_source_volume(void *data, calldata_t *cd)
{
	zoz_fader_t *fader = data;
	float db = zoz_mul_to_db((float)calldata_float(cd, "volume"));

	pthread_mutex_lock(&fader->mutex);
	/* A source volume above the limit is shown as the limit; the source itself is left as it is. A
	   volume of 2.0, about +6 dB, reads as 0 dB. */
	if (db > fader->max_db)
		db = fader->max_db;
	/* The equality test is needed for silence: -INFINITY minus -INFINITY is NaN, which fails the
	   tolerance test, and repeated silence would notify each time. The tolerance absorbs rounding
	   when a level set by fader_set comes back as a multiplier. */
	bool same = db == fader->cur_db || fabsf(db - fader->cur_db) < 1e-4f;
	bool destroyed = false;
	if (!same) {
		fader->cur_db = db;
		destroyed = fader_notify(fader, db);
	}
	pthread_mutex_unlock(&fader->mutex);
	if (destroyed)
		fader_free(fader);
}

static void fader_source_destroyed(void *data, calldata_t *cd)
{
	UNUSED_PARAMETER(cd);
	/* Drops the borrowed pointer while the source is being destroyed, so no later call on the
	   fader uses it. */
	zoz_fader_detach_source(data);
}

/* Returns NULL for an unknown scale. A new fader stands at 0 dB with no source. */
zoz_fader_t *zoz_fader_create(enum zoz_fader_type type)
{
	if (type != ZOZ_FADER_CUBIC && type != ZOZ_FADER_IEC && type != ZOZ_FADER_LOG)
		return NULL;
	zoz_fader_t *fader = bzalloc(sizeof(*fader));
	pthread_mutex_init_recursive(&fader->mutex);
	fader->type = type;
	fader->max_db = 0.0f;
	fader->cur_db = 0.0f;
	fader->cb_iter = -1;
	da_init(fader->callbacks);
	return fader;
}

void zoz_fader_destroy(zoz_fader_t *fader)
{
	if (!fader)
		return;
	zoz_fader_detach_source(fader);

	pthread_mutex_lock(&fader->mutex);
	/* True only when this call comes from one of the fader's own callbacks; another thread would
	   have waited at the lock until the run ended. */
	bool inside = fader->in_callback;
	if (inside) {
		fader->destroy_pending = true;
		da_resize(fader->callbacks, 0);
	}
	pthread_mutex_unlock(&fader->mutex);
	if (!inside)
		fader_free(fader);
}

/* Replaces any earlier source and takes over the new one's volume without running the callbacks,
   so a caller that displays the level has to read it after attaching. */
bool zoz_fader_attach_source(zoz_fader_t *fader, zoz_source_t *source)
{
	if (!fader || !source)
		return false;
	zoz_fader_detach_source(fader);

	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	pthread_mutex_lock(&fader->mutex);
	fader->source = source;
	float db = zoz_mul_to_db(zoz_source_get_volume(source));
	fader->cur_db = db > fader->max_db ? fader->max_db : db;
	pthread_mutex_unlock(&fader->mutex);

	zoz_source_audio_get(source, true); /* declares "volume" when the source had no audio yet */
	signal_handler_connect(handler, "volume", fader_source_volume, fader);
	signal_handler_connect(handler, "destroy", fader_source_destroyed, fader);
	return true;
}

void zoz_fader_detach_source(zoz_fader_t *fader)
{
	if (!fader)
		return;
	pthread_mutex_lock(&fader->mutex);
	/* The pointer is taken and cleared in one locked step, so of two detaches at once only one
	   goes on to disconnect. */
	zoz_source_t *source = fader->source;
	fader->source = NULL;
	pthread_mutex_unlock(&fader->mutex);

	/* Disconnected without the fader's lock: a "volume" call running on another thread may need it. */
	if (source) {
		signal_handler_t *handler = zoz_source_get_signal_handler(source);
		signal_handler_disconnect(handler, "volume", fader_source_volume, fader);
		signal_handler_disconnect(handler, "destroy", fader_source_destroyed, fader);
	}
}

/* Shared end of the setters. The level is applied even when it was clamped; the false result only
   tells the caller so. Callbacks run even if the level did not change. */
static bool fader_set(zoz_fader_t *fader, float db, bool clamped)
{
	pthread_mutex_lock(&fader->mutex);
	/* Stored before the source is touched, so a "volume" signal caused by this call finds the same
	   level and does not notify a second time. */
	fader->cur_db = db;
	/* The reference is taken under the lock, so the source stays usable after unlocking even if it
	   is detached meanwhile. */
	zoz_source_t *source = zoz_source_get_ref(fader->source);
	pthread_mutex_unlock(&fader->mutex);

	if (source) {
		zoz_source_set_volume(source, zoz_db_to_mul(db));
		zoz_source_release(source);
	}

	pthread_mutex_lock(&fader->mutex);
	bool destroyed = fader_notify(fader, db);
	pthread_mutex_unlock(&fader->mutex);
	if (destroyed)
		fader_free(fader);
	return !clamped;
}

bool zoz_fader_set_db(zoz_fader_t *fader, float db)
{
	if (!fader)
		return false;
	bool clamped = false;
	/* NaN is stored as silence and counts as clamped, while a plain -INFINITY is a valid level and
	   does not. */
	if (isnan(db)) {
		db = -INFINITY;
		clamped = true;
	} else if (db > fader->max_db) {
		db = fader->max_db;
		clamped = true;
	}
	return fader_set(fader, db, clamped);
}

float zoz_fader_get_db(zoz_fader_t *fader)
{
	if (!fader)
		return 0.0f;
	pthread_mutex_lock(&fader->mutex);
	float db = fader->cur_db;
	pthread_mutex_unlock(&fader->mutex);
	return db;
}

bool zoz_fader_set_deflection(zoz_fader_t *fader, float def)
{
	if (!fader)
		return false;
	bool clamped = false;
	/* Written as a negated comparison so that NaN is caught with the negative values. */
	if (!(def >= 0.0f)) {
		def = 0.0f;
		clamped = true;
	} else if (def > 1.0f) {
		def = 1.0f;
		clamped = true;
	}
	/* The type is written only at creation, so it is read here without the lock. On the cubic
	   scale 0.5 sets about -18.06 dB. */
	return fader_set(fader, scale_def_to_db(fader->type, def), clamped);
}

float zoz_fader_get_deflection(zoz_fader_t *fader)
{
	if (!fader)
		return 0.0f;
	return scale_db_to_def(fader->type, zoz_fader_get_db(fader));
}

/* A zero or negative multiplier becomes silence and returns true; 2.0 exceeds the 0 dB limit, is
   set to 0 dB and returns false. */
bool zoz_fader_set_mul(zoz_fader_t *fader, float mul)
{
	if (!fader)
		return false;
	return zoz_fader_set_db(fader, zoz_mul_to_db(mul));
}

float zoz_fader_get_mul(zoz_fader_t *fader)
{
	if (!fader)
		return 0.0f;
	return zoz_db_to_mul(zoz_fader_get_db(fader));
}

float zoz_fader_db_to_def(zoz_fader_t *fader, float db)
{
	if (!fader)
		return 0.0f;
	return scale_db_to_def(fader->type, db);
}

void zoz_fader_add_callback(zoz_fader_t *fader, zoz_fader_changed_t callback, void *param)
{
	if (!fader || !callback)
		return;
	pthread_mutex_lock(&fader->mutex);
	bool found = false;
	/* The same function and parameter pair is kept once, so a single removal is enough however
	   often it was added. */
	for (size_t i = 0; i < fader->callbacks.num && !found; i++)
		found = fader->callbacks.array[i].callback == callback && fader->callbacks.array[i].param == param;
	if (!found) {
		struct fader_callback cb = {callback, param};
		da_push_back(fader->callbacks, &cb);
	}
	pthread_mutex_unlock(&fader->mutex);
}

void zoz_fader_remove_callback(zoz_fader_t *fader, zoz_fader_changed_t callback, void *param)
{
	if (!fader)
		return;
	pthread_mutex_lock(&fader->mutex);
	for (size_t i = 0; i < fader->callbacks.num; i++) {
		struct fader_callback *cb = &fader->callbacks.array[i];
		if (cb->callback == callback && cb->param == param) {
			da_erase(fader->callbacks, i);
			/* Entries after i move down one place. If callback 1 of 0, 1, 2 removes itself, the
			   index drops to 0 and the loop's increment lands on the old 2. When idle the index is
			   -1 and stays so. */
			if (fader->cb_iter >= (long)i)
				fader->cb_iter--;
			break;
		}
	}
	pthread_mutex_unlock(&fader->mutex);
}

/* ---- volume meters ---- */

/* True peak: 4x oversampling by windowed-sinc interpolation at 1/4, 1/2 and 3/4 of the way between
 * each pair of samples; TP_TAPS input samples feed each interpolated value. */
#define TP_TAPS 16
#define TP_PHASES 3

struct volmeter_callback {
	zoz_volmeter_updated_t callback;
	void *param;
};

struct zoz_volmeter {
	enum zoz_fader_type type;
	/* Set exactly while the meter is on that state's volmeters list; volmeter_unlink and
	   zoz_volmeter_release_source rely on the two agreeing. */
	struct zoz_source_audio_state *state; /* attached source's audio, under the volume-meter lock */
	DARRAY(struct volmeter_callback) callbacks;
	long cb_iter;
	bool in_callback;
	bool destroy_pending;

	unsigned int interval_ms;
	enum zoz_peak_meter_type peak_type;

	/* Levels gathered since the last callback. */
	size_t frames;
	/* Squares of the samples after the volume is applied, summed for the RMS magnitude. */
	double sum_squares[MAX_AUDIO_CHANNELS];
	float peak[MAX_AUDIO_CHANNELS];
	/* Sample peak before the volume is applied, so a muted source still shows its input level. */
	float input_peak[MAX_AUDIO_CHANNELS];
	size_t channels;

	/* True-peak history: the last TP_TAPS - 1 samples of each channel, then the current block. */
	float *tp_buffer[MAX_AUDIO_CHANNELS];
	/* Floats allocated in each tp_buffer; 0 until the first block measured in true-peak mode. */
	size_t tp_capacity;
};

/* One lock for all meters and for the meter lists and loop indexes kept in the sources' audio
   states. */
static pthread_mutex_t volmeter_mutex;
static pthread_once_t volmeter_once = PTHREAD_ONCE_INIT;
static float tp_coefs[TP_PHASES][TP_TAPS];

static void volmeter_init_once(void)
{
	/* Recursive: callbacks run under it, and may detach, remove callbacks or destroy meters. */
	pthread_mutex_init_recursive(&volmeter_mutex);

	/* Interpolation at position (TP_TAPS / 2 - 1) + p / 4 of the history: sinc weighted by a Hann
	 * window over the taps, each phase normalised to unity gain at DC. */
	const double pi = 3.14159265358979323846;
	for (int p = 0; p < TP_PHASES; p++) {
		double frac = (p + 1) / 4.0;
		/* With 16 taps the centres are 7.25, 7.5 and 7.75, between taps 7 and 8. */
		double centre = TP_TAPS / 2 - 1 + frac;
		double sum = 0.0;
		for (int j = 0; j < TP_TAPS; j++) {
			double x = j - centre;
			double sinc = x == 0.0 ? 1.0 : sin(pi * x) / (pi * x);
			/* The window reaches zero 8 samples from the centre. The farthest tap is 7.75 away, so
			   it stays inside the window's main lobe. */
			double w = 0.5 + 0.5 * cos(pi * x / (TP_TAPS / 2.0));
			tp_coefs[p][j] = (float)(sinc * w);
			sum += sinc * w;
		}
		for (int j = 0; j < TP_TAPS; j++)
			tp_coefs[p][j] = (float)(tp_coefs[p][j] / sum);
	}
}

static void volmeter_lock(void)
{
	/* Initialised here as well as in create, because a source can be processed or released before
	   any meter exists. */
	pthread_once(&volmeter_once, volmeter_init_once);
	pthread_mutex_lock(&volmeter_mutex);
}

static void volmeter_unlock(void)
{
	pthread_mutex_unlock(&volmeter_mutex);
}

static void volmeter_reset_levels(zoz_volmeter_t *vm)
{
	vm->frames = 0;
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		vm->sum_squares[ch] = 0.0;
		vm->peak[ch] = 0.0f;
		vm->input_peak[ch] = 0.0f;
	}
}

static void volmeter_free(zoz_volmeter_t *vm)
{
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++)
		bfree(vm->tp_buffer[ch]);
	da_free(vm->callbacks);
	bfree(vm);
}

/* Takes the meter off its source's list; the volume-meter lock is held. */
static void volmeter_unlink(zoz_volmeter_t *vm)
{
	struct zoz_source_audio_state *st = vm->state;
	if (!st)
		return;
	for (size_t i = 0; i < st->volmeters.num; i++) {
		if (st->volmeters.array[i] == vm) {
			da_erase(st->volmeters, i);
			/* Keeps the loop in zoz_volmeter_process_source from skipping the next meter when a
			   callback detaches or destroys one. */
			if (st->volmeter_iter >= (long)i)
				st->volmeter_iter--;
			break;
		}
	}
	vm->state = NULL;
	/* Clears the history so that the next source's first samples are not interpolated with the
	   tail of this one. The rest of the buffer is overwritten by each block. */
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		if (vm->tp_buffer[ch])
			memset(vm->tp_buffer[ch], 0, (TP_TAPS - 1) * sizeof(float));
	}
}

zoz_volmeter_t *zoz_volmeter_create(enum zoz_fader_type type)
{
	if (type != ZOZ_FADER_CUBIC && type != ZOZ_FADER_IEC && type != ZOZ_FADER_LOG)
		return NULL;
	pthread_once(&volmeter_once, volmeter_init_once);
	zoz_volmeter_t *vm = bzalloc(sizeof(*vm));
	vm->type = type;
	vm->cb_iter = -1;
	vm->interval_ms = 50;
	vm->peak_type = SAMPLE_PEAK_METER;
	da_init(vm->callbacks);
	return vm;
}

void zoz_volmeter_destroy(zoz_volmeter_t *vm)
{
	if (!vm)
		return;
	volmeter_lock();
	volmeter_unlink(vm);
	bool inside = vm->in_callback;
	/* The meter is already off its source's list, but volmeter_report is still using it. Emptying
	   the callbacks ends that loop, and zoz_volmeter_process_source then frees the meter. */
	if (inside) {
		vm->destroy_pending = true;
		da_resize(vm->callbacks, 0);
	}
	volmeter_unlock();
	if (!inside)
		volmeter_free(vm);
}

bool zoz_volmeter_attach_source(zoz_volmeter_t *vm, zoz_source_t *source)
{
	if (!vm || !source)
		return false;
	struct zoz_source_audio_state *st = zoz_source_audio_get(source, true);
	if (!st)
		return false;

	volmeter_lock();
	volmeter_unlink(vm);
	/* Without this the first report would mix levels gathered from the previous source. */
	volmeter_reset_levels(vm);
	vm->state = st;
	da_push_back(st->volmeters, &vm);
	volmeter_unlock();
	return true;
}

void zoz_volmeter_detach_source(zoz_volmeter_t *vm)
{
	if (!vm)
		return;
	volmeter_lock();
	volmeter_unlink(vm);
	volmeter_unlock();
}

void zoz_volmeter_release_source(struct zoz_source_audio_state *st)
{
	volmeter_lock();
	/* Each unlink erases the entry at 0, so the next meter moves into its place until none is
	   left. */
	while (st->volmeters.num)
		volmeter_unlink(st->volmeters.array[0]);
	volmeter_unlock();
}

void zoz_volmeter_set_update_interval(zoz_volmeter_t *vm, unsigned int ms)
{
	if (!vm)
		return;
	if (ms < 1)
		ms = 1;
	else if (ms > 1000)
		ms = 1000;
	volmeter_lock();
	/* Frames already gathered are kept and compared with the new interval at the next block. */
	vm->interval_ms = ms;
	volmeter_unlock();
}

unsigned int zoz_volmeter_get_update_interval(zoz_volmeter_t *vm)
{
	if (!vm)
		return 0;
	volmeter_lock();
	unsigned int ms = vm->interval_ms;
	volmeter_unlock();
	return ms;
}

void zoz_volmeter_set_peak_meter_type(zoz_volmeter_t *vm, enum zoz_peak_meter_type type)
{
	if (!vm)
		return;
	volmeter_lock();
	vm->peak_type = type == TRUE_PEAK_METER ? TRUE_PEAK_METER : SAMPLE_PEAK_METER;
	volmeter_unlock();
}

/* Gives 1 for a source forced to mono, otherwise the channel count of the audio output, or 0 when
   there is no meter or no audio info. */
int zoz_volmeter_get_nr_channels(zoz_volmeter_t *vm)
{
	if (!vm)
		return 0;
	volmeter_lock();
	bool mono = false;
	if (vm->state) {
		/* Taken inside the volume-meter lock. Code that needs both must use this order;
		   meter_composites releases control_mutex before it calls into the meters. */
		pthread_mutex_lock(&vm->state->control_mutex);
		mono = (vm->state->flags & ZOZ_SOURCE_FLAG_FORCE_MONO) != 0;
		pthread_mutex_unlock(&vm->state->control_mutex);
	}
	volmeter_unlock();
	if (mono)
		return 1;

	struct zoz_audio_info info;
	return zoz_get_audio_info(&info) ? (int)get_audio_channels(info.speakers) : 0;
}

void zoz_volmeter_add_callback(zoz_volmeter_t *vm, zoz_volmeter_updated_t callback, void *param)
{
	if (!vm || !callback)
		return;
	volmeter_lock();
	bool found = false;
	for (size_t i = 0; i < vm->callbacks.num && !found; i++)
		found = vm->callbacks.array[i].callback == callback && vm->callbacks.array[i].param == param;
	if (!found) {
		struct volmeter_callback cb = {callback, param};
		da_push_back(vm->callbacks, &cb);
	}
	volmeter_unlock();
}

void zoz_volmeter_remove_callback(zoz_volmeter_t *vm, zoz_volmeter_updated_t callback, void *param)
{
	if (!vm)
		return;
	volmeter_lock();
	for (size_t i = 0; i < vm->callbacks.num; i++) {
		struct volmeter_callback *cb = &vm->callbacks.array[i];
		if (cb->callback == callback && cb->param == param) {
			da_erase(vm->callbacks, i);
			if (vm->cb_iter >= (long)i)
				vm->cb_iter--;
			break;
		}
	}
	volmeter_unlock();
}

/* Highest interpolated magnitude of `frames` new samples that follow TP_TAPS - 1 samples of history
 * in `buf`. */
static float true_peak_of(const float *buf, size_t frames)
{
	float peak = 0.0f;
	for (size_t n = 0; n < frames; n++) {
		/* The newest sample is the last of the 16 taps, so the interpolated points lie about 8
		   samples back. A peak at the very end of a block is therefore found in the next one,
		   through the history. */
		const float *x = buf + n;
		for (int p = 0; p < TP_PHASES; p++) {
			float y = 0.0f;
			for (int j = 0; j < TP_TAPS; j++)
				y += tp_coefs[p][j] * x[j];
			y = fabsf(y);
			if (y > peak)
				peak = y;
		}
	}
	return peak;
}

static void volmeter_measure(zoz_volmeter_t *vm, float *const raw[MAX_AUDIO_CHANNELS], size_t channels, size_t frames,
			     float mul)
{
	/* The sign of the multiplier does not matter for levels, and a negative gain would keep the
	   peaks from ever registering. */
	const float gain = fabsf(mul);
	/* Grows the buffers for all channels together, so the single capacity holds for each. The 15
	   history samples are carried over to avoid a false jump at the block border. */
	if (vm->peak_type == TRUE_PEAK_METER && vm->tp_capacity < frames + TP_TAPS) {
		for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
			float *buf = bzalloc((frames + TP_TAPS) * sizeof(float));
			if (vm->tp_buffer[ch])
				memcpy(buf, vm->tp_buffer[ch], (TP_TAPS - 1) * sizeof(float));
			bfree(vm->tp_buffer[ch]);
			vm->tp_buffer[ch] = buf;
		}
		vm->tp_capacity = frames + TP_TAPS;
	}

	for (size_t ch = 0; ch < channels; ch++) {
		const float *x = raw[ch];
		float input_peak = 0.0f;
		double sum = 0.0;
		for (size_t i = 0; i < frames; i++) {
			float a = fabsf(x[i]);
			if (a > input_peak)
				input_peak = a;
			sum += (double)x[i] * (double)x[i];
		}

		/* Interpolation covers only points between samples, so the sample peak is the starting
		   value and the true peak can only raise it. */
		float peak = input_peak;
		if (vm->peak_type == TRUE_PEAK_METER) {
			float *buf = vm->tp_buffer[ch];
			memcpy(buf + TP_TAPS - 1, x, frames * sizeof(float));
			float tp = true_peak_of(buf, frames);
			/* Keeps the last 15 samples as history for the next block. The regions overlap when a
			   block has fewer than 15 frames, hence memmove. */
			memmove(buf, buf + frames, (TP_TAPS - 1) * sizeof(float));
			if (tp > peak)
				peak = tp;
		}

		/* The gain is squared because the sum holds squares: a gain of 0.5 quarters it, which
		   lowers the magnitude by about 6 dB. */
		vm->sum_squares[ch] += sum * (double)gain * (double)gain;
		if (peak * gain > vm->peak[ch])
			vm->peak[ch] = peak * gain;
		if (input_peak > vm->input_peak[ch])
			vm->input_peak[ch] = input_peak;
	}
	vm->channels = channels;
	vm->frames += frames;
}

/* Runs the meter's callbacks; true when one of them destroyed the meter. The lock is held. */
static bool volmeter_report(zoz_volmeter_t *vm)
{
	float magnitude[MAX_AUDIO_CHANNELS], peak[MAX_AUDIO_CHANNELS], input_peak[MAX_AUDIO_CHANNELS];
	for (size_t ch = 0; ch < MAX_AUDIO_CHANNELS; ch++) {
		if (ch < vm->channels && vm->frames) {
			/* RMS over the frames gathered since the last report. A full-scale sine has an RMS of
			   about 0.707 and reads about -3 dB. */
			magnitude[ch] = zoz_mul_to_db((float)sqrt(vm->sum_squares[ch] / (double)vm->frames));
			peak[ch] = zoz_mul_to_db(vm->peak[ch]);
			input_peak[ch] = zoz_mul_to_db(vm->input_peak[ch]);
		} else {
			magnitude[ch] = peak[ch] = input_peak[ch] = -INFINITY;
		}
	}
	/* The finished levels are in the local arrays by now, so the next interval can start clean
	   before any callback runs. */
	volmeter_reset_levels(vm);

	vm->in_callback = true;
	for (vm->cb_iter = 0; vm->cb_iter < (long)vm->callbacks.num; vm->cb_iter++) {
		struct volmeter_callback cb = vm->callbacks.array[vm->cb_iter];
		cb.callback(cb.param, magnitude, peak, input_peak);
	}
	vm->cb_iter = -1;
	vm->in_callback = false;
	return vm->destroy_pending;
}

void zoz_volmeter_process_source(struct zoz_source_audio_state *st, float *const raw[MAX_AUDIO_CHANNELS],
				 size_t channels, size_t frames, float mul, uint32_t rate)
{
	volmeter_lock();
	for (st->volmeter_iter = 0; st->volmeter_iter < (long)st->volmeters.num; st->volmeter_iter++) {
		zoz_volmeter_t *vm = st->volmeters.array[st->volmeter_iter];
		volmeter_measure(vm, raw, channels, frames, mul);

		/* Worked out in 64 bits so the product cannot overflow. 48000 Hz and 50 ms give 2400
		   frames; with blocks of 1024 the report comes after the third, covering all 3072 frames. */
		size_t interval_frames = (size_t)((uint64_t)rate * vm->interval_ms / 1000);
		if (vm->frames < interval_frames)
			continue;
		/* The destroy has already unlinked the meter and moved volmeter_iter back, so it can be
		   freed here and the loop goes on with the next one. */
		if (volmeter_report(vm))
			volmeter_free(vm);
	}
	st->volmeter_iter = -1;
	volmeter_unlock();
}
