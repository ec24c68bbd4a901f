// The browser plug-in's logic against a fake engine: local-file addresses and serving rules, page events, page
// calls under the control level, argument placement, scripts, the adapter decision and the sources' page life.

#include <gtest/gtest.h>

#include "audio-capture.hpp"
#include "fake-engine.hpp"
#include "kit-certificates.hpp"
#include "kit-engine.hpp"
#include "kit-hardware.hpp"
#include "kit-local-file.hpp"
#include "kit-local-server.hpp"
#include "kit-source.hpp"

#include <zoz.h>
#include <zoz-frontend-api.h>
#include <zoz-video.h>
#include <callback/calldata.h>
#include <callback/proc.h>

#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <fstream>

/* The module's texts are their keys here, with a place for the argument that some of them take. */
const char *kit::KitText(const char *key)
{
	// The returned pointer stays valid for the life of the process, because the map is static,
	// nothing is erased, and map nodes don't move when others are added. The lock covers lookup
	// and insert, so threads may ask for texts at the same time.
	static std::mutex lock;
	static std::map<std::string, std::string> texts;
	std::lock_guard<std::mutex> guard(lock);
	// Emplace leaves an existing entry alone, so asking twice for a key gives the same pointer.
	// "OverlaysOff.Notice" is stored as "OverlaysOff.Notice %1", which is why the source tests
	// below expect the key, a space and then the filled-in reason.
	auto it = texts.emplace(key, std::string(key) + " %1").first;
	return it->second.c_str();
}

namespace {

// A frontend with fixed answers that notes what it is asked to do. The states are deliberately
// mixed (recording, paused and virtual camera on, streaming and replay buffer off), so a status
// reply with two fields swapped is likely to show.
struct FakeFrontend : kit::FrontendOps {
	// Cleared by tests to play a studio without a current scene; CurrentScene then returns false
	// and leaves its output arguments as they were.
	bool has_scene = true;
	std::vector<std::string> scenes = {"Main", "Break"};
	// What Act was asked to do, in call order: the function name alone, or name, space and
	// argument, such as "setCurrentScene Break".
	std::vector<std::string> actions;
	bool RecordingActive() override { return true; }
	bool StreamingActive() override { return false; }
	bool RecordingPaused() override { return true; }
	bool ReplayBufferActive() override { return false; }
	bool VirtualcamActive() override { return true; }
	std::vector<std::string> SceneNames() override { return scenes; }
	std::vector<std::string> TransitionNames() override { return {"Fade", "Cut"}; }
	bool CurrentScene(std::string &name, uint32_t &width, uint32_t &height) override
	{
		if (!has_scene)
			return false;
		name = "Main";
		width = 1920;
		height = 1080;
		return true;
	}
	std::string CurrentTransition() override { return "Fade"; }
	void Act(const std::string &function, const std::string &, const std::string &argument) override
	{
		// The second parameter is unnamed and plays no part, so tests see the function and its
		// argument but not that value.
		actions.push_back(argument.empty() ? function : function + " " + argument);
	}
};

// Creates the missing parent folders, replaces a file that is already there, and returns the path
// so that a call can stand inside an expression. A failed write is not reported here; it shows up
// later as a missing or short file.
std::string WriteFile(const std::string &path, const std::string &text)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	// The stream is a temporary, so it is flushed and closed at the end of this statement, and the
	// file is complete before the path is returned.
	std::ofstream(path) << text;
	return path;
}

} // namespace

