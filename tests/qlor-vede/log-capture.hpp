/*
 * Takes over the process-wide log handler on construction and puts the former one back on
 * destruction, storing each message with its level in between. Messages may arrive on other
 * threads, so the handler and the readers share one mutex. Nested captures have to end in reverse
 * order.
 */
#pragma once

// Collects the engine log while alive.

#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vedetest {

class LogCapture {
public:
	LogCapture()
	{
		base_get_log_handler(&previous, &previousParam);
		base_set_log_handler(Handler, this);
	}
	~LogCapture() { base_set_log_handler(previous, previousParam); }

	bool Contains(const std::string &text)
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &line : lines)
			if (line.second.find(text) != std::string::npos)
				return true;
		return false;
	}
	// The level of the first line containing the text, or -1 when there is none.
	int LevelOf(const std::string &text)
	{
		std::lock_guard<std::mutex> guard(lock);
		for (const auto &line : lines)
			if (line.second.find(text) != std::string::npos)
				return line.first;
		return -1;
	}
	std::vector<std::string> Lines()
	{
		std::lock_guard<std::mutex> guard(lock);
		std::vector<std::string> out;
		for (const auto &line : lines)
			out.push_back(line.second);
		return out;
	}

private:
	static void Handler(int level, const char *format, va_list args, void *param)
	{
		auto *self = static_cast<LogCapture *>(param);
		char text[4096];
		// Longer messages are cut to 4095 characters.
		vsnprintf(text, sizeof(text), format, args);
		std::lock_guard<std::mutex> guard(self->lock);
		self->lines.emplace_back(level, text);
	}

	log_handler_t previous = nullptr;
	void *previousParam = nullptr;
	std::mutex lock;
	std::vector<std::pair<int, std::string>> lines;
};

} // namespace vedetest
