#pragma once

/* Guard against a second running copy of the program: an flock'd lock file named after the instance name, held
 * until the process ends (the kernel releases it on a crash too). */

#include <string>

/* Owner of the lock file descriptor; destroying it releases the guard. */
class InstanceMutexHandle {
public:
	InstanceMutexHandle() = default;
	explicit InstanceMutexHandle(int fd) : fd(fd) {}
	~InstanceMutexHandle() { reset(); }
	InstanceMutexHandle(InstanceMutexHandle &&other) noexcept : fd(other.fd) { other.fd = -1; }
	InstanceMutexHandle &operator=(InstanceMutexHandle &&other) noexcept;
	InstanceMutexHandle(const InstanceMutexHandle &) = delete;
	InstanceMutexHandle &operator=(const InstanceMutexHandle &) = delete;

	/* Closes the descriptor (releasing the lock when this process held it). */
	void reset();
	bool valid() const { return fd >= 0; }

private:
	int fd = -1;
};

/* The guard's name: "TaVixVozoCore", or in portable mode "TaVixVozoPortable" followed by `portableConfigPath`
 * (absolute), with every character but ASCII letters and digits replaced by "_". */
std::string InstanceMutexName(bool portableMode, const std::string &portableConfigPath);

/* Folder of the lock files: $XDG_RUNTIME_DIR, else a private "/tmp/tavixlive-<uid>" (0700, owned by the user). */
std::string InstanceLockFolder();

/* Takes the guard for this process: `alreadyRunning` tells whether another process holds it (then the returned
 * handle holds no lock); an empty handle when no lock file could be had. Portable mode names the guard after the
 * absolute path of "../../config". */
InstanceMutexHandle OpenInstanceMutex(bool &alreadyRunning, bool portableMode);
