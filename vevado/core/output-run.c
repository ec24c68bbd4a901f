/*
 * Runs an output from start to stop as a state machine driven by a task queue. Public calls check
 * the state and queue a task; the type reports back through the data capture and signal_stop
 * calls, which move the state on and queue the matching task. A run goes from idle through
 * starting to running, may circle through waiting and reconnecting, and ends in finishing, after
 * which the worker cleans up and returns it to idle. State, tasks and deadlines are guarded by
 * state_mutex, which is let go before calling the type, the signal handlers or the packet path.
 * Tasks carry a run number, so those left over from an earlier run are skipped.
 */
#include "output-internal.h"
#include "util/platform.h"
#include "util/dstr.h"

#include <errno.h>
#include <time.h>

/* Every output has one worker thread. Starting, stopping, reconnecting and every signal of the run happen on
 * it, so nothing is ever emitted on the thread that called zoz_output_start/_stop/_force_stop, and those
 * calls never wait for the worker (a caller may hold a mutex its own signal handlers take). */

/* Stop grace for a delayed stop whose encoders went quiet: the queue is then sent out at once. */
#define DELAY_STOP_GRACE_NS 2000000000ULL

/* Silent once the output is being destroyed. It is called without state_mutex, so a handler may
   call functions that take it, such as zoz_output_stop. */
static void emit(struct zoz_output *output, const char *signal)
{
	if (os_atomic_load_bool(&output->destroying))
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "output", output);
	signal_handler_signal(output->context.signals, signal, &cd);
	calldata_free(&cd);
}

static void emit_stop(struct zoz_output *output, int code, const char *last_error)
{
	if (os_atomic_load_bool(&output->destroying))
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "output", output);
	calldata_set_int(&cd, "code", code);
	/* A missing error is sent as an empty string, so that handlers find a string and not null. */
	calldata_set_string(&cd, "last_error", last_error ? last_error : "");
	signal_handler_signal(output->context.signals, "stop", &cd);
	calldata_free(&cd);
}

static void emit_reconnect(struct zoz_output *output, int timeout_sec)
{
	if (os_atomic_load_bool(&output->destroying))
		return;
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "output", output);
	calldata_set_int(&cd, "timeout_sec", timeout_sec);
	signal_handler_signal(output->context.signals, "reconnect", &cd);
	calldata_free(&cd);
}

/* Stamps the task with the current run and wakes the worker. The caller holds state_mutex, which
   keeps the run number and the queue in step. */
void output_push_task_locked(struct zoz_output *output, enum output_task_kind kind, int code)
{
	struct output_task task = {kind, code, output->run};
	da_push_back(output->tasks, &task);
	pthread_cond_signal(&output->state_cond);
}

/* Ends the run once, whoever asks first: the type, a stop, or running out of retries. Later
   requests return at the top. A caller that wants a certain stop code must set it before calling.
   Clearing the deadlines keeps a pending retry from firing while the run finishes. */
void output_request_finish_locked(struct zoz_output *output)
{
	if (output->finish_queued || output->state == OUTPUT_IDLE)
		return;
	output->finish_queued = true;
	output->state = OUTPUT_FINISHING;
	output->reconnect_deadline_ns = 0;
	output->delay_stop_deadline_ns = 0;
	/* The gate closes now so the type gets no more data once it asked to end. */
	os_atomic_store_bool(&output->capture, false);
	output_push_task_locked(output, OUTPUT_TASK_FINISH, 0);
}

/* Stores a masked copy of the message; null clears the error. It takes state_mutex itself, so it
   must be called without it, and the service is asked before the lock is taken. */
void output_set_last_error(struct zoz_output *output, const char *message)
{
	char *masked = message ? zoz_output_mask_secrets(message) : NULL;

	/* Secrets the service holds are masked wherever they appear, whatever the URL shape. */
	zoz_service_t *service = output->service;
	if (masked && service) {
		const uint32_t secrets[] = {ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY, ZOZ_SERVICE_CONNECT_INFO_PASSWORD,
					    ZOZ_SERVICE_CONNECT_INFO_BEARER_TOKEN,
					    ZOZ_SERVICE_CONNECT_INFO_ENCRYPT_PASSPHRASE};
		for (size_t i = 0; i < sizeof(secrets) / sizeof(secrets[0]); i++) {
			const char *secret = zoz_service_get_connect_info(service, secrets[i]);
			/* Values under three characters are left alone, since replacing them would break up
			   ordinary words: "ab" would turn "unable" into "un****le". */
			if (!secret || strlen(secret) < 3)
				continue;
			struct dstr text = {0};
			dstr_copy(&text, masked);
			dstr_replace(&text, secret, "****");
			bfree(masked);
			masked = bstrdup(text.array ? text.array : "");
			dstr_free(&text);
		}
	}

	pthread_mutex_lock(&output->state_mutex);
	/* The old text stays readable for callers holding it until the next error replaces it twice. */
	char *old = output->last_error;
	output->last_error = masked;
	pthread_mutex_unlock(&output->state_mutex);
	bfree(old);
}

