/*
 * Entry point of the plugin: on load it hands one source and up to six output descriptors to the
 * host, then lets the audio encoders register themselves. The load reports success whichever
 * outputs were registered.
 */
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-output.h"

/* Media files and network streams, backed by libavformat, libavcodec and libswresample. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-ffmpeg", "en-US")

extern const struct zoz_source_info ffmpeg_source_info;
extern const struct zoz_output_info ffmpeg_muxer_info;
extern const struct zoz_output_info mp4_output_info;
extern const struct zoz_output_info ffmpeg_hls_muxer_info;
extern struct zoz_output_info ffmpeg_mpegts_muxer_info;
extern const struct zoz_output_info replay_buffer_info;
extern const struct zoz_output_info ffmpeg_output_info;
extern bool ffmpeg_mpegts_muxer_available(void);
extern void register_ffmpeg_audio_encoders(void);

bool zoz_module_load(void)
{
	zoz_register_source(&ffmpeg_source_info);
	zoz_register_output(&ffmpeg_muxer_info);
	zoz_register_output(&mp4_output_info);
	zoz_register_output(&ffmpeg_hls_muxer_info);
	/* The one conditional output: when this check fails it is left out and the others still load. */
	if (ffmpeg_mpegts_muxer_available())
		zoz_register_output(&ffmpeg_mpegts_muxer_info);
	zoz_register_output(&replay_buffer_info);
	zoz_register_output(&ffmpeg_output_info);
	register_ffmpeg_audio_encoders();
	return true;
}
