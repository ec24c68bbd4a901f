#pragma once

/* A shown main window over a started engine, and a raw-video output type whose byte, dropped-frame and congestion
 * counters the test sets. */

#include <QMenu>

#include "test-docks-fixture.hpp"

#include <zoz-output.h>
#include <callback/calldata.h>
#include <util/platform.h>

#include <atomic>

namespace statusbartest {

/* The figures the fake output reports; the engine counts its frames itself. */
struct FakeCounters {
	std::atomic<uint64_t> bytes = 0;
	std::atomic<int> dropped = 0;
	std::atomic<float> congestion = 0.0f;
};

inline FakeCounters &Counters()
{
	static FakeCounters counters;
	return counters;
}

struct CountingOutput {
	zoz_output_t *output;

	static const char *Name(void *) { return "Counting output"; }
	static void *Create(zoz_data_t *, zoz_output_t *output) { return new CountingOutput{output}; }
	static void Destroy(void *data) { delete static_cast<CountingOutput *>(data); }
	static bool Start(void *data)
	{
		zoz_output_t *output = static_cast<CountingOutput *>(data)->output;
		return zoz_output_can_begin_data_capture(output) && zoz_output_begin_data_capture(output);
	}
	static void Stop(void *data, uint64_t)
	{
		zoz_output_end_data_capture(static_cast<CountingOutput *>(data)->output);
	}
	static void Video(void *, video_data *) {}
	static uint64_t Bytes(void *) { return Counters().bytes; }
	static int Dropped(void *) { return Counters().dropped; }
	static float Congestion(void *) { return Counters().congestion; }
};

inline void RegisterCountingOutput()
{
	zoz_output_info info = {};
	info.id = "counting_output";
	info.flags = ZOZ_OUTPUT_VIDEO;
	info.get_name = CountingOutput::Name;
	info.create = CountingOutput::Create;
	info.destroy = CountingOutput::Destroy;
	info.start = CountingOutput::Start;
	info.stop = CountingOutput::Stop;
	info.raw_video = CountingOutput::Video;
	info.get_total_bytes = CountingOutput::Bytes;
	info.get_dropped_frames = CountingOutput::Dropped;
	info.get_congestion = CountingOutput::Congestion;
	zoz_register_output(&info);
}

using OutputHandle = ZOZRef<zoz_output_t, zoz_output_get_ref, zoz_output_release>;

class StatusTest : public dockstest::MainWindowTest {
protected:
	void RegisterTypes() override
	{
		dockstest::MainWindowTest::RegisterTypes();
		RegisterCountingOutput();
	}

	void SetUp() override
	{
		Counters().bytes = 0;
		Counters().dropped = 0;
		Counters().congestion = 0.0f;
		dockstest::MainWindowTest::SetUp();
	}

	/* A new counting output (not started). */
	static OutputHandle MakeOutput(const char *name = "counting")
	{
		return OutputHandle::Adopt(zoz_output_create("counting_output", name, nullptr, nullptr));
	}

	/* Runs `output` until the engine counted at least `frames` frames, then stops it so its counts hold still. */
	static void CountFrames(zoz_output_t *output, int frames)
	{
		ASSERT_TRUE(zoz_output_start(output));
		ASSERT_TRUE(dockstest::WaitFor([&] { return zoz_output_get_total_frames(output) >= frames; }));
		zoz_output_stop(output);
		ASSERT_TRUE(dockstest::WaitFor([&] { return !zoz_output_active(output); }));
	}

	/* Emits the output's "reconnect" signal with a wait of `seconds`. */
	static void EmitReconnect(zoz_output_t *output, int seconds)
	{
		calldata_t cd = {};
		calldata_set_ptr(&cd, "output", output);
		calldata_set_int(&cd, "timeout_sec", seconds);
		signal_handler_signal(zoz_output_get_signal_handler(output), "reconnect", &cd);
		calldata_free(&cd);
	}

	static void EmitReconnectSuccess(zoz_output_t *output)
	{
		calldata_t cd = {};
		calldata_set_ptr(&cd, "output", output);
		signal_handler_signal(zoz_output_get_signal_handler(output), "reconnect_success", &cd);
		calldata_free(&cd);
	}
};

} // namespace statusbartest
