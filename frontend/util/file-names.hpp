#pragma once

/* Naming and placing files: the version text, date texts, output file names from a user pattern, unique names for
 * new files and folders, file-name cleaning, and whether a saved window rectangle is still visible. */

#include <string>

class QRect;

/* The engine version "31.0.3", followed by " (64-bit, linux)" when `platform`. */
std::string GetAppVersionString(bool platform = true);

/* The local time as "%Y-%m-%d, %X". */
std::string CurrentDateTimeString();

/* The file extension of an engine container name ("hls" gives "m3u8"); other names unchanged. */
std::string ContainerFileExtension(const char *container);

/* Turns "\" into "/" and each of * ? " | : > < into "_", in place. */
void ReplaceInvalidPathChars(std::string &path);

/* The pattern with `prefix` inserted after its last folder separator and `suffix` appended, each set off by a blank,
 * then cleaned with ReplaceInvalidPathChars. */
std::string AddFilenamePrefixSuffix(const std::string &pattern, const char *prefix, const char *suffix);

/* Turns "\" into "/" in place and creates the folder of everything before the last "/" (errors ignored). */
void EnsureParentFolder(std::string &path);

/* When a file exists at `path`, changes it to the first free "name (N).ext" (or "name_N.ext" with `noSpace`),
 * N = 2, 3, ...; the counter goes before the final component's extension, or at the end when it has none. */
void FindBestFilename(std::string &path, bool noSpace);

/* Full path of a new output file in `folder` named from `pattern` (never an existing file unless `overwrite`); an
 * empty text (after warning the user) when the folder is missing. */
std::string BuildOutputFilePath(const char *folder, const char *container, bool noSpace, bool overwrite,
				const char *pattern);

/* `name` with white space turned into "_" and everything but "_" and letters or digits removed ("characters_only"
 * when nothing is left); false for an empty name. */
bool MakeSafeDirName(const char *name, std::string &out);

/* Appends ".extension" (when given) to `path`, or, when that exists, the first free number 2, 3, ... before it;
 * always true. */
bool MakeUniquePath(std::string &path, const char *extension);

/* Whether the rectangle intersects the available geometry of any screen. */
bool IsRectOnAnyScreen(const QRect &rect);
