#pragma once

/* The settings dialog's record of one FFmpeg output format. */

struct AVCodecTag;

struct FFmpegFormat {
	const char *name = nullptr;
	const char *long_name = nullptr;
	const char *mime_type = nullptr;
	const char *extensions = nullptr;
	/* The format's codec tag table as FFmpeg gives it; null when the format has none. */
	const struct AVCodecTag *const *codecTags = nullptr;
	/* The format's default audio and video codec ids (FFmpeg's AVCodecID; 0 when it has none). */
	int audioCodec = 0;
	int videoCodec = 0;
};
