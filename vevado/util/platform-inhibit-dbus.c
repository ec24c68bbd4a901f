/*
 * Asks the desktop's screen saver service to hold off, and keeps the cookie that undoes the
 * request. Creation opens a private bus connection and checks that the service is present; if not,
 * the object still exists and its state changes succeed without a bus call. Switching on stores
 * the cookie from Inhibit, and switching off sends it back with UnInhibit. The mutex covers
 * switching only, so destroy must run after other threads are done with the object.
 */
#define _GNU_SOURCE
#include "platform.h"
#include "base.h"
#include "bmem.h"
#include "utf8.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <dbus/dbus.h>

/* Sleep inhibition through the desktop's screen saver service on the session bus. */

#define SCREENSAVER_NAME "org.freedesktop.ScreenSaver"
#define SCREENSAVER_PATH "/org/freedesktop/ScreenSaver"
#define SCREENSAVER_IFACE "org.freedesktop.ScreenSaver"
/* The mutex is held during a call, so another thread switching the same object may wait this long
   too. */
#define DBUS_CALL_TIMEOUT_MS 2000

struct os_inhibit_info {
	pthread_mutex_t mutex;
	DBusConnection *connection; /* NULL: null inhibitor */
	char *reason;
	/* Meaningful only while `active` is true and there is a connection. */
	uint32_t cookie;
	/* Last state that was set successfully; a null inhibitor tracks it too. */
	bool active;
};

/* The session bus address from the environment, else the standard per-user
 * socket; NULL when neither exists. libdbus would otherwise try to launch a bus
 * daemon, which a studio must not do on its own. The environment is read at
 * each creation rather than cached for the process. */
static char *session_bus_address(void)
{
	const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	char *out = NULL;

	if (address && *address)
		return bstrdup(address);
	if (runtime && *runtime == '/') {
		/* sizeof counts the terminator: "/run/user/1000" has 14 characters, plus 15 makes 29
		   bytes. */
		size_t size = strlen(runtime) + sizeof("unix:path=/bus");
		out = bmalloc(size);
		snprintf(out, size, "unix:path=%s/bus", runtime);
		/* access needs the bare path, so the "unix:path=" prefix is skipped. */
		if (access(out + strlen("unix:path="), F_OK) != 0) {
			bfree(out);
			out = NULL;
		}
	}
	return out;
}

static DBusConnection *connect_screensaver(void)
{
	DBusConnection *connection;
	DBusError error;
	bool has_owner;

	char *address = session_bus_address();

	if (!address)
		return NULL;

	dbus_threads_init_default();
	dbus_error_init(&error);
	/* A private connection can be closed here without cutting off other libdbus users in the
	   process. */
	connection = dbus_connection_open_private(address, &error);
	bfree(address);
	/* Opening only connects the socket; the bus accepts calls after registration. */
	if (connection && !dbus_bus_register(connection, &error)) {
		dbus_connection_close(connection);
		dbus_connection_unref(connection);
		connection = NULL;
	}
	/* Failures to open and to register both end here, with the reason in `error`. */
	if (!connection) {
		blog(LOG_INFO, "Sleep inhibition unavailable: %s", error.message ? error.message : "no session bus");
		dbus_error_free(&error);
		return NULL;
	}
	/* With this flag set, libdbus would end the process when the bus goes away. */
	dbus_connection_set_exit_on_disconnect(connection, false);

	has_owner = dbus_bus_name_has_owner(connection, SCREENSAVER_NAME, &error);
	if (dbus_error_is_set(&error))
		dbus_error_free(&error);
	/* A failed query also returns false, so it is treated like a missing service. */
	if (!has_owner) {
		blog(LOG_INFO, "Sleep inhibition unavailable: no %s service", SCREENSAVER_NAME);
		dbus_connection_close(connection);
		dbus_connection_unref(connection);
		return NULL;
	}
	return connection;
}

