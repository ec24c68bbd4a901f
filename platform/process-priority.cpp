/*
 * Looks up a priority class name in a fixed table and gives the calling process its nice value; an
 * unknown name ends the work before any system call.
 */
#include "process-priority.hpp"

#include <util/base.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

struct PriorityClass {
	const char *name;
	int niceValue;
};

static const PriorityClass priorityClasses[] = {
	{"High", -10}, {"AboveNormal", -5}, {"Normal", 0}, {"BelowNormal", 5}, {"Idle", 19},
};

bool ProcessPriorityNiceValue(const char *name, int &niceValue)
{
	if (!name)
		return false;
	for (const PriorityClass &pc : priorityClasses) {
		if (strcmp(pc.name, name) == 0) {
			niceValue = pc.niceValue;
			return true;
		}
	}
	return false;
}

bool ApplyProcessPriority(const char *name)
{
	// Shared by all calls and threads: exchange lets just the first refusal through to the log,
	// even when later ones concern another class name.
	static std::atomic<bool> refusalLogged = false;
	int niceValue;

	if (!ProcessPriorityNiceValue(name, niceValue))
		return false;

	if (setpriority(PRIO_PROCESS, 0, niceValue) == 0)
		return true;

	/* Lowering the nice value needs CAP_SYS_NICE; an unprivileged user can only go down in priority. */
	if (!refusalLogged.exchange(true))
		blog(LOG_WARNING, "Could not set process priority '%s': %s", name, strerror(errno));
	return false;
}