TEST(KitLocalFile, AddressesOfLocalFiles)
{
	// A drive colon stays as it is in a path with forward slashes, but becomes %3A in one with
	// backslashes, whose separators turn into slashes. A path that starts with a slash keeps it
	// after the host's own slash, which gives the double slash. An empty path gives an empty
	// address.
	const struct {
		const char *path;
		const char *url;
	} cases[] = {
		{"C:/pages/alert box.html", "http://absolute/C:/pages/alert%20box.html"},
		{"D:\\site\\index.html", "http://absolute/D%3A/site/index.html"},
		{"/home/host/My Overlays/50% off.html", "http://absolute//home/host/My%20Overlays/50%25%20off.html"},
		{"/srv/a+b#c?.html", "http://absolute//srv/a%2Bb%23c%3F.html"},
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(kit::LocalFileToUrl(c.path), c.url) << c.path;
}

TEST(KitLocalFile, ServesOnlyFilesUnderTheSourceFolder)
{
	QTemporaryDir dir;
	ASSERT_TRUE(dir.isValid());
	// The canonical path has any links in the temporary folder's own location resolved, so the
	// exact string comparisons below don't depend on where the system keeps its temporary files.
	const std::string base = QDir(dir.path()).canonicalPath().toStdString();
	const std::string page = WriteFile(base + "/site/My Page/alert box.html", "<p>hi</p>");
	WriteFile(base + "/site/My Page/50% off.css", "p{}");
	// The name on disk really contains the three characters %2F. Its percent sign becomes %25 in
	// the address (a%252Fb.js), and decoding once gives the name back.
	WriteFile(base + "/site/My Page/sub/a%2Fb.js", "x");
	WriteFile(base + "/site/secret.txt", "no");
	// The link itself lies inside the served folder while its target lies outside, so a check on
	// the path text alone would let it through.
	std::filesystem::create_symlink(base + "/site/secret.txt", base + "/site/My Page/link.txt");
	const std::string root = kit::LocalRootFor(page);
	ASSERT_EQ(root, base + "/site/My Page");

	auto escaped = [&](const std::string &file) {
		const std::string url = kit::LocalFileToUrl(file);
		return url.substr(std::string("http://absolute").size());
	};
	EXPECT_EQ(kit::ResolveLocalPath(escaped(page), root), page);
	EXPECT_EQ(kit::ResolveLocalPath(escaped(root + "/50% off.css"), root), root + "/50% off.css");
	// An escaped separator is part of the name, never a path step.
	EXPECT_EQ(kit::ResolveLocalPath(escaped(root + "/sub/a%2Fb.js"), root), root + "/sub/a%2Fb.js");
	WriteFile(root + "/sub/x/y.js", "x");
	EXPECT_EQ(kit::ResolveLocalPath(escaped(root + "/sub") + "/x%2Fy.js", root), std::nullopt);
	EXPECT_EQ(kit::ResolveLocalPath(escaped(root + "/sub") + "/x%2fy.js", root), std::nullopt);

	// The escaped climb is put together by hand for the same reason: escaped() would encode the
	// percent signs again and the dots would never be decoded into a path step. The secret file,
	// the folder and the link do exist, so those refusals can't come from a missing file.
	const std::string refused[] = {
		escaped(base + "/site/secret.txt"), // beside the folder
		escaped(root + "/../secret.txt"),   // climbing out
		"/" + root + "/%2E%2E/secret.txt",  // climbing out, escaped
		escaped(root + "/link.txt"),        // a link that leads out
		escaped(root + "/missing.html"),    // no such file
		escaped(root),                      // the folder itself
		escaped("/etc/passwd"),             // anywhere on disk
	};
	for (const std::string &path : refused)
		EXPECT_EQ(kit::ResolveLocalPath(path, root), std::nullopt) << path;
	// An empty root serves nothing, not even the page that was resolved with its proper root
	// above.
	EXPECT_EQ(kit::ResolveLocalPath(escaped(page), ""), std::nullopt);
}

TEST(KitLocalFile, MimeTypesByExtension)
{
	EXPECT_EQ(kit::MimeTypeForPath("/x/alert.html"), "text/html");
	// Extensions are matched without regard to case.
	EXPECT_EQ(kit::MimeTypeForPath("/x/style.CSS"), "text/css");
	// The two font extensions are compared with each other, and then with the fallback type, so
	// the test doesn't tie the code to one exact font type.
	EXPECT_EQ(kit::MimeTypeForPath("/x/FONT.WOFF2"), kit::MimeTypeForPath("/x/font.woff"));
	EXPECT_NE(kit::MimeTypeForPath("/x/font.woff"), "application/octet-stream");
	EXPECT_EQ(kit::MimeTypeForPath("/x/noextension"), "application/octet-stream");
	// The dot belongs to a folder name. Taking everything after the last dot of the whole path
	// would wrongly give the extension "2/file".
	EXPECT_EQ(kit::MimeTypeForPath("/x/v1.2/file"), "application/octet-stream");
	EXPECT_EQ(kit::MimeTypeForPath("/x/data.zzunknown"), "application/octet-stream");
}

TEST(KitLocalFile, WideText)
{
	EXPECT_EQ(kit::Utf8ToWide(""), L"");
	EXPECT_EQ(kit::Utf8ToWide("a"), L"a");
	// Three UTF-8 bytes become one wide character: the payload bits of ED, 95 and 9C are 1101,
	// 010101 and 011100, which join to D55C.
	EXPECT_EQ(kit::Utf8ToWide("\xed\x95\x9c"), L"\xd55c");
}

TEST(KitEvents, FrontendEventsBecomePageEvents)
{
	FakeFrontend frontend;
	// The module keeps a pointer to this local object, so it has to be reset before the test
	// returns. The checks in between are EXPECT and not ASSERT, so a failed one still reaches the
	// reset at the end.
	kit::SetFrontendOps(&frontend);
	const struct {
		int event;
		const char *name;
		const char *payload;
	} cases[] = {
		{ZOZ_FRONTEND_EVENT_STREAMING_STARTING, "zozStreamingStarting", "null"},
		{ZOZ_FRONTEND_EVENT_STREAMING_STARTED, "zozStreamingStarted", "null"},
		{ZOZ_FRONTEND_EVENT_STREAMING_STOPPING, "zozStreamingStopping", "null"},
		{ZOZ_FRONTEND_EVENT_STREAMING_STOPPED, "zozStreamingStopped", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_STARTING, "zozRecordingStarting", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_STARTED, "zozRecordingStarted", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_STOPPING, "zozRecordingStopping", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_STOPPED, "zozRecordingStopped", "null"},
		{ZOZ_FRONTEND_EVENT_SCENE_CHANGED, "zozSceneChanged", R"({"height":1080,"name":"Main","width":1920})"},
		{ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED, "zozSceneListChanged", R"(["Main","Break"])"},
		{ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED, "zozTransitionChanged", R"({"name":"Fade"})"},
		{ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED, "zozTransitionListChanged", R"(["Fade","Cut"])"},
		{ZOZ_FRONTEND_EVENT_EXIT, "zozExit", "null"},
		{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTING, "zozReplaybufferStarting", "null"},
		{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED, "zozReplaybufferStarted", "null"},
		{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING, "zozReplaybufferStopping", "null"},
		{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED, "zozReplaybufferStopped", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_PAUSED, "zozRecordingPaused", "null"},
		{ZOZ_FRONTEND_EVENT_RECORDING_UNPAUSED, "zozRecordingUnpaused", "null"},
		{ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_SAVED, "zozReplaybufferSaved", "null"},
		{ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED, "zozVirtualcamStarted", "null"},
		{ZOZ_FRONTEND_EVENT_VIRTUALCAM_STOPPED, "zozVirtualcamStopped", "null"},
		// Events pages are not told about.
		{ZOZ_FRONTEND_EVENT_PROFILE_CHANGED, "", ""},
		{ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED, "", ""},
		{ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED, "", ""},
		{ZOZ_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED, "", ""},
		{ZOZ_FRONTEND_EVENT_TRANSITION_STOPPED, "", ""},
	};
	for (const auto &c : cases) {
		// The payload is JSON text, so "null" stands for an event without details. The keys of the
		// scene object come out in alphabetical order, as nlohmann::json keeps them, and not in
		// the order they were set. An empty name means there is nothing to send.
		const auto [name, payload] = kit::PageEventFor(c.event);
		EXPECT_EQ(name, c.name) << c.event;
		EXPECT_EQ(payload, c.payload) << c.event;
	}

	// The two cases differ: an empty scene list is still an event, with an empty array, while a
	// scene change without a current scene gives no event at all.
	frontend.scenes.clear();
	EXPECT_EQ(kit::PageEventFor(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED).second, "[]");
	frontend.has_scene = false;
	EXPECT_EQ(kit::PageEventFor(ZOZ_FRONTEND_EVENT_SCENE_CHANGED).first, "");
	kit::SetFrontendOps(nullptr);
}

TEST(KitPageCalls, ControlLevelGatesEachCall)
{
	// Many calls appear both just below and at the level that opens them: getStatus opens at 1,
	// getScenes at 2, saveReplayBuffer at 3, startReplayBuffer at 4, startRecording at 5. A
	// refused call is still answered, with null, and leaves no action. Levels outside the range, 7
	// and -1, refuse even getControlLevel, which level 0 may use.
	const struct {
		int level;
		const char *call;
		const char *reply;
		const char *action;
	} cases[] = {
		{0, "getControlLevel", "0", ""},
		{0, "getStatus", "null", ""},
		{1, "getStatus",
		 R"({"recording":true,"recordingPaused":true,"replaybuffer":false,"streaming":false,"virtualcam":true})",
		 ""},
		{1, "getScenes", "null", ""},
		{2, "getScenes", R"(["Main","Break"])", ""},
		{2, "getCurrentScene", R"({"height":1080,"name":"Main","width":1920})", ""},
		{2, "getTransitions", R"(["Fade","Cut"])", ""},
		{2, "getCurrentTransition", R"("Fade")", ""},
		{2, "saveReplayBuffer", "null", ""},
		{3, "saveReplayBuffer", "null", "saveReplayBuffer"},
		{3, "startReplayBuffer", "null", ""},
		{3, "getControlLevel", "3", ""},
		{4, "startReplayBuffer", "null", "startReplayBuffer"},
		{4, "stopReplayBuffer", "null", "stopReplayBuffer"},
		{4, "setCurrentScene", "null", "setCurrentScene Break"},
		{4, "setCurrentTransition", "null", "setCurrentTransition Break"},
		{4, "startRecording", "null", ""},
		{4, "startStreaming", "null", ""},
		{5, "startRecording", "null", "startRecording"},
		{5, "stopRecording", "null", "stopRecording"},
		{5, "startStreaming", "null", "startStreaming"},
		{5, "stopStreaming", "null", "stopStreaming"},
		{5, "pauseRecording", "null", "pauseRecording"},
		{5, "unpauseRecording", "null", "unpauseRecording"},
		{5, "startVirtualcam", "null", "startVirtualcam"},
		{5, "stopVirtualcam", "null", "stopVirtualcam"},
		{5, "deleteEverything", "null", ""},
		{7, "getControlLevel", "null", ""},
		{-1, "getControlLevel", "null", ""},
	};
	for (const auto &c : cases) {
		// A new frontend for every case, so that an action noted for one row can't be counted for
		// the next.
		FakeFrontend frontend;
		// The start value differs from null, so a call that forgets to write its reply fails the
		// comparison instead of passing for a refused one.
		nlohmann::json reply = "untouched";
		// The first array element is the page's callback number and the call's own argument
		// follows it. That is why both setCurrentScene and setCurrentTransition act on "Break",
		// and why calls without an argument simply ignore it.
		EXPECT_TRUE(kit::AnswerPageCall(c.level, c.call, nlohmann::json::array({3, "Break"}), "kit", frontend,
						reply));
		EXPECT_EQ(reply.dump(), c.reply) << c.call << " at " << c.level;
		EXPECT_EQ(frontend.actions.empty() ? "" : frontend.actions[0], c.action) << c.call << " at " << c.level;
		EXPECT_LE(frontend.actions.size(), 1u);
	}

	// Without a current scene the page still gets its reply.
	FakeFrontend frontend;
	frontend.has_scene = false;
	nlohmann::json reply = "untouched";
	// Level 2 permits this call, so the null reply comes from the missing scene and not from the
	// level.
	EXPECT_TRUE(kit::AnswerPageCall(2, "getCurrentScene", nlohmann::json::array({1}), "kit", frontend, reply));
	EXPECT_TRUE(reply.is_null());
}

TEST(KitPageCalls, ArgumentPlacement)
{
	using nlohmann::json;
	auto tagged = [](const json &args) { return args; };
	// Arguments arrive tagged: "t" holds a letter for the type and "v" the value.
	const json s = {{"t", "s"}, {"v", "Main"}};
	const json i = {{"t", "i"}, {"v", 7}};
	const json d = {{"t", "d"}, {"v", 7.5}};
	const json b = {{"t", "b"}, {"v", true}};
	// The result starts with the callback number 4, followed by the plain values. When the first
	// argument is the callback function its place is dropped, so [function, "Main"] gives
	// [4,"Main"]. An unset place shows as null only when a later one is filled: [null, 7] gives
	// [4,null,7], but a trailing null adds nothing. 4294967296 is 2 to the power of 32, too large
	// for a 32-bit integer, so it counts as a mismatch.
	const struct {
		bool first_is_function;
		json args;
		const char *positions;
	} cases[] = {
		{false, json::array({s}), R"([4,"Main"])"},
		{true, json::array({nullptr, s}), R"([4,"Main"])"},
		{false, json::array({s, nullptr}), R"([4,"Main"])"},
		{false, json::array({i, d, b}), R"([4,7,7.5,true])"},
		{false, json::array({nullptr, i}), R"([4,null,7])"},
		{true, json::array({nullptr}), R"([4])"},
		{false, json::array(), R"([4])"},
		// A tag that does not match its value leaves the position unset.
		{false, json::array({json{{"t", "i"}, {"v", "7"}}, i}), R"([4,null,7])"},
		{false, json::array({json{{"t", "i"}, {"v", 4294967296LL}}}), R"([4])"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(kit::PlaceArguments(4, c.first_is_function, tagged(c.args)).dump(), c.positions)
			<< c.args.dump();
	// Checks the stored number type as well as the printed text: an integer must not turn into a
	// floating-point value on its way through, nor the other way round.
	EXPECT_TRUE(kit::PlaceArguments(4, false, json::array({i}))[1].is_number_integer());
	EXPECT_TRUE(kit::PlaceArguments(4, false, json::array({d}))[1].is_number_float());
}

TEST(KitScripts, EventAndStyleScriptsKeepTheirTextInsideLiterals)
{
	// The payload goes into the script as JSON, and the event name as a JSON string, so quotes and
	// backslashes in a name are escaped and can't end the literal.
	EXPECT_EQ(kit::BuildDispatchEventScript("zozSceneChanged", "null"),
		  R"(window.dispatchEvent(new CustomEvent("zozSceneChanged", {"detail":null}));)");
	EXPECT_EQ(kit::BuildDispatchEventScript("a\"b\\c", R"({"x":1})"),
		  R"(window.dispatchEvent(new CustomEvent("a\"b\\c", {"detail":{"x":1}}));)");
	// A payload that doesn't parse gives an empty script, so no broken JavaScript reaches a page.
	EXPECT_EQ(kit::BuildDispatchEventScript("zozSceneChanged", "{not json"), "");

	EXPECT_EQ(kit::BuildCssInjectionScript(""), "");
	const std::string script = kit::BuildCssInjectionScript("body { content: \"a\\\"\"; }\n</style>");
	// The 20 is the length of the searched text, 18 letters plus the bracket and the quote, so the
	// literal starts right behind the opening quote.
	const size_t open = script.find("decodeURIComponent(\"") + 20;
	const size_t close = script.find("\")));", open);
	ASSERT_NE(close, std::string::npos);
	const std::string literal = script.substr(open, close - open);
	// First the literal must be free of characters that could end the string or open a tag, then
	// decoding must give back the exact style text. Either check alone would miss something:
	// dropping the awkward characters would pass the first, leaving them bare would pass the
	// second.
	EXPECT_EQ(literal.find_first_of("\"\\\n<> "), std::string::npos) << literal;
	EXPECT_EQ(QByteArray::fromPercentEncoding(QByteArray::fromStdString(literal)).toStdString(),
		  "body { content: \"a\\\"\"; }\n</style>");
}

TEST(KitHardware, AdapterBlacklist)
{
	using A = kit::DisplayAdapter;
	// An adapter is given as vendor number, device number and name. The two Microsoft entries
	// differ only in the device number.
	const A intel{0x8086, 0x3e92, "Intel"};
	const A nvidia{0x10de, 0x1c82, "NVIDIA"};
	const A software{0x1414, 0x8C, "Microsoft"};
	const A microsoft{0x1414, 0x1, "Microsoft"};
	// With the first argument false the answer is no, whatever the adapters are. With it true the
	// order of the list counts: Intel before NVIDIA is refused, NVIDIA before Intel is allowed.
	// The software adapter next to Intel changes nothing, and an empty list is allowed.
	EXPECT_FALSE(kit::SharedTexturesAllowed(false, {nvidia}));
	EXPECT_TRUE(kit::SharedTexturesAllowed(true, {intel}));
	EXPECT_TRUE(kit::SharedTexturesAllowed(true, {intel, software}));
	EXPECT_FALSE(kit::SharedTexturesAllowed(true, {intel, nvidia}));
	EXPECT_TRUE(kit::SharedTexturesAllowed(true, {nvidia, intel}));
	EXPECT_FALSE(kit::SharedTexturesAllowed(true, {microsoft}));
	EXPECT_TRUE(kit::SharedTexturesAllowed(true, {}));

	QTemporaryDir dir;
	// Builds one device folder in the layout Linux uses under its PCI device tree: a folder named
	// after the slot, with the class, vendor and device numbers as hexadecimal text that ends in a
	// newline.
	auto device = [&](const char *slot, const char *cls, const char *vendor, const char *id) {
		const std::string base = dir.path().toStdString() + "/" + slot;
		WriteFile(base + "/class", cls);
		WriteFile(base + "/vendor", vendor);
		WriteFile(base + "/device", id);
	};
	device("0000:00:02.0", "0x030000\n", "0x8086\n", "0x3e92\n");
	// The class of this device starts with 04, not 03 like the other two, so the survey has to
	// leave it out: three folders, two adapters.
	device("0000:00:1f.3", "0x040300\n", "0x8086\n", "0xa348\n");
	device("0000:01:00.0", "0x030200\n", "0x10de\n", "0x1c82\n");
	const auto adapters = kit::SurveyDisplayAdapters(dir.path().toStdString());
	// An ASSERT, because the next lines index the list. The adapters are expected in slot order,
	// Intel at 00:02.0 before NVIDIA at 01:00.0, which matters since the decision above depends on
	// order.
	ASSERT_EQ(adapters.size(), 2u);
	EXPECT_EQ(adapters[0].name, "Intel");
	EXPECT_EQ(adapters[1].vendor, 0x10deu);
	EXPECT_TRUE(kit::SurveyDisplayAdapters(dir.path().toStdString() + "/none").empty());
}

TEST(KitAudio, GateKeepsAPageFromRunningAheadOfTime)
{
	struct Step {
		uint64_t at_ms;
		uint64_t duration_ms;
		bool admitted;
	};
	// The table is in milliseconds for reading; the gate is given nanoseconds.
	const uint64_t ms = 1000000;
	// The results fit sound that may reach at most 500 ms past the present. At 1000 ms, 480 and 20
	// take it to 1500; another 20 would make 520 ahead and is refused without being added. At 1100
	// ms, 20 takes it to 1520 and 80 to 1600, exactly 500 ahead. At 1200 ms, 100 more ends at
	// 1700, again 500 ahead.
	const Step steps[] = {
		// Blocks as fast as they play all pass.
		{0, 20, true},
		{20, 20, true},
		{40, 20, true},
		// After a pause, a backlog of half a second passes at once; the block beyond it does not, nor does
		// it count.
		{1000, 480, true},
		{1000, 20, true},
		{1000, 20, false},
		// Time that passes makes room again, but never for a block longer than the limit.
		{1100, 20, true},
		{1100, 600, false},
		{1100, 80, true},
		// A clock that steps back gives no room.
		{1050, 20, false},
		{1200, 100, true},
	};
	// One gate serves the whole table, so every step depends on those before it; reordering or
	// removing a row changes the expected results of the later ones.
	kit::AudioGate gate;
	for (const Step &step : steps)
		EXPECT_EQ(gate.Admit(step.at_ms * ms, step.duration_ms * ms), step.admitted)
			<< "at " << step.at_ms << " ms, " << step.duration_ms << " ms";
}

TEST(KitAudio, PageBlocksDecodeOnlyAtTheirStatedSize)
{
	const float samples[] = {0.5f, -0.25f, 1.0f, 0.0f};
	// The page's block is base64 over the raw bytes of the floats. Four samples make two frames of
	// two channels.
	const std::string four =
		QByteArray(reinterpret_cast<const char *>(samples), sizeof(samples)).toBase64().toStdString();
	std::vector<float> out;
	ASSERT_TRUE(kit::DecodePageAudio(four, 2, 2, out));
	EXPECT_EQ(out, std::vector<float>(samples, samples + 4));

	struct Bad {
		std::string text;
		int frames, channels;
	};
	// The stated size is checked against the data both ways: 4x2 asks for more than the four
	// samples, 1x2 for fewer. The product of -2 and -2 is 4 and would match, so the signs need a
	// check of their own. The percent signs are not base64, and a decoder that skipped them, as
	// Qt's does by default, would still arrive at the right length.
	const Bad bad[] = {
		{four, 4, 2},   {four, 1, 2},          {four, 0, 4}, {four, 4, 0},
		{four, -2, -2}, {"%%%%" + four, 2, 2}, {"", 1, 1},
	};
	for (const Bad &b : bad)
		EXPECT_FALSE(kit::DecodePageAudio(b.text, b.frames, b.channels, out))
			<< b.text << " " << b.frames << "x" << b.channels;
}

namespace {

/* Test certificates made here: a key and a certificate signed by an issuer (itself when none). */
struct TestCert {
	// Both members are shared pointers with OpenSSL's own free functions, so a TestCert can be
	// copied and the copies share one key and one certificate.
	std::shared_ptr<EVP_PKEY> key;
	std::shared_ptr<X509> cert;

	std::string Der() const
	{
		unsigned char *out = nullptr;
		// With a null output pointer OpenSSL allocates the buffer itself, so it has to be given
		// back with OPENSSL_free. The size is negative on failure, which becomes an empty string
		// here.
		const int size = i2d_X509(cert.get(), &out);
		std::string der(reinterpret_cast<char *>(out), (size_t)std::max(size, 0));
		OPENSSL_free(out);
		return der;
	}
};

/* A certificate for `san` ("DNS:name" or "IP:address"; none for a CA) valid from `from` to `to` seconds from now. */
TestCert MakeCert(const char *common_name, const char *san, const TestCert *issuer, long from = -60, long to = 86400)
{
	TestCert made;
	made.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
	made.cert.reset(X509_new(), X509_free);
	X509 *x = made.cert.get();
	// Counts up over all calls, so certificates from the same issuer don't share a serial number.
	static long serial = 1;
	// The field counts from zero, so 2 means X.509 version 3, the version that allows the
	// extensions added below.
	X509_set_version(x, 2);
	ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
	// Both ends of the validity are offsets in seconds from now. The defaults start a minute in
	// the past, so the certificate is valid at once; the expired case passes -7200 and -3600, a
	// span that ended an hour ago.
	X509_gmtime_adj(X509_getm_notBefore(x), from);
	X509_gmtime_adj(X509_getm_notAfter(x), to);
	X509_set_pubkey(x, made.key.get());
	X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
				   reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0);
	// Without an issuer the certificate signs itself. Its subject name must already be set at this
	// point, because the issuer name is then copied from the same certificate.
	X509 *signer = issuer ? issuer->cert.get() : x;
	X509_set_issuer_name(x, X509_get_subject_name(signer));
	X509V3_CTX ctx;
	X509V3_set_ctx(&ctx, signer, x, nullptr, nullptr, 0);
	// X509_add_ext stores a copy of the extension, so the original is freed right away; the -1
	// appends it at the end.
	auto add = [&](int nid, const char *value) {
		X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
		X509_add_ext(x, ext, -1);
		X509_EXTENSION_free(ext);
	};
	// The name argument decides the kind: with one it is a server certificate, without one an
	// authority that may sign others.
	if (san) {
		add(NID_subject_alt_name, san);
		add(NID_ext_key_usage, "serverAuth");
	} else {
		add(NID_basic_constraints, "critical,CA:TRUE");
		add(NID_key_usage, "critical,keyCertSign,cRLSign");
	}
	// Signing comes last because the signature covers the fields set above; a change made after it
	// would make the certificate invalid.
	X509_sign(x, issuer ? issuer->key.get() : made.key.get(), EVP_sha256());
	return made;
}

std::string WritePem(const std::string &path, const TestCert &cert)
{
	// Only the certificate is written. The key stays in memory, where MakeCert needs it to sign
	// for this issuer.
	FILE *file = fopen(path.c_str(), "w");
	PEM_write_X509(file, cert.cert.get());
	fclose(file);
	return path;
}

} // namespace

