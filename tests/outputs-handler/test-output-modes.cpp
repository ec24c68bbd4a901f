/* What the simple and the advanced output modes share: stopping and querying the recording and the replay buffer,
 * and the box a failed start shows. */

#include "outputs-handler-fixture.hpp"

#include "outputs/SimpleOutput.hpp"
#include "util/message-boxes.hpp"

#include <functional>

using namespace outhandlertest;

namespace {

// Runs the same recording and replay buffer sequences through the simple and the advanced handler,
// using only their common base interface. Each test switches the replay buffer on for both modes,
// then loops over kModes and has MakeHandler() replace the window's handler. A start or stop is
// followed by a wait that keeps events running, since the outputs change state asynchronously.
// Outputs must have ended before the loop moves on to the next mode, because that destroys the
// handler.
enum class Mode { Simple, Advanced };

class OutputModesTest : public OutputsHandlerTest {
protected:
	/* A new handler of `mode` built from the profile as it stands (the main window keeps it). */
	BasicOutputHandler *MakeHandler(Mode mode)
	{
		// Destroys the old handler before the new one is built. Assignment alone would construct
		// the new one first, while the old one still held its outputs.
		main->outputHandler.reset();
		if (mode == Mode::Simple)
			main->outputHandler = std::make_unique<SimpleOutput>(*main);
		else
			main->outputHandler = std::make_unique<AdvancedOutput>(*main);
		return main->outputHandler.get();
	}
};

const struct {
	const char *name;
	Mode mode;
} kModes[] = {{"simple", Mode::Simple}, {"advanced", Mode::Advanced}};

} // namespace

TEST_F(OutputModesTest, RecordingAndReplayBufferStopAndReportInBothModes)
{
	// The two modes read different profile sections, so both keys are needed for each handler to
	// own a replay buffer.
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	config_set_bool(profile, "AdvOut", "RecRB", true);
	for (const auto &m : kModes) {
		SCOPED_TRACE(m.name);
		BasicOutputHandler *handler = MakeHandler(m.mode);
		ASSERT_NE(handler->ReplayBufferOutput(), nullptr);
		EXPECT_FALSE(handler->StreamingActive());
		EXPECT_FALSE(handler->RecordingActive());
		EXPECT_FALSE(handler->ReplayBufferActive());
		/* Nothing carries a stream yet: stopping it must be harmless. */
		handler->StopStreaming(false);
		handler->StopStreaming(true);

		ASSERT_TRUE(handler->StartRecording());
		// RecordingActive() and the recordingActive member are separate views of the state and
		// need not change at the same moment, so the wait asks for both.
		ASSERT_TRUE(
			ProcessUntil([&] { return handler->RecordingActive() && handler->recordingActive.load(); }));
		EXPECT_FALSE(handler->ReplayBufferActive());
		handler->StopRecording(false);
		ASSERT_TRUE(
			ProcessUntil([&] { return !handler->RecordingActive() && !handler->recordingActive.load(); }));

		ASSERT_TRUE(handler->StartReplayBuffer());
		ASSERT_TRUE(ProcessUntil(
			[&] { return handler->ReplayBufferActive() && handler->replayBufferActive.load(); }));
		EXPECT_FALSE(handler->RecordingActive());
		handler->StopReplayBuffer(true);
		ASSERT_TRUE(ProcessUntil(
			[&] { return !handler->ReplayBufferActive() && !handler->replayBufferActive.load(); }));
		EXPECT_FALSE(handler->Active());
	}
	EXPECT_EQ(boxes.asked, 0) << boxes.titles.join(" | ").toStdString();
}

TEST_F(OutputModesTest, RefusedStartShowsTheOutputErrorInBothModes)
{
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	config_set_bool(profile, "AdvOut", "RecRB", true);
	// Lets one loop body drive recording and replay buffer alike: how to start, how to tell that
	// it runs, which output holds the error and which title the box must carry.
	struct Start {
		const char *titleKey;
		std::function<bool(BasicOutputHandler *)> start;
		std::function<bool(BasicOutputHandler *)> active;
		std::function<zoz_output_t *(BasicOutputHandler *)> output;
	};
	const Start starts[] = {
		{"Output.StartRecordingFailed", [](BasicOutputHandler *h) { return h->StartRecording(); },
		 [](BasicOutputHandler *h) { return h->RecordingActive(); },
		 [](BasicOutputHandler *h) { return h->FileOutput(); }},
		{"Output.StartReplayFailed", [](BasicOutputHandler *h) { return h->StartReplayBuffer(); },
		 [](BasicOutputHandler *h) { return h->ReplayBufferActive(); },
		 [](BasicOutputHandler *h) { return h->ReplayBufferOutput(); }},
	};

	for (const auto &m : kModes) {
		SCOPED_TRACE(m.name);
		BasicOutputHandler *handler = MakeHandler(m.mode);
		for (const Start &s : starts) {
			SCOPED_TRACE(s.titleKey);
			ASSERT_TRUE(s.start(handler));
			ASSERT_TRUE(ProcessUntil([&] { return s.active(handler); }));
			boxes.titles.clear();
			boxes.texts.clear();

			/* The engine refuses to start a running output and says why. */
			EXPECT_FALSE(s.start(handler));
			// Read from the same output after the refused start, so the box is compared with the
			// engine's own words and not with a fixed text.
			const char *error = zoz_output_get_last_error(s.output(handler));
			ASSERT_TRUE(error && *error);
			ASSERT_EQ(boxes.titles, QStringList{TranslateQStr(s.titleKey)});
			EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(error)});
			EXPECT_TRUE(s.active(handler));
		}
		// A refused second start leaves the first one running, so both outputs are still active
		// here and have to end before MakeHandler() destroys their handler.
		StopEverything();
	}
}