/* ---- the run ---- */

static bool start_refused(struct zoz_output *output, const char *reason)
{
	/* Logs the reason, keeps it as the last error and returns false, so callers can return its
	   result directly. They must have released state_mutex, which storing the error takes. */
	blog(LOG_WARNING, "Output '%s' (%s) not started: %s", output->context.name, output->info.id, reason);
	output_set_last_error(output, reason);
	return false;
}

/* True means only that the start was queued. Whether the output connects is told later by the
   signals, and a failure then ends the run with a stop code. */
bool zoz_output_start(zoz_output_t *output)
{
	if (!output)
		return false;
	if (os_atomic_load_bool(&output->destroying))
		return false;

	/* An early look that spares the encoders and the service when a run is already going. The lock
	   is not held across their setup, so the state is checked again below. */
	pthread_mutex_lock(&output->state_mutex);
	bool busy = output->state != OUTPUT_IDLE;
	pthread_mutex_unlock(&output->state_mutex);
	if (busy)
		return start_refused(output, "The output is already active");

	if (!zoz_output_can_begin_data_capture(output)) {
		if (output->info.flags & ZOZ_OUTPUT_SERVICE && !output->service)
			return start_refused(output, "The output has no service");
		if (output->info.flags & ZOZ_OUTPUT_ENCODED)
			return start_refused(output, "The output has no encoder for every stream it carries");
		return start_refused(output, "The output has no video or audio to take");
	}
	if ((output->info.flags & ZOZ_OUTPUT_ENCODED) && !zoz_output_initialize_encoders(output)) {
		blog(LOG_WARNING, "Output '%s' (%s) not started: encoders not usable", output->context.name,
		     output->info.id);
		return false;
	}
	if (output->service && !zoz_service_initialize(output->service, output))
		return start_refused(output, "The service refused the output");

	/* The second check decides. Of two threads starting at the same time, the one that gets here
	   first claims the run and the other is refused. */
	pthread_mutex_lock(&output->state_mutex);
	if (output->state != OUTPUT_IDLE) {
		pthread_mutex_unlock(&output->state_mutex);
		return start_refused(output, "The output is already active");
	}
	/* A new number makes tasks still queued from the last run stale. It must change before the
	   start task is pushed, as the task copies it. */
	output->run++;
	output->state = OUTPUT_STARTING;
	output->stop_requested = false;
	output->began_once = false;
	output->start_signalled = false;
	output->finish_queued = false;
	output->stop_code = ZOZ_OUTPUT_SUCCESS;
	output->reconnect_code = ZOZ_OUTPUT_SUCCESS;
	output->reconnect_retries = 0;
	output->reconnect_deadline_ns = 0;
	output->delay_stop_deadline_ns = 0;
	output->paused = false;
	char *old_error = output->last_error;
	output->last_error = NULL;
	/* Set here and not when data flows, so the output reads as active from the moment start
	   returns. */
	os_atomic_store_bool(&output->active, true);
	os_atomic_store_bool(&output->reconnecting, false);
	os_atomic_store_long(&output->total_frames, 0);
	os_atomic_store_long(&output->active_delay_sec, 0);
	output_push_task_locked(output, OUTPUT_TASK_START, 0);
	pthread_mutex_unlock(&output->state_mutex);
	bfree(old_error);

	pthread_mutex_lock(&output->stats_mutex);
	output->bytes_base = 0;
	output->bytes_last = 0;
	output->dropped_base = 0;
	output->dropped_last = 0;
	pthread_mutex_unlock(&output->stats_mutex);

	blog(LOG_INFO, "Output '%s' (%s): starting", output->context.name, output->info.id);
	return true;
}

