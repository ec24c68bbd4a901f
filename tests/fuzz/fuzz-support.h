#pragma once

// Helpers shared by the fuzz targets: a quiet engine log and a scratch folder per process.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "util/base.h"

namespace fuzz {

static void quiet_log(int, const char *, va_list, void *) {}

// Readers warn about most inputs; printing each warning would slow the run to a crawl.
static inline void silence_engine_log()
{
	base_set_log_handler(quiet_log, nullptr);
}

class ScratchDir {
public:
	ScratchDir()
	{
		std::string tmpl = base_dir() + "/tavix-fuzz-XXXXXX";
		if (!mkdtemp(tmpl.data()))
			abort();
		dir_ = tmpl;
	}
	~ScratchDir()
	{
		std::error_code ec;
		std::filesystem::remove_all(dir_, ec);
	}
	ScratchDir(const ScratchDir &) = delete;
	ScratchDir &operator=(const ScratchDir &) = delete;

	std::string path(const char *name) const { return dir_ + "/" + name; }

	// Replaces the file `name` with exactly `size` bytes of `data` and gives its path.
	std::string write(const char *name, const uint8_t *data, size_t size) const
	{
		std::string p = path(name);
		FILE *f = fopen(p.c_str(), "wb");
		if (!f)
			abort();
		if (size && fwrite(data, 1, size, f) != size)
			abort();
		if (fclose(f) != 0)
			abort();
		return p;
	}

private:
	// Memory-backed when possible: rewriting a file per input on a disk file system costs milliseconds of I/O.
	static std::string base_dir()
	{
		const char *tmp = getenv("TMPDIR");
		if (tmp && *tmp)
			return tmp;
		if (access("/dev/shm", W_OK | X_OK) == 0)
			return "/dev/shm";
		return "/tmp";
	}

	std::string dir_;
};

// Process-wide scratch folder, removed when the fuzzer exits normally.
static inline const ScratchDir &scratch()
{
	static ScratchDir dir;
	return dir;
}

} // namespace fuzz