TEST(KitCertificates, OnlyTheServiceCaVouchesForTheServiceHosts)
{
	QTemporaryDir dir;
	const TestCert ca = MakeCert("service test CA", nullptr, nullptr);
	const TestCert other_ca = MakeCert("another CA", nullptr, nullptr);
	const kit::ServiceTrust trust = {
		WritePem(dir.path().toStdString() + "/ca.pem", ca),
		kit::ServiceHostsOf("https://LocalHost:47443/v2\nhttps://127.0.0.1:8443\n\nno host")};
	EXPECT_EQ(trust.hosts, (std::vector<std::string>{"localhost", "127.0.0.1"}));

	const TestCert good = MakeCert("localhost", "DNS:localhost", &ca);
	// Trust needs a listed host, a readable CA file and a chain that is in date, names the host
	// and leads to that CA. The two other.example rows have the same kind of certificate and
	// differ in the host list alone: listed it is accepted, not listed it is refused. An empty or
	// missing CA file refuses instead of falling back to other authorities.
	const struct {
		const char *name;
		kit::ServiceTrust trust;
		const char *host;
		std::vector<std::string> chain;
		bool trusted;
	} cases[] = {
		{"the service's page", trust, "localhost", {good.Der()}, true},
		{"host names compare without case", trust, "LOCALHOST", {good.Der()}, true},
		{"an address of the service", trust, "127.0.0.1", {MakeCert("ip", "IP:127.0.0.1", &ca).Der()}, true},
		{"another authority",
		 trust,
		 "localhost",
		 {MakeCert("localhost", "DNS:localhost", &other_ca).Der()},
		 false},
		{"a host that is not the service's",
		 {trust.ca_file, {"localhost", "other.example"}},
		 "other.example",
		 {MakeCert("other", "DNS:other.example", &ca).Der()},
		 true},
		{"the CA's chain from a host outside the service",
		 trust,
		 "other.example",
		 {MakeCert("other", "DNS:other.example", &ca).Der()},
		 false},
		{"a certificate for another name",
		 trust,
		 "localhost",
		 {MakeCert("x", "DNS:other.example", &ca).Der()},
		 false},
		{"an expired certificate",
		 trust,
		 "localhost",
		 {MakeCert("localhost", "DNS:localhost", &ca, -7200, -3600).Der()},
		 false},
		{"a certificate not valid yet",
		 trust,
		 "localhost",
		 {MakeCert("localhost", "DNS:localhost", &ca, 3600, 7200).Der()},
		 false},
		{"no CA file", {"", trust.hosts}, "localhost", {good.Der()}, false},
		{"a CA file that cannot be read",
		 {dir.path().toStdString() + "/missing.pem", trust.hosts},
		 "localhost",
		 {good.Der()},
		 false},
		{"no certificate", trust, "localhost", {}, false},
		{"bytes that are no certificate", trust, "localhost", {"not a certificate"}, false},
	};
	for (const auto &c : cases) {
		std::string why;
		EXPECT_EQ(kit::ServiceChainTrusted(c.trust, c.host, c.chain, &why), c.trusted) << c.name << ": " << why;
		// A refusal must come with a reason, and an acceptance must leave the reason empty.
		EXPECT_EQ(why.empty(), c.trusted) << c.name;
	}
}