/* Stops are only queued, and only while a run can still be stopped. On an idle or finishing output
   the call does nothing. */
static void queue_stop(struct zoz_output *output, enum output_task_kind kind)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	if (output->state != OUTPUT_IDLE && output->state != OUTPUT_FINISHING)
		output_push_task_locked(output, kind, 0);
	pthread_mutex_unlock(&output->state_mutex);
}

void zoz_output_stop(zoz_output_t *output)
{
	queue_stop(output, OUTPUT_TASK_STOP);
}

void zoz_output_force_stop(zoz_output_t *output)
{
	queue_stop(output, OUTPUT_TASK_FORCE_STOP);
}

bool zoz_output_active(const zoz_output_t *output)
{
	return output ? os_atomic_load_bool(&output->active) : false;
}

bool zoz_output_reconnecting(const zoz_output_t *output)
{
	return output ? os_atomic_load_bool(&output->reconnecting) : false;
}

bool zoz_output_stopping(const zoz_output_t *output)
{
	if (!output)
		return false;
	/* The const is cast away because locking changes the mutex; the output's state is only read. */
	struct zoz_output *out = (struct zoz_output *)output;
	pthread_mutex_lock(&out->state_mutex);
	bool stopping = out->stop_requested && out->state != OUTPUT_IDLE;
	pthread_mutex_unlock(&out->state_mutex);
	return stopping;
}

bool zoz_output_can_pause(const zoz_output_t *output)
{
	return output && (output->info.flags & ZOZ_OUTPUT_CAN_PAUSE);
}

/* Works only while running and only when it changes something, so pausing twice or pausing during
   a reconnect returns false. */
bool zoz_output_pause(zoz_output_t *output, bool pause)
{
	if (!zoz_output_can_pause(output))
		return false;
	pthread_mutex_lock(&output->state_mutex);
	bool ok = output->state == OUTPUT_RUNNING && output->paused != pause;
	if (ok)
		output->paused = pause;
	pthread_mutex_unlock(&output->state_mutex);
	if (!ok)
		return false;
	/* Called after state_mutex is released, because it takes packets_mutex, and that one comes
	   first in the lock order. */
	output_packets_set_paused(output, pause);
	if (output->info.pause)
		output->info.pause(output->data, pause);
	blog(LOG_INFO, "Output '%s': %s", output->context.name, pause ? "paused" : "resumed");
	return true;
}

bool zoz_output_paused(const zoz_output_t *output)
{
	if (!output)
		return false;
	struct zoz_output *out = (struct zoz_output *)output;
	pthread_mutex_lock(&out->state_mutex);
	bool paused = out->paused;
	pthread_mutex_unlock(&out->state_mutex);
	return paused;
}

/* The length is picked up by task_start, so changing it leaves a run in progress on its active
   delay. The flags are read whenever a connection drops and so count at once. */
void zoz_output_set_delay(zoz_output_t *output, uint32_t delay_sec, uint32_t flags)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	output->delay_sec = delay_sec;
	output->delay_flags = flags;
	pthread_mutex_unlock(&output->state_mutex);
}

uint32_t zoz_output_get_delay(const zoz_output_t *output)
{
	return output ? output->delay_sec : 0;
}

uint32_t zoz_output_get_active_delay(const zoz_output_t *output)
{
	return output ? (uint32_t)os_atomic_load_long(&output->active_delay_sec) : 0;
}

void zoz_output_set_reconnect_settings(zoz_output_t *output, int retry_count, int retry_sec)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	/* Negative values become 0, and with 0 retries may_reconnect_locked refuses every reconnect. */
	output->reconnect_retry_max = retry_count > 0 ? retry_count : 0;
	output->reconnect_retry_sec = retry_sec > 0 ? retry_sec : 0;
	pthread_mutex_unlock(&output->state_mutex);
}

void zoz_output_set_reconnect_callback(zoz_output_t *output,
				       bool (*callback)(void *param, zoz_output_t *output, int code), void *param)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	output->reconnect_cb = callback;
	output->reconnect_cb_param = param;
	pthread_mutex_unlock(&output->state_mutex);
}

/* ---- plug-in side ---- */