os_inhibit_t *os_inhibit_sleep_create(const char *reason)
{
	struct os_inhibit_info *info = bzalloc(sizeof(*info));

	pthread_mutex_init(&info->mutex, NULL);
	/* The bus aborts the process on strings that are not UTF-8. */
	info->reason = bstrdup(reason && utf8_is_valid(reason, strlen(reason)) ? reason : "");
	info->connection = connect_screensaver();
	return info;
}

/* Sends a method call and returns its reply (caller unrefs), NULL on failure. */
static DBusMessage *call_screensaver(DBusConnection *connection, DBusMessage *call)
{
	DBusMessage *reply;
	DBusError error;

	dbus_error_init(&error);
	/* An error reply from the service also comes back as NULL with `error` filled. */
	reply = dbus_connection_send_with_reply_and_block(connection, call, DBUS_CALL_TIMEOUT_MS, &error);
	if (!reply) {
		blog(LOG_WARNING, "Sleep inhibition call %s failed: %s", dbus_message_get_member(call),
		     error.message ? error.message : "no reply");
		dbus_error_free(&error);
	}
	return reply;
}

static bool inhibit(struct os_inhibit_info *info)
{
	/* The program's file name may hold any bytes, so it needs the same UTF-8 check as the reason. */
	const char *app = utf8_is_valid(program_invocation_short_name, strlen(program_invocation_short_name))
				  ? program_invocation_short_name
				  : "vevado";
	const char *reason = info->reason;
	DBusMessage *call, *reply;
	dbus_uint32_t cookie = 0;
	DBusError error;
	bool ok;

	call = dbus_message_new_method_call(SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_IFACE, "Inhibit");
	if (!call)
		return false;
	/* libdbus takes the address of each value, for strings the address of the pointer, hence the
	   local `reason`. */
	dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
	reply = call_screensaver(info->connection, call);
	dbus_message_unref(call);
	if (!reply)
		return false;

	dbus_error_init(&error);
	/* Fails if the reply does not hold a uint32; `active` then stays false and the stored cookie
	   is not used. */
	ok = dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
	if (!ok) {
		blog(LOG_WARNING, "Sleep inhibition: unexpected reply: %s", error.message ? error.message : "");
		dbus_error_free(&error);
	}
	dbus_message_unref(reply);

	info->cookie = cookie;
	return ok;
}

static bool uninhibit(struct os_inhibit_info *info)
{
	dbus_uint32_t cookie = info->cookie;
	DBusMessage *call, *reply;

	call = dbus_message_new_method_call(SCREENSAVER_NAME, SCREENSAVER_PATH, SCREENSAVER_IFACE, "UnInhibit");
	if (!call)
		return false;
	dbus_message_append_args(call, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
	reply = call_screensaver(info->connection, call);
	dbus_message_unref(call);
	if (!reply)
		return false;
	/* Only the arrival of a reply matters; its content is not read. */
	dbus_message_unref(reply);
	return true;
}

bool os_inhibit_sleep_set_active(os_inhibit_t *info, bool active)
{
	bool ok = true;

	if (!info)
		return false;

	pthread_mutex_lock(&info->mutex);
	/* Repeating a state sends nothing; a second Inhibit would overwrite the cookie needed to undo
	   the first. */
	if (info->connection && info->active != active)
		ok = active ? inhibit(info) : uninhibit(info);
	/* After a failure the old state stays, so the same request can be tried again. */
	if (ok)
		info->active = active;
	pthread_mutex_unlock(&info->mutex);
	return ok;
}

void os_inhibit_sleep_destroy(os_inhibit_t *info)
{
	if (!info)
		return;

	/* Needs the open connection, and takes the mutex itself. A private connection must then be
	   closed before its last reference is dropped. */
	os_inhibit_sleep_set_active(info, false);
	if (info->connection) {
		dbus_connection_close(info->connection);
		dbus_connection_unref(info->connection);
	}
	pthread_mutex_destroy(&info->mutex);
	bfree(info->reason);
	bfree(info);
}
