/*
 * Runs the os_inhibit_sleep functions against a private session bus, so the desktop's own screen
 * saver is not involved. The fixture spawns a dbus-daemon, reads its address from a pipe and
 * exports it in DBUS_SESSION_BUS_ADDRESS, where the fake service picks it up; the fake can
 * therefore start only after SetUp. It answers on its own thread and stores Inhibit and UnInhibit
 * calls under a mutex, and the tests compare that list with the switches they made. The last test
 * starts no fake, which leaves the service name without an owner.
 */
#include <gtest/gtest.h>

#include "util/platform.h"

#include <dbus/dbus.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *kDaemon = "/usr/bin/dbus-daemon";

/* A screen saver service on its own bus connection: records every call, answers
 * Inhibit with a fixed cookie and refuses reasons equal to "refuse". */
class FakeScreenSaver {
public:
	// Given out for each accepted Inhibit; the tests expect the same number back in UnInhibit.
	static constexpr dbus_uint32_t kCookie = 77;

	struct Call {
		std::string member;
		std::string app, reason;
		dbus_uint32_t cookie = 0;
	};

	~FakeScreenSaver() { stop(); }

	// On failure conn may stay open; stop(), which the destructor also runs, closes it.
	bool start()
	{
		DBusError error;
		dbus_error_init(&error);
		/* Opened by address: libdbus caches the session address per process. */
		conn = dbus_connection_open_private(getenv("DBUS_SESSION_BUS_ADDRESS"), &error);
		if (!conn || !dbus_bus_register(conn, &error)) {
			dbus_error_free(&error);
			return false;
		}
		dbus_connection_set_exit_on_disconnect(conn, false);
		// Without queueing, another owner of the name makes start() fail instead of leaving the
		// fake in line while calls go elsewhere.
		int ret =
			dbus_bus_request_name(conn, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
		if (ret != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
			dbus_error_free(&error);
			return false;
		}
		// The name is owned before the thread starts, so a call sent right after start() returned
		// is already routed to this connection.
		worker = std::thread([this] { run(); });
		return true;
	}

	// Joins the worker before touching conn, because run() uses it without a lock. A repeated call
	// finds no thread and a null conn, so the destructor may follow an explicit stop.
	void stop()
	{
		running = false;
		if (worker.joinable())
			worker.join();
		if (conn) {
			// libdbus requires a private connection to be closed before its last reference goes.
			dbus_connection_close(conn);
			dbus_connection_unref(conn);
			conn = nullptr;
		}
	}

	std::vector<Call> calls()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return recorded;
	}

private:
	DBusConnection *conn = nullptr;
	std::thread worker;
	std::atomic<bool> running{true};
	std::mutex mutex;
	std::vector<Call> recorded;

	void run()
	{
		// The 20 ms limit bounds how long an idle worker takes to notice that running went false;
		// a lost connection ends the loop too.
		while (running && dbus_connection_read_write(conn, 20)) {
			while (DBusMessage *msg = dbus_connection_pop_message(conn)) {
				handle(msg);
				dbus_message_unref(msg);
			}
		}
	}

	void handle(DBusMessage *msg)
	{
		const char *iface = "org.freedesktop.ScreenSaver";
		DBusMessage *reply = nullptr;
		Call call;

		if (dbus_message_is_method_call(msg, iface, "Inhibit")) {
			const char *app = "", *reason = "";
			dbus_message_get_args(msg, nullptr, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason,
					      DBUS_TYPE_INVALID);
			// The strings point into msg, so they are copied before run() drops the message.
			call = {"Inhibit", app, reason, 0};
			if (call.reason == "refuse") {
				reply = dbus_message_new_error(msg, DBUS_ERROR_ACCESS_DENIED, "refused");
			} else {
				dbus_uint32_t cookie = kCookie;
				reply = dbus_message_new_method_return(msg);
				dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
			}
		} else if (dbus_message_is_method_call(msg, iface, "UnInhibit")) {
			dbus_uint32_t cookie = 0;
			dbus_message_get_args(msg, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
			call = {"UnInhibit", "", "", cookie};
			reply = dbus_message_new_method_return(msg);
		} else {
			// Bus signals such as NameAcquired also end up here and are neither recorded nor
			// answered.
			return;
		}

		/* Record before replying: the caller looks only after its call returned. */
		{
			std::lock_guard<std::mutex> lock(mutex);
			recorded.push_back(call);
		}
		dbus_connection_send(conn, reply, nullptr);
		dbus_connection_flush(conn);
		dbus_message_unref(reply);
	}
};

class InhibitDbus : public ::testing::Test {
protected:
	pid_t daemon_pid = -1;
	std::string old_address;
	bool had_address = false;

