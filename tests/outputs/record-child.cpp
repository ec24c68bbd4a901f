// Records the test scene with the output type given on the command line until it is killed; prints "recording"
// once the output reports "start". The crash-safety tests SIGKILL it and check what is left on disk.
//
//   record-child <output type> <file>

#include "output-test-fixture.hpp"

#include <cstdio>

using namespace outtest;

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s <output type> <file>\n", argv[0]);
		return 2;
	}

	OutputEngine engine;
	engine.start();
	zoz_encoder_t *video = create_x264("child video", 800, "ultrafast");
	zoz_encoder_t *audio = create_aac("child audio");
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "path", argv[2]);
	zoz_output_t *output = zoz_output_create(argv[1], "child recording", settings, nullptr);
	zoz_data_release(settings);
	if (!video || !audio || !output) {
		fprintf(stderr, "record-child: could not create the encoders or the output\n");
		return 1;
	}
	zoz_output_set_video_encoder(output, video);
	zoz_output_set_audio_encoder(output, audio, 0);

	SignalLog log(output);
	if (!zoz_output_start(output) || !log.wait_for("start", 15000)) {
		fprintf(stderr, "record-child: the output did not start (%s)\n", log.last("stop").last_error.c_str());
		return 1;
	}
	printf("recording\n");
	fflush(stdout);

	// Keeps recording until the test kills the process; ends by itself after a minute if it never comes.
	for (int i = 0; i < 600 && zoz_output_active(output); i++)
		os_sleep_ms(100);
	zoz_output_stop(output);
	log.wait_for("stop", 10000);
	log.disconnect();
	zoz_output_release(output);
	zoz_encoder_release(audio);
	zoz_encoder_release(video);
	return 0;
}