namespace {

/* One request to the local file server and its whole answer. */
std::string AskLocalServer(uint16_t port, const std::string &request)
{
	// A plain blocking client on the test's own thread. No event loop runs here while it waits, so
	// the server can't depend on this thread to answer.
	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, port);
	if (!socket.waitForConnected(3000))
		return "no connection";
	socket.write(QByteArray::fromStdString(request));
	QByteArray answer;
	// The answer ends when the server closes the connection. A connection left open without data
	// ends the loop after three seconds, so a server that didn't close would slow every case down.
	while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(3000))
		answer += socket.readAll();
	// Fetches what arrived together with the closing of the connection, which the loop condition
	// no longer sees.
	answer += socket.readAll();
	return answer.toStdString();
}

std::string Get(const std::string &path, const std::string &token, const std::string &extra = {},
		const std::string &method = "GET", const std::string &host = "absolute")
{
	// An empty token leaves the header out altogether instead of sending it empty. Lines given in
	// `extra` must bring their own line ends, because the blank line that closes the headers
	// follows directly.
	return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" +
	       (token.empty() ? std::string() : std::string(kit::kLocalTokenHeader) + ": " + token + "\r\n") + extra +
	       "\r\n";
}

} // namespace

TEST(KitLocalServer, AnswersOnlyWithThePagesOwnFiles)
{
	QTemporaryDir dir;
	const std::string base = QDir(dir.path()).canonicalPath().toStdString();
	const std::string page = WriteFile(base + "/My Overlay/alert 100%.html", "<p>alert</p>");
	WriteFile(base + "/My Overlay/data.json", "0123456789");
	WriteFile(base + "/secret.txt", "SECRET");
	// The size is just over 3 MiB and no round number, so the last piece of a transfer is a
	// partial one. The pattern repeats every 26 bytes, which no power of two is a multiple of, so
	// a lost or doubled buffer of such a size shifts the letters and is noticed.
	std::string big(3 * 1024 * 1024 + 17, '\0');
	for (size_t i = 0; i < big.size(); i++)
		big[i] = (char)('a' + i % 26);
	WriteFile(base + "/My Overlay/big.bin", big);

	const uint16_t port = kit::StartLocalFileServer();
	// Port 0 stands for a server that did not start, as it also does after the stop at the end.
	ASSERT_NE(port, 0);
	EXPECT_EQ(kit::StartLocalFileServer(), port) << "a running server keeps its port";
	// Two pages are registered with roots of different reach: the first may read "My Overlay", the
	// second the folder above it, where the secret file lies. The same request can then be tried
	// with either token.
	const std::string token = kit::AddLocalRoot(kit::LocalRootFor(page));
	const std::string other = kit::AddLocalRoot(base);
	auto path = [](const std::string &file) {
		return kit::LocalFileToUrl(file).substr(std::string("http://absolute").size());
	};
	const std::string folder = base + "/My Overlay";

	// A missing or wrong token and a foreign host are answered 403, while a path outside the
	// token's folder is 404. In the ten-byte file, bytes 2-5 are four bytes, -3 means the last
	// three (7 to 9), and 10- starts past the last index, 9. A reversed range such as 5-3 is
	// ignored and the whole file is sent. The query is appended after escaping, since path() would
	// turn the question mark into %3F.
	const struct {
		const char *name;
		std::string request;
		const char *status;
		std::vector<std::string> has;
	} cases[] = {
		{"the page itself",
		 Get(path(page), token),
		 "HTTP/1.1 200 OK",
		 {"Content-Type: text/html", "Content-Length: 12", "\r\n\r\n<p>alert</p>"}},
		{"a sibling with a query",
		 Get(path(folder + "/data.json") + "?v=2", token),
		 "HTTP/1.1 200 OK",
		 {"Content-Type: application/json", "\r\n\r\n0123456789"}},
		{"no token", Get(path(page), ""), "HTTP/1.1 403 Forbidden", {}},
		{"an unknown token", Get(path(page), "0123"), "HTTP/1.1 403 Forbidden", {}},
		{"another host", Get(path(page), token, "", "GET", "127.0.0.1"), "HTTP/1.1 403 Forbidden", {}},
		{"climbing out", Get(path(folder) + "/../secret.txt", token), "HTTP/1.1 404 Not Found", {}},
		{"climbing out, escaped",
		 Get(path(folder) + "/%2E%2E/secret.txt", token),
		 "HTTP/1.1 404 Not Found",
		 {}},
		{"a file of another page's folder",
		 Get(path(base + "/secret.txt"), token),
		 "HTTP/1.1 404 Not Found",
		 {}},
		{"the other page reads its own", Get(path(base + "/secret.txt"), other), "HTTP/1.1 200 OK", {"SECRET"}},
		{"a byte range",
		 Get(path(folder + "/data.json"), token, "Range: bytes=2-5\r\n"),
		 "HTTP/1.1 206 Partial Content",
		 {"Content-Range: bytes 2-5/10", "Content-Length: 4", "\r\n\r\n2345"}},
		{"the last bytes",
		 Get(path(folder + "/data.json"), token, "Range: bytes=-3\r\n"),
		 "HTTP/1.1 206 Partial Content",
		 {"Content-Range: bytes 7-9/10", "\r\n\r\n789"}},
		{"a range past the end",
		 Get(path(folder + "/data.json"), token, "Range: bytes=10-\r\n"),
		 "HTTP/1.1 416 Range Not Satisfiable",
		 {"Content-Range: bytes */10"}},
		{"a range that ends before it starts",
		 Get(path(folder + "/data.json"), token, "Range: bytes=5-3\r\n"),
		 "HTTP/1.1 200 OK",
		 {"Content-Length: 10", "\r\n\r\n0123456789"}},
		{"headers only",
		 Get(path(folder + "/data.json"), token, "", "HEAD"),
		 "HTTP/1.1 200 OK",
		 {"Content-Length: 10"}},
		{"a write", Get(path(page), token, "", "POST"), "HTTP/1.1 405 Method Not Allowed", {}},
		{"no request line", "nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", {}},
	};
	for (const auto &c : cases) {
		const std::string answer = AskLocalServer(port, c.request);
		EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status) << c.name;
		for (const std::string &part : c.has)
			EXPECT_NE(answer.find(part), std::string::npos) << c.name << ": " << part << " in " << answer;
		// The secret text must appear in exactly one case, so this also catches a refusal that has
		// the right status but carries the file in its body.
		EXPECT_EQ(answer.find("SECRET") != std::string::npos,
			  std::string(c.name) == "the other page reads its own")
			<< c.name;
	}
	// The HEAD row above checks that the length is announced; this checks that the content itself
	// isn't sent.
	EXPECT_EQ(AskLocalServer(port, Get(path(folder + "/data.json"), token, "", "HEAD")).find("0123"),
		  std::string::npos);

	// A large file arrives whole.
	const std::string answer = AskLocalServer(port, Get(path(folder + "/big.bin"), token));
	const size_t body = answer.find("\r\n\r\n");
	ASSERT_NE(body, std::string::npos);
	// Compared with EXPECT_TRUE so that a failure prints the two sizes and not megabytes of text.
	EXPECT_TRUE(answer.substr(body + 4) == big) << answer.size() - body - 4 << " of " << big.size() << " bytes";

	// A forgotten page's token opens nothing.
	kit::ForgetLocalRoot(token);
	// The 22 characters are exactly the length of this status line. The file and the address are
	// the ones that were answered with 200 before, so the change comes from the token.
	EXPECT_EQ(AskLocalServer(port, Get(path(page), token)).substr(0, 22), "HTTP/1.1 403 Forbidden");
	kit::ForgetLocalRoot(other);
	kit::StopLocalFileServer();
	EXPECT_EQ(kit::LocalFileServerPort(), 0);
}