bool zoz_output_begin_data_capture(zoz_output_t *output)
{
	/* The type calls this once it is connected and ready for data. It opens the flow, marks the
	   run as running and queues the signals for the worker. Calling it again while running returns
	   true and changes nothing. */
	if (!output || os_atomic_load_bool(&output->destroying))
		return false;

	pthread_mutex_lock(&output->state_mutex);
	enum output_run_state state = output->state;
	/* The gate is still open when a preserved delay went on collecting through a reconnect. The
	   existing hooks are then reused, so the encoders are not restarted. */
	bool already = os_atomic_load_bool(&output->capture);
	/* Remembered so that the check after hooking can tell this run from a newer one that began
	   meanwhile. */
	uint64_t run = output->run;
	pthread_mutex_unlock(&output->state_mutex);
	if (state != OUTPUT_STARTING && state != OUTPUT_RECONNECTING && state != OUTPUT_RECONNECT_WAIT)
		return state == OUTPUT_RUNNING;

	/* Done without state_mutex, because starting encoders takes packets_mutex and a failure stores
	   an error, which needs state_mutex. */
	if (!already && !output_hook_capture(output))
		return false;

	pthread_mutex_lock(&output->state_mutex);
	if (output->run != run || output->state == OUTPUT_FINISHING || output->state == OUTPUT_IDLE) {
		/* Stopped meanwhile: the finish may already have run, so what was just opened is closed here. */
		bool same_run = output->run == run;
		pthread_mutex_unlock(&output->state_mutex);
		if (!already && same_run)
			output_unhook_capture(output);
		return false;
	}
	os_atomic_store_bool(&output->capture, true);
	/* Coming from any state but starting means a reconnect, which is told as "reconnect_success"
	   instead of a second "activate" and "start". The retry count goes back to 0, so the next drop
	   gets the full number of attempts. */
	bool reconnected = output->state != OUTPUT_STARTING;
	output->state = OUTPUT_RUNNING;
	output->began_once = true;
	output->reconnect_deadline_ns = 0;
	if (reconnected) {
		output->reconnect_retries = 0;
		os_atomic_store_bool(&output->reconnecting, false);
		output_push_task_locked(output, OUTPUT_TASK_RECONNECT_SUCCESS, 0);
	} else {
		output_push_task_locked(output, OUTPUT_TASK_BEGIN, 0);
	}
	pthread_mutex_unlock(&output->state_mutex);
	return true;
}

/* The type says it has finished. Only the gate closes here; encoders are stopped later on the
   worker, so this can be called from the type's own threads without waiting for them. */
void zoz_output_end_data_capture(zoz_output_t *output)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	output_request_finish_locked(output);
	pthread_mutex_unlock(&output->state_mutex);
}

static bool delay_preserved(struct zoz_output *output)
{
	return os_atomic_load_long(&output->active_delay_sec) > 0 && (output->delay_flags & ZOZ_OUTPUT_DELAY_PRESERVE);
}

/* Decides whether a drop is worth a retry. A lost connection counts once data has flowed in this
   run or a series of retries is going on. A failed connect counts only inside a series, so a first
   start that cannot connect ends the run instead of being repeated. Other codes end it too. */
static bool may_reconnect_locked(struct zoz_output *output, int code)
{
	if (output->reconnect_retry_max <= 0 || output->stop_requested || output->finish_queued)
		return false;
	bool in_series = output->state == OUTPUT_RECONNECTING || output->state == OUTPUT_RECONNECT_WAIT;
	if (code == ZOZ_OUTPUT_DISCONNECTED)
		return output->began_once || in_series;
	if (code == ZOZ_OUTPUT_CONNECT_FAILED)
		return in_series;
	return false;
}

/* The type reports that its connection ended. This either begins the wait for a retry or finishes
   the run with the given code. Reports made when idle or already finishing are ignored. */
