#pragma once

/* What a drop on the main window becomes: the kind of data, the source type it creates and its settings. */

#include <QString>

#include <zoz.h>

struct zoz_video_info;

/* The kind of dropped data. */
enum DropKind {
	DropKind_RawText = 0,
	DropKind_TextFile = 1,
	DropKind_Image = 2,
	DropKind_Media = 3,
	DropKind_Html = 4,
	DropKind_Url = 5,
};

/* The kind a file becomes by its suffix (any case); false when the suffix is in no table. */
bool DropKindForFile(const QString &path, DropKind &kind);

/* The source type id a kind creates (borrowed text). */
const char *DropKindSourceType(DropKind kind);

/* Fills `settings` (borrowed) and `name` for a browser source showing `url`, taking the "layer-*" query items out
 * of the address; the canvas of `ovi` gives the default size. */
void FillUrlSourceSettings(const QString &url, std::string &name, zoz_data_t *settings,
			   const struct zoz_video_info *ovi);

/* `base`, or `base` followed by " (n)" for the first n from 2 that no source is named. */
std::string MakeFreeSourceName(const std::string &base);

/* Whether `url` starts with "http://" or "https://" in any case. */
bool IsWebAddress(const QString &url);