/* ---- sources against the fake engine ---- */

class KitSources : public ::testing::Test {
protected:
	// The running engine is owned by the module; this is a borrowed pointer so that tests can look
	// at the pages it made. It dangles once the engine is shut down, so tests that do that clear
	// it and call StartFakeEngine before they end.
	static inline FakeEngine *engine = nullptr;
	static inline QTemporaryDir *scratch = nullptr;

	static void SetUpTestSuite()
	{
		// The studio core is started once for all tests of this fixture. Video and audio are set
		// before the sources are registered, and the engine starts last. The folder is the core's
		// configuration folder and has to outlive it.
		scratch = new QTemporaryDir();
		ASSERT_TRUE(zoz_startup("en-US", scratch->path().toUtf8().constData(), nullptr));
		zoz_video_info ovi = {};
		ovi.graphics_module = "vevado-opengl";
		// Pages without a frame rate of their own are expected to run at this rate, 30.
		ovi.fps_num = 30;
		ovi.fps_den = 1;
		ovi.base_width = ovi.output_width = 64;
		ovi.base_height = ovi.output_height = 48;
		ovi.output_format = VIDEO_FORMAT_BGRA;
		ovi.colorspace = VIDEO_CS_709;
		ovi.range = VIDEO_RANGE_PARTIAL;
		ovi.scale_type = ZOZ_SCALE_BICUBIC;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
		// Four channels, chosen apart from plain stereo, so that the audio test can see that the
		// page is given the studio's count.
		zoz_audio_info2 audio = {48000, SPEAKERS_4POINT0, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&audio));
		kit::RegisterKitSources();
		StartFakeEngine();
	}

	static void StartFakeEngine()
	{
		// Cleared first, so that the last check proves that the factory ran and not that an older
		// pointer is still there.
		engine = nullptr;
		kit::SetEngineFactory([](std::string *) -> std::unique_ptr<kit::BrowserEngine> {
			auto made = std::make_unique<FakeEngine>();
			engine = made.get();
			return made;
		});
		// EnsureEngineStarted reports that a start was asked for, not that it succeeded. The wait
		// gives the result, and only after it may the pointer set by the factory be read.
		ASSERT_TRUE(kit::EnsureEngineStarted());
		ASSERT_TRUE(kit::WaitForEngineStart());
		ASSERT_NE(engine, nullptr);
	}

	static void TearDownTestSuite()
	{
		// The reverse of the setup: engine, core, and then the configuration folder.
		kit::ShutdownEngine();
		zoz_shutdown();
		delete scratch;
	}

	// The engine lives across tests and its list of pages only grows, so each test remembers where
	// its own pages begin; Page and WaitForPages count from there.
	void SetUp() override { first = engine->made.size(); }

	void TearDown() override
	{
		// Releases what Create handed out. A test that releases a source itself must first clear
		// the list, or the source would be released twice.
		for (zoz_source_t *source : sources)
			zoz_source_release(source);
		// Lets the closing of this test's pages finish, so that it doesn't spill into the next
		// test.
		Pump(100);
	}

	zoz_source_t *Create(const std::string &json, const char *id = "tavix_kit_alert")
	{
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		// Every source is private and has the same name, so tests tell them apart by pointer or by
		// page address. The settings reference made here is dropped right after, and the source is
		// kept in the list until TearDown.
		zoz_source_t *source = zoz_source_create_private(id, "kit", settings);
		zoz_data_release(settings);
		sources.push_back(source);
		return source;
	}

	static void Update(zoz_source_t *source, const std::string &json)
	{
		// Tests pass only the keys they want to change, and rely on the others, such as the
		// address, keeping their values.
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		zoz_source_update(source, settings);
		zoz_data_release(settings);
	}

	/* Runs engine tasks for `ms` milliseconds (the graphics thread ticks the sources meanwhile). */
	static void Pump(int ms)
	{
		QElapsedTimer timer;
		timer.start();
		// The body runs at least once, even for 0 ms. The short sleep gives the other threads
		// time; without it the loop would keep a core busy.
		do {
			QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
			QThread::msleep(2);
		} while (timer.elapsed() < ms);
	}

	/* Waits until the fake engine made `count` pages since the test began. */
	bool WaitForPages(size_t count)
	{
		QElapsedTimer timer;
		timer.start();
		while (engine->made.size() - first < count && timer.elapsed() < 3000)
			Pump(10);
		// Keeps going for a moment after the count is reached, so that a page too many is noticed;
		// the comparison below is exact and returns false for more as well as for fewer.
		Pump(50);
		return engine->made.size() - first == count;
	}

	std::shared_ptr<FakeBrowser> Page(size_t index) { return engine->made[first + index]; }

	/* The state behind `source`. */
	static kit::BrowserSource *StateOf(zoz_source_t *source)
	{
		// The lock is held for the walk through the list only. The returned pointer is good as
		// long as the test keeps the source alive.
		std::lock_guard<std::mutex> guard(kit::kit_source_list_lock);
		for (kit::BrowserSource *bs = kit::kit_source_list; bs; bs = bs->next)
			if (bs->source == source)
				return bs;
		return nullptr;
	}

	/* The line the source's properties show about its page (empty when they show none). */
	static std::string StatusLine(zoz_source_t *source)
	{
		zoz_properties_t *props = zoz_source_properties(source);
		zoz_property_t *line = zoz_properties_get(props, "page_status");
		// Copied into a string before the properties are destroyed, because the description
		// belongs to them.
		std::string text = line ? zoz_property_description(line) : "";
		if (line) {
			EXPECT_EQ(zoz_property_text_info_type(line), ZOZ_TEXT_INFO_ERROR);
		}
		zoz_properties_destroy(props);
		return text;
	}

	static void Paint(const std::shared_ptr<FakeBrowser> &page, int width, int height)
	{
		// Four bytes a pixel with no padding between rows: 32 by 16 gives 2048 bytes and a row
		// length of 128. The client is called directly, so the page must still be open; a closed
		// page has none.
		std::vector<uint8_t> pixels((size_t)width * height * 4, 0x80);
		page->client->OnPaint(pixels.data(), width, height, width * 4);
	}

	size_t first = 0;
	std::vector<zoz_source_t *> sources;
};