	void SetUp() override
	{
		if (access(kDaemon, X_OK) != 0)
			GTEST_SKIP() << "no dbus-daemon";
		dbus_threads_init_default();

		const char *old = getenv("DBUS_SESSION_BUS_ADDRESS");
		had_address = old != nullptr;
		if (old)
			old_address = old;

		int fds[2];
		ASSERT_EQ(pipe(fds), 0);
		std::string print = "--print-address=" + std::to_string(fds[1]);
		// With --nofork the spawned process stays the daemon, so daemon_pid is the one to signal
		// and reap. The child inherits the pipe: a write end of 5 gives --print-address=5.
		char *argv[] = {(char *)kDaemon, (char *)"--session", (char *)"--nofork", (char *)print.c_str(),
				nullptr};
		ASSERT_EQ(posix_spawn(&daemon_pid, kDaemon, nullptr, nullptr, argv, environ), 0);
		// Once the parent's write end is closed, a daemon that dies early yields end of file
		// instead of a 10 s wait.
		close(fds[1]);

		/* The daemon prints its address once it listens; wait a bounded time. */
		std::string address;
		struct pollfd pfd = {fds[0], POLLIN, 0};
		char buf[512];
		// The address may arrive in pieces; each one restarts the 10 s limit.
		while (address.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0) {
			ssize_t got = read(fds[0], buf, sizeof(buf));
			if (got <= 0)
				break;
			address.append(buf, (size_t)got);
		}
		close(fds[0]);
		ASSERT_NE(address.find('\n'), std::string::npos) << "dbus-daemon printed no address";
		address.resize(address.find('\n'));
		setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
	}

	void TearDown() override
	{
		if (daemon_pid > 0) {
			// Guarded because the pid is still -1 when SetUp ended before the spawn, and kill(-1)
			// signals every process it may reach.
			kill(daemon_pid, SIGTERM);
			waitpid(daemon_pid, nullptr, 0);
		}
		if (had_address)
			setenv("DBUS_SESSION_BUS_ADDRESS", old_address.c_str(), 1);
		else
			unsetenv("DBUS_SESSION_BUS_ADDRESS");
	}
};

} // namespace

// Five switches and the destroy must give four bus calls, since repeating a state sends nothing.
TEST_F(InhibitDbus, InhibitsOnceAndReleasesWithTheCookie)
{
	FakeScreenSaver fake;
	ASSERT_TRUE(fake.start());

	os_inhibit_t *info = os_inhibit_sleep_create("ZOZ Video/audio");
	ASSERT_NE(info, nullptr);
	EXPECT_TRUE(fake.calls().empty()) << "creation does not inhibit yet";

	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, false));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, false));

	/* Destroying an active inhibitor releases it. */
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	os_inhibit_sleep_destroy(info);

	auto calls = fake.calls();
	fake.stop();
	ASSERT_EQ(calls.size(), 4u);
	EXPECT_EQ(calls[0].member, "Inhibit");
	EXPECT_EQ(calls[0].reason, "ZOZ Video/audio");
	EXPECT_FALSE(calls[0].app.empty());
	EXPECT_EQ(calls[1].member, "UnInhibit");
	EXPECT_EQ(calls[1].cookie, FakeScreenSaver::kCookie);
	EXPECT_EQ(calls[2].member, "Inhibit");
	EXPECT_EQ(calls[3].member, "UnInhibit");
	EXPECT_EQ(calls[3].cookie, FakeScreenSaver::kCookie);
}

TEST_F(InhibitDbus, RefusedInhibitReportsFailure)
{
	FakeScreenSaver fake;
	ASSERT_TRUE(fake.start());

	os_inhibit_t *info = os_inhibit_sleep_create("refuse");
	ASSERT_NE(info, nullptr);
	EXPECT_FALSE(os_inhibit_sleep_set_active(info, true));
	/* Still inactive, so turning it off sends nothing. */
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, false));
	os_inhibit_sleep_destroy(info);

	auto calls = fake.calls();
	fake.stop();
	ASSERT_EQ(calls.size(), 1u);
	EXPECT_EQ(calls[0].member, "Inhibit");
}

TEST_F(InhibitDbus, BusWithoutScreenSaverIsNullInhibitor)
{
	os_inhibit_t *info = os_inhibit_sleep_create("ZOZ Video/audio");
	ASSERT_NE(info, nullptr);
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, true));
	EXPECT_TRUE(os_inhibit_sleep_set_active(info, false));
	os_inhibit_sleep_destroy(info);
}
