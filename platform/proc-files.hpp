#pragma once

/* Small readers of /proc and /sys below a root folder ("/" for the live system, a fixture tree in tests). */

#include <fstream>
#include <string>

/* `path` (absolute) below `root`. */
inline std::string PathBelowRoot(const std::string &root, const char *path)
{
	if (root.empty() || root == "/")
		return path;
	return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

/* The first line of the file; false when it cannot be read. */
inline bool ReadFirstLine(const std::string &path, std::string &out)
{
	std::ifstream in(path);
	return in && std::getline(in, out);
}

/* The text without leading and trailing blanks and line ends. */
inline std::string TrimBlanks(const std::string &s)
{
	size_t b = s.find_first_not_of(" \t\r\n");
	size_t e = s.find_last_not_of(" \t\r\n");
	return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