TEST_F(KitSources, OnlyTheSizeChangingKeepsThePage)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html", "width": 300, "height": 200})");
	ASSERT_TRUE(WaitForPages(1));
	auto page = Page(0);
	EXPECT_EQ(page->params.url, "http://127.0.0.1:9/a.html");
	EXPECT_EQ(page->params.width, 300);
	EXPECT_EQ(page->params.fps, 30);
	EXPECT_EQ(zoz_source_get_width(source), 300u);

	Update(source, R"({"width": 640, "height": 360})");
	Pump(150);
	EXPECT_EQ(engine->made.size() - first, 1u);
	EXPECT_FALSE(page->closed);
	const auto log = page->Log();
	EXPECT_NE(std::find(log.begin(), log.end(), "resized"), log.end());
	EXPECT_EQ(zoz_source_get_width(source), 640u);
	int width = 0, height = 0;
	page->client->GetViewSize(width, height);
	EXPECT_EQ(width, 640);
	EXPECT_EQ(height, 360);

	// The same settings again change nothing.
	const size_t entries = page->Log().size();
	Update(source, R"({"width": 640, "height": 360})");
	Pump(150);
	EXPECT_EQ(page->Log().size(), entries);

	// The changes build on one another, since all go to the same source. Each must make exactly
	// one new page and close the one before it, which is the last in the list when `before` is
	// taken.
	for (const char *change :
	     {R"({"css": "body{}"})", R"({"webpage_control_level": 4})", R"({"fps_custom": true})"}) {
		const size_t before = engine->made.size();
		Update(source, change);
		QElapsedTimer timer;
		timer.start();
		while (engine->made.size() == before && timer.elapsed() < 3000)
			Pump(10);
		EXPECT_EQ(engine->made.size(), before + 1) << change;
		EXPECT_TRUE(engine->made[before - 1]->closed) << change;
	}
	// The custom rate was switched on without giving a number, so the default of 30 applies.
	EXPECT_EQ(engine->made.back()->params.fps, 30);
}

TEST_F(KitSources, LocalFilePagesGetTheirFolder)
{
	QTemporaryDir dir;
	// The spaces in folder and file name make the escaping of the address part of this test.
	const std::string file = QDir(dir.path()).canonicalPath().toStdString() + "/My Alert/alert box.html";
	WriteFile(file, "<p>alert</p>");
	// An address is set as well, to show that the local file wins while is_local_file is on.
	Create(R"({"is_local_file": true, "local_file": ")" + file + R"(", "url": "https://ignored.example/"})");
	ASSERT_TRUE(WaitForPages(1));
	EXPECT_EQ(Page(0)->params.url, kit::LocalFileToUrl(file));
	EXPECT_EQ(Page(0)->params.local_root, kit::LocalRootFor(file));

	Create(R"({"url": "https://remote.example/alert"})");
	ASSERT_TRUE(WaitForPages(2));
	// A remote page gets no folder, so it has no root from which local files could be served to
	// it.
	EXPECT_EQ(Page(1)->params.local_root, "");
}

TEST_F(KitSources, ShutdownWhileHiddenClosesThePage)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html", "shutdown": true})");
	// A fixed wait, because the absence of a page can't be waited for in any other way.
	Pump(300);
	EXPECT_EQ(engine->made.size() - first, 0u) << "a hidden source with shutdown gets no page";

	zoz_source_inc_showing(source);
	ASSERT_TRUE(WaitForPages(1));
	zoz_source_dec_showing(source);
	Pump(100);
	EXPECT_TRUE(Page(0)->closed);
	zoz_source_inc_showing(source);
	ASSERT_TRUE(WaitForPages(2));
	EXPECT_FALSE(Page(1)->closed);
	// Every inc_showing is paired with a dec_showing before the source is released, so the core's
	// count is back at zero.
	zoz_source_dec_showing(source);
	Pump(100);
}

TEST_F(KitSources, HidingWithoutShutdownKeepsThePageRunning)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html"})");
	ASSERT_TRUE(WaitForPages(1));
	zoz_source_inc_showing(source);
	Pump(100);
	zoz_source_dec_showing(source);
	Pump(100);
	auto page = Page(0);
	EXPECT_FALSE(page->closed);
	const auto log = page->Log();
	// A change of visibility sends two messages, the script event first and then the plain state.
	// The event's payload is JSON text inside a JSON array, hence the escaped quotes.
	const std::vector<std::string> expected = {
		R"(message DispatchJSEvent ["zozSourceVisibleChanged","{\"visible\":true}"])",
		R"(message Visibility [true])",
		R"(message DispatchJSEvent ["zozSourceVisibleChanged","{\"visible\":false}"])",
		R"(message Visibility [false])",
	};
	std::vector<std::string> messages;
	for (const auto &entry : log)
		if (entry.rfind("message", 0) == 0)
			messages.push_back(entry);
	// The creation tells the page it is hidden first.
	ASSERT_GE(messages.size(), 5u);
	EXPECT_EQ(messages[0], "message Visibility [false]");
	// Compares the last four messages, so it doesn't depend on how many the page got while it was
	// being created.
	EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()), expected);
}

TEST_F(KitSources, ActivationReloadsBeforeTellingThePage)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html", "restart_when_active": true})");
	ASSERT_TRUE(WaitForPages(1));
	zoz_source_inc_active(source);
	Pump(100);
	zoz_source_dec_active(source);
	Pump(100);
	auto log = Page(0)->Log();
	auto reload = std::find(log.begin(), log.end(), "reload");
	auto active = std::find(log.begin(), log.end(), "message Active [true]");
	ASSERT_NE(reload, log.end());
	ASSERT_NE(active, log.end());
	// The order matters because a reload starts the page afresh: a message sent before it would go
	// to the document that is about to be thrown away.
	EXPECT_LT(reload, active);
	EXPECT_NE(std::find(log.begin(), log.end(), "message Active [false]"), log.end());
	EXPECT_NE(std::find(log.begin(), log.end(),
			    R"(message DispatchJSEvent ["zozSourceActiveChanged","{\"active\":true}"])"),
		  log.end());
}

TEST_F(KitSources, KeysAndMouseReachThePage)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html"})");
	ASSERT_TRUE(WaitForPages(1));
	// The keys as the studio hands them over on this platform: text, X11 state, keycode and keysym.
	char a[] = "a", shifted[] = "A", bang[] = "!";
	// A key with text gives a raw key-down and then a character event, a key without text the raw
	// key-down alone. The raw code names the key and not the character, so "a" and "A" both have
	// 65 and "!" has 49, the code of the 1 key; the character event carries the character in both
	// places, 97, 65 and 33.
	const struct {
		zoz_key_event event;
		std::vector<std::string> down;
		std::string up;
	} keys[] = {
		{{0, a, 0, 38, 0x61},
		 {"key raw-key-down code 65 char 97", "key char code 97 char 97"},
		 "key key-up code 65 char 97"},
		{{INTERACT_SHIFT_KEY, shifted, 1, 38, 0x41},
		 {"key raw-key-down code 65 char 65", "key char code 65 char 65"},
		 "key key-up code 65 char 65"},
		{{INTERACT_SHIFT_KEY, bang, 1, 10, 0x21},
		 {"key raw-key-down code 49 char 33", "key char code 33 char 33"},
		 "key key-up code 49 char 33"},
		{{INTERACT_SHIFT_KEY, nullptr, 1, 113, 0xff51},
		 {"key raw-key-down code 37 char 0"},
		 "key key-up code 37 char 0"},
		{{0, nullptr, 0, 110, 0xff50}, {"key raw-key-down code 36 char 0"}, "key key-up code 36 char 0"},
		{{0, nullptr, 0, 115, 0xff57}, {"key raw-key-down code 35 char 0"}, "key key-up code 35 char 0"},
		{{0, nullptr, 0, 112, 0xff55}, {"key raw-key-down code 33 char 0"}, "key key-up code 33 char 0"},
		{{0, nullptr, 0, 117, 0xff56}, {"key raw-key-down code 34 char 0"}, "key key-up code 34 char 0"},
		{{0, nullptr, 0, 71, 0xffc2}, {"key raw-key-down code 116 char 0"}, "key key-up code 116 char 0"},
		{{0, nullptr, 0, 119, 0xffff}, {"key raw-key-down code 46 char 0"}, "key key-up code 46 char 0"},
		{{0, nullptr, 0, 22, 0xff08}, {"key raw-key-down code 8 char 0"}, "key key-up code 8 char 0"},
		{{INTERACT_IS_KEY_PAD, nullptr, 0, 104, 0xff8d},
		 {"key raw-key-down code 13 char 0"},
		 "key key-up code 13 char 0"},
		{{0, nullptr, 0, 130, 0xff31}, {"key raw-key-down code 21 char 0"}, "key key-up code 21 char 0"},
	};
	std::vector<std::string> expected;
	for (const auto &k : keys) {
		zoz_key_event event = k.event;
		// The last argument says whether the key goes up: first the press, then the release.
		zoz_source_send_key_click(source, &event, false);
		zoz_source_send_key_click(source, &event, true);
		expected.insert(expected.end(), k.down.begin(), k.down.end());
		expected.push_back(k.up);
	}
	zoz_mouse_event mouse = {0, 10, 20};
	zoz_source_send_mouse_click(source, &mouse, 2, false, 1);
	zoz_source_send_mouse_wheel(source, &mouse, 0, -120);
	expected.push_back("click 10,20 button 2 down 1");
	expected.push_back("wheel 0,-120 at 10");
	// The input has to reach the page through the engine's tasks, so the log is read after
	// pumping. Keys, click and wheel are compared as one list, which also checks their order.
	Pump(100);
	std::vector<std::string> input;
	for (const auto &entry : Page(0)->Log())
		if (entry.rfind("key", 0) == 0 || entry.rfind("click", 0) == 0 || entry.rfind("wheel", 0) == 0)
			input.push_back(entry);
	EXPECT_EQ(input, expected);
}