void zoz_output_signal_stop(zoz_output_t *output, int code)
{
	if (!output)
		return;
	pthread_mutex_lock(&output->state_mutex);
	if (output->state == OUTPUT_IDLE || output->finish_queued) {
		pthread_mutex_unlock(&output->state_mutex);
		return;
	}
	bool (*cb)(void *, zoz_output_t *, int) = output->reconnect_cb;
	void *cb_param = output->reconnect_cb_param;
	bool reconnect = may_reconnect_locked(output, code);
	pthread_mutex_unlock(&output->state_mutex);

	/* The front end's callback is asked without any output lock held. */
	if (reconnect && cb)
		reconnect = cb(cb_param, output, code);

	/* The state is read again, because a stop or a finish may have come in while the callback was
	   being asked. */
	pthread_mutex_lock(&output->state_mutex);
	if (output->state == OUTPUT_IDLE || output->finish_queued) {
		pthread_mutex_unlock(&output->state_mutex);
		return;
	}
	if (reconnect && !output->stop_requested) {
		/* Only the first drop of a series is remembered. If DISCONNECTED is followed by several
		   CONNECT_FAILED, the run still ends with DISCONNECTED when the retries run out. */
		if (output->state == OUTPUT_RUNNING || output->state == OUTPUT_STARTING)
			output->reconnect_code = code;
		output->state = OUTPUT_RECONNECT_WAIT;
		os_atomic_store_bool(&output->reconnecting, true);
		/* The type's connection is gone: nothing more reaches it, unless a preserved delay keeps
		 * collecting for the next connection. */
		if (!delay_preserved(output))
			os_atomic_store_bool(&output->capture, false);
		output_push_task_locked(output, OUTPUT_TASK_RECONNECT, code);
	} else {
		/* Set before the finish is requested, as task_finish reads it to tell listeners why the
		   run ended. */
		output->stop_code = code;
		output_request_finish_locked(output);
	}
	pthread_mutex_unlock(&output->state_mutex);
}

/* ---- worker ---- */

static void run_type_start(struct zoz_output *output, uint64_t run)
{
	/* Called without state_mutex, because the type may call zoz_output_begin_data_capture or
	   zoz_output_signal_stop from inside its start. Success here does not yet mean running; the
	   type reports that by beginning the capture. */
	bool ok = output->info.start(output->data);
	if (ok)
		return;
	pthread_mutex_lock(&output->state_mutex);
	/* A start that failed without saying why ends as an error (or is retried while reconnecting). */
	if (output->run == run && !output->finish_queued && output->state != OUTPUT_RECONNECT_WAIT &&
	    output->state != OUTPUT_RUNNING) {
		/* Inside a series the failure is passed on as CONNECT_FAILED, which leads to the next
		   attempt. On a first start it becomes ERROR, which ends the run. */
		bool in_series = output->state == OUTPUT_RECONNECTING;
		pthread_mutex_unlock(&output->state_mutex);
		zoz_output_signal_stop(output, in_series ? ZOZ_OUTPUT_CONNECT_FAILED : ZOZ_OUTPUT_ERROR);
		return;
	}
	pthread_mutex_unlock(&output->state_mutex);
}

/* Clears what an earlier run left, fixes the delay for this one and starts the type. Only encoded
   outputs can be delayed, as the delay queue holds packets; for raw ones the delay stays 0. */
static void task_start(struct zoz_output *output, uint64_t run)
{
	uint32_t delay = 0;
	pthread_mutex_lock(&output->state_mutex);
	if (output->info.flags & ZOZ_OUTPUT_ENCODED)
		delay = output->delay_sec;
	pthread_mutex_unlock(&output->state_mutex);

	output_reset_packets(output, false);
	os_atomic_store_long(&output->active_delay_sec, (long)delay);
	if (delay)
		emit(output, "starting");
	run_type_start(output, run);
}

/* Handles the four ways to stop. Between retries the run just finishes. With a delay, the queue
   runs out first and task_delay_drained stops the type. Without one, the encoders are drained and
   the type is stopped now. A force stop throws the waiting packets away and ends the run at once. */
