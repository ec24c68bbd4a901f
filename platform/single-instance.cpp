#include "single-instance.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceMutexHandle &InstanceMutexHandle::operator=(InstanceMutexHandle &&other) noexcept
{
	if (this != &other) {
		reset();
		fd = other.fd;
		other.fd = -1;
	}
	return *this;
}

void InstanceMutexHandle::reset()
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

static bool IsAsciiAlnum(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string InstanceMutexName(bool portableMode, const std::string &portableConfigPath)
{
	std::string name = portableMode ? "TaVixVozoPortable" + portableConfigPath : "TaVixVozoCore";
	for (char &c : name) {
		if (!IsAsciiAlnum(c))
			c = '_';
	}

	/* A deep portable folder could exceed the file-name limit: keep a readable head and a hash of the whole. */
	if (name.size() > 200) {
		uint64_t hash = 1469598103934665603ull;
		for (unsigned char c : name)
			hash = (hash ^ c) * 1099511628211ull;
		char hex[17];
		snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)hash);
		name = name.substr(0, 150) + "_" + hex;
	}
	return name;
}

std::string InstanceLockFolder()
{
	const char *runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime && *runtime)
		return runtime;

	/* /tmp is shared: use a private folder and refuse one that someone else made or that is a link. */
	std::string folder = "/tmp/tavixlive-" + std::to_string(getuid());
	if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
		return std::string();

	struct stat st;
	if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
		return std::string();
	return folder;
}

InstanceMutexHandle OpenInstanceMutex(bool &alreadyRunning, bool portableMode)
{
	alreadyRunning = false;

	std::string configPath;
	if (portableMode) {
		char absPath[512];
		if (os_get_abs_path("../../config", absPath, sizeof(absPath)))
			configPath = absPath;
	}

	std::string folder = InstanceLockFolder();
	if (folder.empty()) {
		blog(LOG_WARNING, "Single instance guard: no private folder for the lock file");
		return InstanceMutexHandle();
	}

	std::string path = folder + "/" + InstanceMutexName(portableMode, configPath) + ".lock";
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) {
		blog(LOG_WARNING, "Single instance guard: cannot open '%s': %s", path.c_str(), strerror(errno));
		return InstanceMutexHandle();
	}

	/* Creating and locking happen as one step, so two starts at the same moment cannot both win. */
	while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		if (errno == EINTR)
			continue;
		if (errno == EWOULDBLOCK)
			alreadyRunning = true;
		else
			blog(LOG_WARNING, "Single instance guard: cannot lock '%s': %s", path.c_str(), strerror(errno));
		break;
	}
	return InstanceMutexHandle(fd);
}