TEST_F(KitSources, EventsReachTheirPages)
{
	zoz_source_t *one = Create(R"({"url": "http://127.0.0.1:9/one.html"})");
	Create(R"({"url": "http://127.0.0.1:9/two.html"})", "tavix_kit_goal");
	ASSERT_TRUE(WaitForPages(2));
	// The log lengths before the events, so that messages from the pages' creation are not
	// counted.
	const size_t one_before = Page(0)->Log().size();
	const size_t two_before = Page(1)->Log().size();

	calldata_t cd;
	calldata_init(&cd);
	calldata_set_string(&cd, "eventName", "zozCustom");
	// The call goes to one source's own handler, so the second page must not see it. It gives no
	// payload, and the page receives the text "null" for it.
	EXPECT_TRUE(proc_handler_call(zoz_source_get_proc_handler(one), "javascript_event", &cd));
	calldata_free(&cd);
	kit::HandleFrontendEvent(ZOZ_FRONTEND_EVENT_EXIT, nullptr);
	kit::HandleFrontendEvent(ZOZ_FRONTEND_EVENT_PROFILE_CHANGED, nullptr);
	Pump(100);

	auto tail = [](std::vector<std::string> log, size_t from) {
		return std::vector<std::string>(log.begin() + (long)from, log.end());
	};
	const std::string custom = R"(message DispatchJSEvent ["zozCustom","null"])";
	/* The exit event is run in every page at once (the pages go right after it), ahead of what is still queued. */
	const std::string exit = R"(script window.dispatchEvent(new CustomEvent("zozExit", {"detail":null}));)";
	// The exit comes first in the log although it was sent second. The profile change leaves no
	// trace in either page.
	EXPECT_EQ(tail(Page(0)->Log(), one_before), (std::vector<std::string>{exit, custom}));
	EXPECT_EQ(tail(Page(1)->Log(), two_before), (std::vector<std::string>{exit}));
}

TEST_F(KitSources, PageCallsAreAnsweredAtTheSourceLevel)
{
	Create(R"({"url": "http://127.0.0.1:9/a.html", "webpage_control_level": 3})");
	ASSERT_TRUE(WaitForPages(1));
	auto page = Page(0);
	ASSERT_TRUE(page->client);
	const size_t before = page->Log().size();
	EXPECT_TRUE(page->client->OnPageMessage("getControlLevel", nlohmann::json::array({5})));
	// Level 3 is too low for recording, yet the page gets a null answer under its number 6, so a
	// script waiting for the callback isn't left hanging. Replies carry the result as JSON text,
	// which is why the level arrives as the string "3".
	EXPECT_TRUE(page->client->OnPageMessage("startRecording", nlohmann::json::array({6})));
	Pump(50);
	const auto log = page->Log();
	EXPECT_EQ(std::vector<std::string>(log.begin() + (long)before, log.end()),
		  (std::vector<std::string>{R"(message executeCallback [5,"3"])",
					    R"(message executeCallback [6,"null"])"}));
}

TEST_F(KitSources, PaintsBecomeTheSourceTexture)
{
	// The configured size differs from the painted one on purpose: once a picture is there, the
	// source reports the picture's size, 32 by 16, and not 800 by 600.
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html", "width": 800, "height": 600})");
	ASSERT_TRUE(WaitForPages(1));
	std::vector<uint8_t> pixels(32 * 16 * 4, 0x80);
	Page(0)->client->OnPaint(pixels.data(), 32, 16, 32 * 4);
	EXPECT_EQ(zoz_source_get_width(source), 32u);
	EXPECT_EQ(zoz_source_get_height(source), 16u);
	// A closed page's client paints nothing more.
	Update(source, R"({"css": "p{}"})");
	ASSERT_TRUE(WaitForPages(2));
	// The closed page has lost its client, the object through which it would reach the source.
	EXPECT_FALSE(Page(0)->client);
}

TEST_F(KitSources, AHiddenSourceLetsGoOfItsPicture)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html", "width": 32, "height": 16})");
	ASSERT_TRUE(WaitForPages(1));
	kit::BrowserSource *state = StateOf(source);
	ASSERT_NE(state, nullptr);
	zoz_source_inc_showing(source);
	Pump(50);
	Paint(Page(0), 32, 16);
	// The picture must exist before the source is hidden, otherwise the null check after it would
	// prove nothing.
	EXPECT_NE(state->texture, nullptr);

	zoz_source_dec_showing(source);
	Pump(50);
	EXPECT_EQ(state->texture, nullptr) << "nothing draws a hidden source";
	EXPECT_FALSE(Page(0)->closed) << "the page keeps running";

	zoz_source_inc_showing(source);
	Pump(50);
	Paint(Page(0), 32, 16);
	EXPECT_NE(state->texture, nullptr) << "shown again, the page's next frame is drawn";
	zoz_source_dec_showing(source);
	Pump(50);
}

TEST_F(KitSources, APageThatFailsToLoadShowsNothingAndSaysWhy)
{
	// The address carries a key in its query, so the test can check that the status line shows the
	// address without it.
	zoz_source_t *source = Create(R"({"url": "https://127.0.0.1:9/alert?key=SECRET", "width": 32, "height": 16})");
	ASSERT_TRUE(WaitForPages(1));
	kit::BrowserSource *state = StateOf(source);
	ASSERT_NE(state, nullptr);
	auto page = Page(0);
	EXPECT_EQ(StatusLine(source), "");
	Paint(page, 32, 16);
	ASSERT_NE(state->texture, nullptr);

	// The picture is gone as soon as this call returns; no pumping is needed in between.
	page->client->OnLoadError("https://127.0.0.1:9/alert?key=SECRET", "net::ERR_CERT_AUTHORITY_INVALID (-202)");
	EXPECT_EQ(state->texture, nullptr) << "the last picture is not left on the stream";
	Paint(page, 32, 16);
	EXPECT_EQ(state->texture, nullptr) << "what the engine paints in place of the page is not shown";
	const std::string line = StatusLine(source);
	// The line must hold the address up to the question mark together with the engine's own
	// reason, so the user can tell which page failed and why.
	EXPECT_NE(line.find("https://127.0.0.1:9/alert: net::ERR_CERT_AUTHORITY_INVALID (-202)"), std::string::npos)
		<< line;
	EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;

	// The next load (a refresh) clears it, and its frames are drawn.
	page->client->OnLoadStart();
	EXPECT_EQ(StatusLine(source), "");
	Paint(page, 32, 16);
	EXPECT_NE(state->texture, nullptr);
}

TEST_F(KitSources, DestroyedSourcesCloseTheirPages)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html"})");
	ASSERT_TRUE(WaitForPages(1));
	// Emptied first, so that TearDown doesn't release the source a second time.
	sources.clear();
	zoz_source_release(source);
	Pump(150);
	EXPECT_TRUE(Page(0)->closed);
	// The freed source is only compared as a pointer here and never read.
	EXPECT_EQ(kit::kit_source_list == nullptr || kit::kit_source_list->source != source, true);
}