static void task_stop(struct zoz_output *output, bool force)
{
	pthread_mutex_lock(&output->state_mutex);
	enum output_run_state state = output->state;
	bool again = output->stop_requested;
	output->stop_requested = true;
	/* A repeated normal stop is ignored, but a force stop after a normal one goes on, so a slow or
	   delayed stop can be cut short. */
	if (state == OUTPUT_IDLE || state == OUTPUT_FINISHING || (again && !force)) {
		pthread_mutex_unlock(&output->state_mutex);
		return;
	}
	bool waiting = state == OUTPUT_RECONNECT_WAIT;
	bool capturing = os_atomic_load_bool(&output->capture);
	bool delayed = !force && capturing && os_atomic_load_long(&output->active_delay_sec) > 0;
	if (waiting) {
		/* Nothing runs between retries: the stop ends the run at once. */
		output->stop_code = ZOZ_OUTPUT_SUCCESS;
		output_request_finish_locked(output);
	}
	if (delayed) {
		/* A fallback in case no more packets arrive to move the queue along: with a 20 s delay the
		   worker sends the rest after 22 s. */
		output->delay_stop_deadline_ns =
			os_gettime_ns() + (uint64_t)os_atomic_load_long(&output->active_delay_sec) * 1000000000ULL +
			DELAY_STOP_GRACE_NS;
	}
	pthread_mutex_unlock(&output->state_mutex);

	if (waiting)
		return;
	/* A delayed stop keeps what was captured up to now: the cut is made before anyone hears of it. */
	if (delayed)
		output_begin_delay_stop(output);
	if (!again)
		emit(output, "stopping");
	if (delayed)
		return;

	if (force) {
		output_reset_packets(output, false);
	} else {
		/* Draining comes before flushing, because the packets it brings out of the codecs land in
		   the lists that the flush then empties. */
		if (capturing && (output->info.flags & ZOZ_OUTPUT_ENCODED))
			output_drain_encoders(output);
		output_flush_packets(output);
	}

	/* The type gets the stop time in nanoseconds, or 0 when it is forced. */
	output->info.stop(output->data, force ? 0 : os_gettime_ns());

	/* A force stop, or a stop before any data flowed, does not wait for the type to finish. */
	pthread_mutex_lock(&output->state_mutex);
	/* Otherwise the run stays open until the type calls zoz_output_end_data_capture or
	   zoz_output_signal_stop, which gives it time to write out its last data. */
	if (force || !capturing)
		output_request_finish_locked(output);
	pthread_mutex_unlock(&output->state_mutex);
}

/* The second half of a delayed stop, reached when the queue has run empty or its deadline has
   passed. Clearing the deadline keeps the second of these from stopping the type again. */
static void task_delay_drained(struct zoz_output *output)
{
	pthread_mutex_lock(&output->state_mutex);
	bool live = output->state != OUTPUT_IDLE && output->state != OUTPUT_FINISHING;
	output->delay_stop_deadline_ns = 0;
	pthread_mutex_unlock(&output->state_mutex);
	if (!live)
		return;
	output_flush_packets(output);
	output->info.stop(output->data, os_gettime_ns());
}

static void task_reconnect(struct zoz_output *output, int code)
{
	pthread_mutex_lock(&output->state_mutex);
	if (output->state != OUTPUT_RECONNECT_WAIT) {
		pthread_mutex_unlock(&output->state_mutex);
		return;
	}
	/* Counts this attempt before comparing. With a limit of 3, the first three drops are retried
	   and the fourth ends the run; a successful reconnect sets the count back to 0. */
	output->reconnect_retries++;
	if (output->reconnect_retries > output->reconnect_retry_max) {
		/* Out of retries: the run ends with the code that started the series. */
		output->stop_code = output->reconnect_code != ZOZ_OUTPUT_SUCCESS ? output->reconnect_code : code;
		output_request_finish_locked(output);
		pthread_mutex_unlock(&output->state_mutex);
		blog(LOG_WARNING, "Output '%s': reconnect failed after %d attempts", output->context.name,
		     output->reconnect_retry_max);
		return;
	}
	int retry_sec = output->reconnect_retry_sec;
	int attempt = output->reconnect_retries;
	bool keep_flowing = delay_preserved(output);
	if (!keep_flowing)
		os_atomic_store_bool(&output->capture, false);
	pthread_mutex_unlock(&output->state_mutex);

	/* Without a preserved delay the encoders are let go and the waiting packets released, so the
	   next connection starts afresh with its own keyframe and timestamps. */
	if (!keep_flowing) {
		output_unhook_capture(output);
		output_reset_packets(output, false);
	}

	/* The next connection's counters start from zero; what this one did is kept in the totals. */
	if (output->info.get_total_bytes)
		zoz_output_get_total_bytes(output);

	blog(LOG_WARNING, "Output '%s': disconnected (%d), reconnecting in %d s (attempt %d of %d)",
	     output->context.name, code, retry_sec, attempt, output->reconnect_retry_max);
	emit_reconnect(output, retry_sec);

	/* The wait is timed from after the signal, so slow handlers do not shorten it. The state is
	   checked again because the run may have been finished while unlocked. With a retry time of 0
	   the deadline is already due on the worker's next pass. */
	pthread_mutex_lock(&output->state_mutex);
	if (output->state == OUTPUT_RECONNECT_WAIT)
		output->reconnect_deadline_ns = os_gettime_ns() + (uint64_t)retry_sec * 1000000000ULL;
	pthread_mutex_unlock(&output->state_mutex);
}

static void reconnect_attempt(struct zoz_output *output)
{
	pthread_mutex_lock(&output->state_mutex);
	output->reconnect_deadline_ns = 0;
	if (output->state != OUTPUT_RECONNECT_WAIT) {
		pthread_mutex_unlock(&output->state_mutex);
		return;
	}
	/* Moving out of the waiting state lets a failure reported by this attempt begin a new wait,
	   and run_type_start can tell that it is inside a series. */
	output->state = OUTPUT_RECONNECTING;
	uint64_t run = output->run;
	pthread_mutex_unlock(&output->state_mutex);

	/* The type closed its connection when it signalled the drop; a fresh start connects again. */
	if (output->info.get_total_bytes)
		zoz_output_get_total_bytes(output);
	run_type_start(output, run);
}

static void task_finish(struct zoz_output *output)
{
	/* Encoders are stopped and packets released before the state returns to idle. A new start is
	   refused until then, so two runs cannot share the hooks. */
	output_unhook_capture(output);
	output_reset_packets(output, false);

	pthread_mutex_lock(&output->state_mutex);
	int code = output->stop_code;
	bool stopped_by_user = output->stop_requested;
	/* Copied under the lock, because the stored text may be replaced and freed by another thread
	   while the handlers run. */
	char *last_error = output->last_error ? bstrdup(output->last_error) : NULL;
	/* A normal end that the user asked for is reported without an error, even if some earlier
	   trouble in the run had left one. */
	if (code == ZOZ_OUTPUT_SUCCESS && stopped_by_user) {
		bfree(last_error);
		last_error = NULL;
	}
	output->state = OUTPUT_IDLE;
	output->paused = false;
	output->reconnect_deadline_ns = 0;
	output->delay_stop_deadline_ns = 0;
	os_atomic_store_long(&output->active_delay_sec, 0);
	os_atomic_store_bool(&output->reconnecting, false);
	/* Published before the signal: handlers of "stop" already read the output as inactive. */
	os_atomic_store_bool(&output->active, false);
	pthread_mutex_unlock(&output->state_mutex);

	if (code == ZOZ_OUTPUT_SUCCESS)
		blog(LOG_INFO, "Output '%s' (%s): stopped", output->context.name, output->info.id);
	else
		blog(LOG_WARNING, "Output '%s' (%s): stopped with code %d: %s", output->context.name, output->info.id,
		     code, last_error ? last_error : "");

	/* The output is idle by now, so a handler may start it again. The new start task waits in the
	   queue until this function has returned, which puts "deactivate" of the old run ahead of the
	   new run's signals. */
	emit_stop(output, code, last_error);
	emit(output, "deactivate");
	bfree(last_error);
}

/* Runs on the worker without state_mutex; the tasks lock it where they need it. Stale tasks were
   sorted out by the caller. */
static void run_task(struct zoz_output *output, const struct output_task *task)
{
	switch (task->kind) {
	case OUTPUT_TASK_START:
		task_start(output, task->run);
		break;
	case OUTPUT_TASK_STOP:
		task_stop(output, false);
		break;
	case OUTPUT_TASK_FORCE_STOP:
		task_stop(output, true);
		break;
	case OUTPUT_TASK_BEGIN:
		emit(output, "activate");
		emit(output, "start");
		break;
	case OUTPUT_TASK_RECONNECT:
		task_reconnect(output, task->code);
		break;
	case OUTPUT_TASK_RECONNECT_SUCCESS:
		blog(LOG_INFO, "Output '%s': reconnected", output->context.name);
		emit(output, "reconnect_success");
		break;
	case OUTPUT_TASK_DELAY_DRAINED:
		task_delay_drained(output);
		break;
	case OUTPUT_TASK_FINISH:
		task_finish(output);
		break;
	}
}

/* Sleeps until the deadline or a signal. The deadline is on the os_gettime_ns clock, but the
   condition waits by real time, so the time left is added to the current real time. The caller
   holds state_mutex, and it looks at everything again on waking, so an early wake does no harm. */