TEST_F(KitSources, WithoutARunningEngineADestroyedSourceIsStillFreed)
{
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html"})");
	ASSERT_TRUE(WaitForPages(1));
	std::shared_ptr<FakeBrowser> page = Page(0);
	kit::ShutdownEngine();
	engine = nullptr;
	// Confirms that tasks are refused now, so the source's cleanup can't be handed to the engine
	// and has to happen without it.
	ASSERT_FALSE(kit::PostEngineTask([] {}));
	// Taken after the engine is gone, so its hold on the page is no longer in the count. What
	// remains includes this test's own pointer and the source's, and the count must drop by
	// exactly one when the source is freed.
	const long held = page.use_count();

	sources.clear();
	zoz_source_release(source);
	// The studio destroys released sources on a thread of its own.
	QElapsedTimer timer;
	timer.start();
	while (page.use_count() == held && timer.elapsed() < 3000)
		Pump(10);
	EXPECT_EQ(page.use_count(), held - 1) << "the source (and its hold on the page) is gone";
	EXPECT_FALSE(page->client) << "the page no longer reaches the freed source";
	// Later tests expect a running engine, so one is started again before this test ends.
	StartFakeEngine();
}

TEST_F(KitSources, AnEngineThatFailsToStartAnswersItsWaitersAndTellsTheUser)
{
	kit::ShutdownEngine();
	engine = nullptr;
	// Made while no engine runs, so this source is already there when the start fails and has to
	// learn of it afterwards.
	zoz_source_t *source = Create(R"({"url": "http://127.0.0.1:9/a.html"})");
	kit::SetEngineFactory([](std::string *why) -> std::unique_ptr<kit::BrowserEngine> {
		*why = "pages cannot be sandboxed here";
		return nullptr;
	});
	// True although the factory will fail: the result is known only after the wait. Once the
	// failure is recorded, the same call returns false.
	EXPECT_TRUE(kit::EnsureEngineStarted()) << "the start is asked for";
	EXPECT_FALSE(kit::WaitForEngineStart());
	EXPECT_FALSE(kit::EngineStarted());
	EXPECT_EQ(kit::EngineFailure(), "pages cannot be sandboxed here");
	EXPECT_FALSE(kit::EnsureEngineStarted()) << "a failed engine is not started again";
	EXPECT_FALSE(kit::PostEngineTask([] {}));
	EXPECT_FALSE(kit::WaitForEngineStart()) << "later waiters are answered at once";

	// Where the user looks: the source's properties, and one notice.
	Pump(50);
	// The text is the key from KitText with the factory's reason put in place of %1.
	EXPECT_EQ(StatusLine(source), "PageStatus.OverlaysOff pages cannot be sandboxed here");
	// Looks for visible top-level windows by object name; the cast to a message box relies on that
	// name being used for nothing else.
	auto notices = [] {
		std::vector<QMessageBox *> found;
		for (QWidget *widget : QApplication::topLevelWidgets())
			if (widget->objectName() == "kitOverlaysOffNotice" && widget->isVisible())
				found.push_back(static_cast<QMessageBox *>(widget));
		return found;
	};
	ASSERT_EQ(notices().size(), 1u);
	EXPECT_EQ(notices()[0]->text().toStdString(), "OverlaysOff.Notice pages cannot be sandboxed here");

	// A source made meanwhile has no page and goes without one.
	zoz_source_t *late = Create(R"({"url": "http://127.0.0.1:9/b.html"})");
	Pump(50);
	EXPECT_EQ(StatusLine(late), "PageStatus.OverlaysOff pages cannot be sandboxed here");
	// Both sources are released by hand here, before the engine is shut down again, so the list is
	// emptied first.
	sources.clear();
	zoz_source_release(source);
	zoz_source_release(late);

	// A second failure in the same run asks nothing more of the user.
	kit::ShutdownEngine();
	// The shutdown before this ended the failed state, so a start is tried once more. This factory
	// gives no reason, and the count below stays at the one notice that is still open.
	kit::SetEngineFactory([](std::string *) -> std::unique_ptr<kit::BrowserEngine> { return nullptr; });
	kit::EnsureEngineStarted();
	EXPECT_FALSE(kit::WaitForEngineStart());
	Pump(50);
	EXPECT_EQ(notices().size(), 1u);
	for (QMessageBox *box : notices())
		box->close();

	kit::ShutdownEngine();
	// Shutting down also forgets the reason for the failure, which leaves a clean state for the
	// engine started next.
	EXPECT_EQ(kit::EngineFailure(), "");
	StartFakeEngine();
}

TEST_F(KitSources, TheLocalFileChooserStartsInTheChosenFilesFolder)
{
	// The expected folder ends in a slash, and the file doesn't have to exist. Without a chosen
	// file the start folder is empty.
	const struct {
		const char *settings;
		const char *start;
	} cases[] = {
		{R"({"is_local_file": true, "local_file": "/srv/My Overlays/alert.html"})", "/srv/My Overlays/"},
		// The page address of a local file says nothing about where to look.
		{R"({"is_local_file": true, "local_file": "", "url": "http://absolute//etc/passwd"})", ""},
		{R"({"url": "https://remote.example/folder/alert.html"})", ""},
	};
	for (const auto &c : cases) {
		zoz_source_t *source = Create(c.settings);
		zoz_properties_t *props = zoz_source_properties(source);
		zoz_property_t *chooser = zoz_properties_get(props, "local_file");
		ASSERT_NE(chooser, nullptr);
		// May be null when no start folder is set; that counts as empty in the comparison.
		const char *start = zoz_property_path_default_path(chooser);
		EXPECT_EQ(std::string(start ? start : ""), c.start) << c.settings;
		zoz_properties_destroy(props);
	}
}

TEST_F(KitSources, ReroutedPagesAreMutedAndHeardThroughTheSource)
{
	zoz_source_t *rerouted = Create(R"({"url": "http://127.0.0.1:9/a.html", "reroute_audio": true})");
	zoz_source_t *own = Create(R"({"url": "http://127.0.0.1:9/b.html", "reroute_audio": false})");
	ASSERT_TRUE(WaitForPages(2));
	// The order in which the two pages are made is not assumed; they are told apart by address.
	auto on = Page(0)->params.url == "http://127.0.0.1:9/a.html" ? Page(0) : Page(1);
	auto off = on == Page(0) ? Page(1) : Page(0);
	EXPECT_TRUE(on->params.reroute_audio);
	EXPECT_EQ(on->params.audio_channels, 4) << "pages are captured at the studio's channel count";
	EXPECT_FALSE(off->params.reroute_audio);
	EXPECT_TRUE(zoz_source_audio_active(rerouted));
	EXPECT_FALSE(zoz_source_audio_active(own));
	const auto on_log = on->Log(), off_log = off->Log();
	// The page whose sound goes through the source must be muted on its own side, or it would be
	// heard twice.
	EXPECT_NE(std::find(on_log.begin(), on_log.end(), "muted"), on_log.end());
	EXPECT_EQ(std::find(off_log.begin(), off_log.end(), "muted"), off_log.end());

	zoz_source_t *on_filter = nullptr, *off_filter = nullptr;
	kit_test::CapturedAudio *heard = kit_test::AttachAudioCapture(rerouted, &on_filter);
	kit_test::CapturedAudio *not_heard = kit_test::AttachAudioCapture(own, &off_filter);

	// A stereo block: its left channel reaches the source's left.
	std::vector<float> block(2 * 480);
	// The channels lie one after the other and not interleaved: samples 0 to 479 are the left, 480
	// to 959 the right. Their opposite signs would show a mix-up.
	std::fill(block.begin(), block.begin() + 480, 0.25f);
	std::fill(block.begin() + 480, block.end(), -0.25f);
	on->client->OnAudio(block.data(), 480, 2, 48000);
	off->client->OnAudio(block.data(), 480, 2, 48000);
	std::vector<float> left = heard->Left();
	ASSERT_EQ(left.size(), 480u);
	EXPECT_FLOAT_EQ(left[0], 0.25f);
	EXPECT_FLOAT_EQ(left[479], 0.25f);
	EXPECT_EQ(not_heard->Frames(), 0u) << "a page that plays its own sound gives the source none";

	// Channel counts without a studio layout and blocks longer than the gate allows are dropped.
	std::vector<float> seven(7 * 480, 0.5f);
	// Seven channels match no speaker layout of the studio, so the block is dropped as a whole.
	on->client->OnAudio(seven.data(), 480, 7, 48000);
	std::vector<float> long_block(2 * 28800, 0.5f);
	// 28800 frames at 48000 a second last 600 ms, a length the gate test above refuses even when
	// there is room. The count therefore stays at the 480 frames of the first block.
	on->client->OnAudio(long_block.data(), 28800, 2, 48000);
	EXPECT_EQ(heard->Frames(), 480u);

	// Taking the filter off the source and giving up the test's own reference are separate steps,
	// and both are needed.
	zoz_source_filter_remove(rerouted, on_filter);
	zoz_source_filter_remove(own, off_filter);
	zoz_source_release(on_filter);
	zoz_source_release(off_filter);
}

// The tests bring their own main because Qt widgets and event processing need an application
// object that exists before the first test and lasts until the last one has ended.
int main(int argc, char **argv)
{
	// Listing the tests happens without the test environment; the notices are widgets, drawn off screen here.
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	// Qt picks its platform in this constructor, so the variable has to be set before it; a value
	// already in the environment is kept.
	QApplication app(argc, argv);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