static void timed_wait(struct zoz_output *output, uint64_t deadline_ns)
{
	uint64_t now = os_gettime_ns();
	if (deadline_ns <= now)
		return;
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	uint64_t wait = deadline_ns - now;
	/* The nanoseconds may pass one second and are carried over: waiting 2700000000 ns from a
	   tv_nsec of 600000000 gives 1300000000, so 3 s are added and 300000000 ns remain. */
	uint64_t nsec = (uint64_t)ts.tv_nsec + wait % 1000000000ULL;
	ts.tv_sec += (time_t)(wait / 1000000000ULL + nsec / 1000000000ULL);
	ts.tv_nsec = (long)(nsec % 1000000000ULL);
	pthread_cond_timedwait(&output->state_cond, &output->state_mutex, &ts);
}

static __thread const struct zoz_output *current_worker_output;

/* Tells whether the caller is on this output's own worker thread. That thread cannot wait for
   itself, so output_worker_free must not run there. */
bool output_on_worker(const struct zoz_output *output)
{
	return output && current_worker_output == output;
}

static void *worker_thread(void *param)
{
	struct zoz_output *output = param;
	current_worker_output = output;
	os_set_thread_name("vevado: output");

	pthread_mutex_lock(&output->state_mutex);
	for (;;) {
		/* Tasks come before the exit check, so a force stop queued by output_worker_free, and the
		   finish that follows it, are still carried out before the thread ends. */
		if (output->tasks.num) {
			struct output_task task = output->tasks.array[0];
			da_erase(output->tasks, 0);
			/* Compared under the lock. A task of an earlier run is dropped, so that an old stop or
			   reconnect cannot hit the run that came after it. */
			bool stale = task.run != output->run;
			pthread_mutex_unlock(&output->state_mutex);
			if (!stale)
				run_task(output, &task);
			pthread_mutex_lock(&output->state_mutex);
			continue;
		}
		if (output->worker_exit)
			break;

		uint64_t now = os_gettime_ns();
		if (output->reconnect_deadline_ns && output->reconnect_deadline_ns <= now) {
			pthread_mutex_unlock(&output->state_mutex);
			reconnect_attempt(output);
			pthread_mutex_lock(&output->state_mutex);
			continue;
		}
		if (output->delay_stop_deadline_ns && output->delay_stop_deadline_ns <= now) {
			/* Cleared before queueing, or the loop would find the deadline still due and queue the
			   same task again. */
			output->delay_stop_deadline_ns = 0;
			output_push_task_locked(output, OUTPUT_TASK_DELAY_DRAINED, 0);
			continue;
		}

		/* Sleeps until the earlier of the two deadlines, where 0 means not set. With neither set,
		   only a signal wakes the worker. */
		uint64_t deadline = output->reconnect_deadline_ns;
		if (output->delay_stop_deadline_ns && (!deadline || output->delay_stop_deadline_ns < deadline))
			deadline = output->delay_stop_deadline_ns;
		if (deadline)
			timed_wait(output, deadline);
		else
			pthread_cond_wait(&output->state_cond, &output->state_mutex);
	}
	pthread_mutex_unlock(&output->state_mutex);
	return NULL;
}

bool output_worker_init(struct zoz_output *output)
{
	output->worker_exit = false;
	if (pthread_create(&output->worker, NULL, worker_thread, output) != 0)
		return false;
	/* Recorded so that output_worker_free joins only a thread that exists; it can be called even
	   when creation failed. */
	output->worker_started = true;
	return true;
}

/* Ends the worker and waits for it. A run already finishing has its finish task in the queue, so
   only a live run needs the force stop pushed here. */
void output_worker_free(struct zoz_output *output)
{
	if (!output->worker_started)
		return;
	pthread_mutex_lock(&output->state_mutex);
	output->worker_exit = true;
	/* A running output stops at once on its own thread; its signals are no longer emitted. */
	if (output->state != OUTPUT_IDLE && output->state != OUTPUT_FINISHING)
		output_push_task_locked(output, OUTPUT_TASK_FORCE_STOP, 0);
	/* No retry may begin any more, and the worker need not sleep through an old deadline. */
	output->reconnect_deadline_ns = 0;
	output->delay_stop_deadline_ns = 0;
	/* Needed when no task was pushed, since an idle worker sleeps without a time limit and would
	   not notice worker_exit. */
	pthread_cond_signal(&output->state_cond);
	pthread_mutex_unlock(&output->state_mutex);
	/* The lock is released first, because the worker needs it to see the flag and leave its loop. */
	pthread_join(output->worker, NULL);
	output->worker_started = false;
}
