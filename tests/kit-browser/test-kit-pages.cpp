// The kit overlay sources with real pages: the browser plug-in loaded through the module loader, pages from local
// files and from a server on 127.0.0.1, their pictures read back from the source, page events and page calls.

#include <gtest/gtest.h>

#include "audio-capture.hpp"
#include "fake-table.hpp"
#include "standin.hpp"
#include "build-modules.hpp"

#include <zoz.h>
#include <zoz-properties.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <callback/calldata.h>
#include <callback/proc.h>
#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <util/base.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolTip>

#include <atomic>
#include <cstdarg>
#include <unistd.h>
#include <functional>
#include <map>

namespace {

/* The front end as the pages see it: scene and transition switches and recording starts are counted. */
struct StudioTable : fake_table {
	// Guards the recorded switches and the recording count. The overrides that write them take it,
	// and the tests take it to read or clear them.
	std::mutex lock;
	std::vector<std::string> switched_scenes;
	std::vector<std::string> switched_transitions;
	int recording_starts = 0;
	std::vector<std::pair<zoz_frontend_event_cb, void *>> callbacks;
	// Borrowed pointers: a test that sets them keeps its own references and has to reset them
	// before it releases the sources.
	zoz_source_t *current_scene = nullptr;
	zoz_source_t *current_transition = nullptr;
	std::vector<zoz_source_t *> transitions;

	void *zoz_frontend_get_main_window(void) override { return nullptr; }
	// Hands out a new reference, as the front-end call does, for the caller to release. The test's
	// own reference is left as it was.
	zoz_source_t *zoz_frontend_get_current_scene(void) override { return zoz_source_get_ref(current_scene); }
	zoz_source_t *zoz_frontend_get_current_transition(void) override
	{
		return zoz_source_get_ref(current_transition);
	}
	void zoz_frontend_get_transitions(struct zoz_frontend_source_list *list) override
	{
		for (zoz_source_t *transition : transitions) {
			// Every list entry carries its own reference, so freeing the list does not use up
			// those of the test.
			zoz_source_t *ref = zoz_source_get_ref(transition);
			da_push_back(list->sources, &ref);
		}
	}
	void zoz_frontend_set_current_scene(zoz_source_t *scene) override
	{
		std::lock_guard<std::mutex> guard(lock);
		// Only the name is recorded; current_scene stays as the test set it. A page that switches
		// to another scene therefore still finds the old one current on its next call.
		switched_scenes.push_back(zoz_source_get_name(scene));
	}
	void zoz_frontend_set_current_transition(zoz_source_t *transition) override
	{
		std::lock_guard<std::mutex> guard(lock);
		switched_transitions.push_back(zoz_source_get_name(transition));
	}
	void zoz_frontend_recording_start(void) override
	{
		std::lock_guard<std::mutex> guard(lock);
		recording_starts++;
	}
	void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *data) override
	{
		// Kept so that a test can raise a front-end event by calling each callback itself, as the
		// exit tests do.
		callbacks.emplace_back(callback, data);
	}
};

// One table serves the whole suite, so switches recorded by one test are still there in the next
// unless that test clears them.
StudioTable *studio = nullptr;

std::mutex log_lock;
// Never emptied during the run. Tests that count lines depend on texts or source names that no
// other test logs, so a new test should give its source a name of its own and search with the
// "[zoz-browser: 'name']" prefix.
std::vector<std::string> log_lines;

void CaptureLog(int, const char *format, va_list args, void *)
{
	// A longer message is cut to 8191 characters and still terminated, so a search for text beyond
	// that point finds nothing.
	char text[8192];
	vsnprintf(text, sizeof(text), format, args);
	if (getenv("KIT_DEBUG"))
		fprintf(stderr, "log: %s\n", text);
	std::lock_guard<std::mutex> guard(log_lock);
	log_lines.emplace_back(text);
}

// Plain substring search over the whole run. It returns copies, so the caller can use the lines
// while more are being logged.
std::vector<std::string> LogLinesWith(const std::string &needle)
{
	std::lock_guard<std::mutex> guard(log_lock);
	std::vector<std::string> out;
	for (const auto &line : log_lines)
		if (line.find(needle) != std::string::npos)
			out.push_back(line);
	return out;
}

/* A web server on 127.0.0.1 with fixed pages. */
class PageServer : public QTcpServer {
public:
	// Keyed by path without the query, while requested keeps the query: "/exit.html?name=3" is
	// answered from "/exit.html".
	std::map<std::string, std::string> pages;
	/* Every request's target (path and query), in the order they came. */
	std::vector<std::string> requested;

	explicit PageServer(const QHostAddress &address = QHostAddress::LocalHost)
	{
		// Port 0 lets the system pick a free port, which Url() then reads back.
		listen(address, 0);
		connect(this, &QTcpServer::newConnection, this, [this] {
			// One newConnection signal can stand for several waiting connections, so all of them
			// are taken. The server works through the event loop of the thread that made it, which
			// means pages get answers only while the test processes events, for example in
			// WaitFor.
			while (QTcpSocket *socket = nextPendingConnection()) {
				connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
				connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
			}
		});
	}

	std::string Url(const std::string &host, const std::string &path) const
	{
		return "http://" + host + ":" + std::to_string(serverPort()) + path;
	}

private:
	void Answer(QTcpSocket *socket)
	{
		const QByteArray request = socket->readAll();
		// The request line "GET /told?name=1 HTTP/1.1" splits at its spaces, which makes the
		// second word the target.
		const QList<QByteArray> words = request.split(' ');
		std::string path = words.size() > 1 ? words[1].toStdString() : "/";
		requested.push_back(path);
		path = path.substr(0, path.find('?'));
		auto it = pages.find(path);
		// An unknown path gets status 404 with a visible body, so the test of failed pages can
		// tell whether the server's error text reaches the picture.
		QByteArray body = it == pages.end() ? QByteArray("missing") : QByteArray::fromStdString(it->second);
		QByteArray head = (it == pages.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n");
		const bool wav = path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
		head += QByteArray("Content-Type: ") + (wav ? "audio/wav" : "text/html") +
			"\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
		socket->write(head + body);
		// The socket closes once the pending bytes are written, as the "Connection: close" header
		// announces, and its disconnected signal then deletes it.
		socket->disconnectFromHost();
	}
};

// Rows lie next to each other with four bytes a pixel. An empty picture has width 0 and no bytes.
struct Picture {
	int width = 0, height = 0;
	std::vector<uint8_t> rgba;
	// Does no bounds check, so callers test the width first. In a picture 64 wide, pixel (54, 20)
	// starts at byte (20 * 64 + 54) * 4 = 5336.
	const uint8_t *at(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

/* Draws the source onto a transparent target of its own size and reads it back. */
Picture Render(zoz_source_t *source)
{
	Picture picture;
	// A source that has no size yet gives an empty picture, which lets the waiting tests call this
	// from the start.
	const uint32_t cx = zoz_source_get_width(source), cy = zoz_source_get_height(source);
	if (!cx || !cy)
		return picture;
	// The graphics calls below need the context entered here. There is no return before
	// zoz_leave_graphics(), and an added one would leave the context held.
	zoz_enter_graphics();
	gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	if (gs_texrender_begin(target, cx, cy)) {
		// Clearing to zero alpha means that any cover read back comes from the source itself.
		vec4 clear;
		vec4_zero(&clear);
		gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
		gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
		zoz_source_video_render(source);
		gs_texrender_end(target);
		gs_texture_t *tex = gs_texrender_get_texture(target);
		gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, GS_RGBA);
		gs_stage_texture(stage, tex);
		uint8_t *data = nullptr;
		uint32_t linesize = 0;
		if (gs_stagesurface_map(stage, &data, &linesize)) {
			// The size is set only once the pixels can be read, so a failed begin or map returns
			// an empty picture and not one with a size but no data.
			picture.width = (int)cx;
			picture.height = (int)cy;
			picture.rgba.resize((size_t)cx * cy * 4);
			// Copied row by row because the mapped rows are linesize bytes apart, which can be
			// more than cx * 4.
			for (uint32_t y = 0; y < cy; y++)
				memcpy(&picture.rgba[(size_t)y * cx * 4], data + (size_t)y * linesize, cx * 4);
			gs_stagesurface_unmap(stage);
		}
		gs_stagesurface_destroy(stage);
	}
	gs_texrender_destroy(target);
	zoz_leave_graphics();
	return picture;
}

// Runs the event loop while it waits, which the pages, the servers and the sources depend on; a
// plain sleep would stall them. The condition is asked again after each short round and once more
// when time is up, so it must stand being called many times. With a condition that is never true
// it serves as a pause.
bool WaitFor(const std::function<bool()> &done, int ms = 30000)
{
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < ms) {
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
		if (done())
			return true;
	}
	return done();
}

// Returns nothing because ASSERT_TRUE needs a void function. A failure there ends only this
// helper, and the test goes on.
void WriteText(const QString &path, const std::string &text)
{
	QDir().mkpath(QFileInfo(path).path());
	QFile file(path);
	ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	file.write(QByteArray::fromStdString(text));
}

// Escapes just quotes and backslashes, which is enough for the paths and addresses used here; the
// text must hold no control characters. The result includes its quotes, so it can be put straight
// into settings, scripts and the src of a frame.
std::string Json(const std::string &text)
{
	std::string out = "\"";
	for (char c : text) {
		if (c == '"' || c == '\\')
			out += '\\';
		out += c;
	}
	return out + "\"";
}

/* A page whose left half is red (from a sibling style sheet) and whose right half is transparent. */
const char *const kHalfRedPage = R"(<!doctype html><html><head><link rel="stylesheet" href="50% red.css"></head>
<body><div class="red" style="position:absolute;left:0;top:0;width:50%;height:100%"></div></body></html>)";

} // namespace

class KitPages : public ::testing::Test {
protected:
	// The engine, the loaded module and the studio table are shared by all tests of the suite,
	// since they are set up once; the list of sources belongs to the single test.
	static inline QTemporaryDir *scratch = nullptr;
	/* The service's stand-in, whose pages come over TLS from its own test CA (none where it cannot run). */
	static inline StandinProcess *standin = nullptr;

	static void SetUpTestSuite()
	{
		// The log handler and the front-end table are installed before the module loads, so its
		// first lines are kept and it finds a front end to register its event callbacks with.
		base_set_log_handler(CaptureLog, nullptr);
		studio = new StudioTable();
		studio->recording = false;
		zoz_frontend_set_callbacks_internal(studio);
		scratch = new QTemporaryDir();
		ASSERT_TRUE(zoz_startup("en-US", scratch->path().toUtf8().constData(), nullptr));
		if (StandinProcess::available()) {
			standin = new StandinProcess();
			if (!standin->start()) {
				delete standin;
				standin = nullptr;
			}
		}
		// The studio hands the module its service CA and addresses before the module loads.
		if (standin) {
			zoz_data_t *service = zoz_data_create();
			zoz_data_set_string(service, "ServiceCaFile", standin->caFile().toUtf8().constData());
			zoz_data_set_string(service, "ServiceUrls", (standin->httpsUrl() + "\n").toUtf8().constData());
			zoz_apply_private_data(service);
			zoz_data_release(service);
		}
		EXPECT_EQ(LoadModules(KIT_MODULE_DIR, std::string(KIT_DATA_DIR) + "/%module%", {"tavix-kit"}), 0u);
		zoz_post_load_modules();

		zoz_video_info ovi = {};
		ovi.graphics_module = "vevado-opengl";
		ovi.fps_num = 30;
		ovi.fps_den = 1;
		ovi.base_width = ovi.output_width = 320;
		ovi.base_height = ovi.output_height = 180;
		ovi.output_format = VIDEO_FORMAT_BGRA;
		ovi.colorspace = VIDEO_CS_709;
		ovi.range = VIDEO_RANGE_PARTIAL;
		ovi.scale_type = ZOZ_SCALE_BICUBIC;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
		// Stereo at 48000 frames a second. The sound tests count in this rate, so 96000 captured
		// frames are two seconds.
		zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&audio));
	}

	static void TearDownTestSuite()
	{
		delete standin;
		standin = nullptr;
		// The front-end table and the log handler stay in place until the shutdown is over,
		// because modules may still use them while they unload. The scratch folder goes last, as
		// the engine was started with its path.
		zoz_shutdown();
		zoz_frontend_set_callbacks_internal(nullptr);
		base_set_log_handler(nullptr, nullptr);
		delete scratch;
	}

	void TearDown() override
	{
		// Undoes what Create() did, in reverse order. The pause afterwards lets the pages finish
		// closing before the next test makes its own.
		for (zoz_source_t *source : sources) {
			zoz_source_dec_showing(source);
			zoz_source_release(source);
		}
		WaitFor([] { return false; }, 300);
	}

	// Makes a source, marks it as showing and keeps the one reference in sources, so a test must
	// not release it unless it also clears that list. The name matters: it appears in the prefix
	// of each line the page logs, and the tests search for it.
	zoz_source_t *Create(const char *id, const std::string &json, const char *name = "kit")
	{
		zoz_data_t *settings = zoz_data_create_from_json(json.c_str());
		EXPECT_NE(settings, nullptr) << json;
		zoz_source_t *source = zoz_source_create_private(id, name, settings);
		zoz_data_release(settings);
		EXPECT_NE(source, nullptr);
		zoz_source_inc_showing(source);
		sources.push_back(source);
		return source;
	}

	/* The line the source's properties show about its page (empty when none). */
	static std::string StatusLine(zoz_source_t *source)
	{
		zoz_properties_t *props = zoz_source_properties(source);
		// The property is absent while there is nothing to report, which gives an empty text. The
		// description is copied before the properties are destroyed, since it belongs to them.
		zoz_property_t *line = zoz_properties_get(props, "page_status");
		std::string text = line ? zoz_property_description(line) : "";
		zoz_properties_destroy(props);
		return text;
	}

	/* Whether any pixel of the source's picture covers what lies below it. */
	static bool DrawsAnything(zoz_source_t *source)
	{
		const Picture picture = Render(source);
		// Starts at the first alpha byte and steps from pixel to pixel. An empty picture counts as
		// drawing nothing.
		for (size_t i = 3; i < picture.rgba.size(); i += 4)
			if (picture.rgba[i] != 0)
				return true;
		return false;
	}

	std::vector<zoz_source_t *> sources;
};

TEST_F(KitPages, EachKitSourceDrawsItsLocalPageKeepingTransparency)
{
	QTemporaryDir dir;
	// The space and the percent signs in the names check that paths are encoded on the way to the
	// page; a raw "%" would otherwise be read as the start of an escape.
	const QString folder = dir.path() + "/My Overlay";
	WriteText(folder + "/alert 100%.html", kHalfRedPage);
	WriteText(folder + "/50% red.css", ".red { background: rgb(255, 0, 0); }");
	const std::string file = (folder + "/alert 100%.html").toStdString();

	for (const char *id : {"tavix_kit_alert", "tavix_kit_ticker", "tavix_kit_goal"}) {
		zoz_source_t *source = Create(id, R"({"is_local_file": true, "local_file": )" + Json(file) +
							  R"(, "width": 64, "height": 32})");
		Picture picture;
		// The page is 64 wide, so x = 10 lies in the red half and x = 54 in the transparent one.
		// The red comes from the style sheet, so the wait covers that second file too and not just
		// the page. The last picture is kept for the checks below.
		const bool drawn = WaitFor([&] {
			picture = Render(source);
			return picture.width == 64 && picture.at(10, 10)[0] > 200 && picture.at(10, 10)[1] < 30 &&
			       picture.at(10, 10)[3] > 200 && picture.at(54, 20)[3] == 0;
		});
		// Saved before the assertion, so a failed run also leaves its last picture.
		if (getenv("KIT_DEBUG")) {
			QImage dbg(picture.rgba.data(), picture.width, picture.height, QImage::Format_RGBA8888);
			dbg.save(QString("/tmp/kit-debug-%1.png").arg(id));
		}
		ASSERT_TRUE(drawn) << id;
		EXPECT_LT(picture.at(10, 10)[1], 30) << id;
		EXPECT_LT(picture.at(10, 10)[2], 30) << id;
		EXPECT_EQ(picture.at(54, 20)[3], 0) << id << ": the transparent half stays transparent";
		if (std::string(id) == "tavix_kit_alert") {
			QImage image(picture.rgba.data(), picture.width, picture.height, QImage::Format_RGBA8888);
			QDir().mkpath(KIT_SHOTS_DIR);
			image.save(QString(KIT_SHOTS_DIR) + "/kit-alert-readback.png");
		}
	}
}

TEST_F(KitPages, LocalPagesRunAtTheirAddressAndReadOnlyTheirFolder)
{
	QTemporaryDir dir;
	const QString folder = dir.path() + "/overlay";
	WriteText(dir.path() + "/secret.txt", "SECRET");
	WriteText(folder + "/inside.txt", "INSIDE");
	WriteText(folder + "/goal.json", R"({"goal": 5000})");
	// The link lies inside the page's folder but leads out of it, so a check of the path's text
	// alone would let it through.
	ASSERT_TRUE(QFile::link(dir.path() + "/secret.txt", folder + "/link.txt"));
	const std::string outside_url = "http://absolute/" + (dir.path() + "/secret.txt").toStdString();
	const std::string page_file = (folder + "/probe.html").toStdString();
	// Each probe reads one address by XMLHttpRequest and by fetch().
	const std::string page = R"(<!doctype html><html><body><script>
function xhr(url) {
	return new Promise(done => {
		const request = new XMLHttpRequest();
		request.onload = () => done(request.status + ' ' + request.responseText);
		request.onerror = () => done('refused');
		request.open('GET', url);
		request.send();
	});
}
function get(url) {
	return fetch(url).then(r => r.text().then(t => r.status + ' ' + t), () => 'refused');
}
(async () => {
	console.error('ORIGIN ' + location.origin + ' ' + location.href);
	for (const [label, url] of [['inside', 'inside.txt'], ['json', 'goal.json'], ['outside', )" +
				 Json(outside_url) + R"(],
			['climb', '../secret.txt'], ['escaped', '%2E%2E/secret.txt'], ['link', 'link.txt']]) {
		console.error('XHR ' + label + ' ' + await xhr(url));
		console.error('FETCH ' + label + ' ' + await get(url));
	}
	console.error('PROBED');
})();
</script></body></html>)";
	WriteText(QString::fromStdString(page_file), page);
	Create("tavix_kit_alert",
	       R"({"is_local_file": true, "local_file": )" + Json(page_file) + R"(, "width": 32, "height": 32})",
	       "probe");
	// PROBED is logged after the last probe has been answered. Only from then on does the absence
	// of a line mean that a read failed.
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("PROBED").empty(); }));
	const std::string prefix = "[zoz-browser: 'probe'] Error: ";
	// The address is expected in percent-encoded form with its slashes kept, since "/" is excluded
	// from the encoding.
	EXPECT_EQ(LogLinesWith(prefix + "ORIGIN http://absolute http://absolute/" +
			       QUrl::toPercentEncoding(QString::fromStdString(page_file), "/").toStdString())
			  .size(),
		  1u)
		<< (LogLinesWith("ORIGIN").empty() ? "" : LogLinesWith("ORIGIN")[0]);
	for (const char *reader : {"XHR", "FETCH"}) {
		SCOPED_TRACE(reader);
		EXPECT_EQ(LogLinesWith(prefix + reader + " inside 200 INSIDE").size(), 1u);
		EXPECT_EQ(LogLinesWith(prefix + reader + R"( json 200 {"goal": 5000})").size(), 1u);
		// A read may fail in any way, by an error or by another status; the only thing ruled out
		// is an answer with status 200.
		for (const char *escape : {"outside", "climb", "escaped", "link"})
			EXPECT_EQ(LogLinesWith(prefix + reader + " " + escape + " 200").size(), 0u) << escape;
	}
	// Searches for the content of the file, which is in capitals. Its lower-case name in a logged
	// address does not match.
	EXPECT_EQ(LogLinesWith("SECRET").size(), 0u);

	// A page from the network gets no local file at all.
	PageServer server;
	server.pages["/remote.html"] = R"(<!doctype html><html><body><script>
fetch()" + Json(outside_url) + R"().then(r => r.text()).then(t => console.error('REMOTE got ' + t),
	() => console.error('REMOTE refused'));
</script></body></html>)";
	Create("tavix_kit_alert", R"({"url": )" + Json(server.Url("127.0.0.1", "/remote.html")) + "}", "remote");
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("REMOTE").empty(); }));
	EXPECT_EQ(LogLinesWith("REMOTE refused").size(), 1u);
	EXPECT_EQ(LogLinesWith("SECRET").size(), 0u);
}

TEST_F(KitPages, StudioEventsAndPageCallsCrossAtTheSourceLevel)
{
	// The page asks for this scene by name, so it has to exist before the page runs.
	zoz_scene_t *scene = zoz_scene_create("Stage Two");
	PageServer server;
	server.pages["/calls.html"] = R"(<!doctype html><html><body><script>
window.__log = [];
window.addEventListener('zozTestEvent', e => {
	__log.push(e.type + ' ' + JSON.stringify(e.detail));
	console.error('EVENTS ' + JSON.stringify(__log));
});
window.addEventListener('zozExit', e => console.error('EXIT ' + JSON.stringify(e.detail)));
zozstudio.getControlLevel(level => console.error('LEVEL ' + level));
zozstudio.getStatus(status => console.error('STATUS ' + JSON.stringify(status)));
zozstudio.setCurrentScene(() => console.error('SWITCHED'), 'Stage Two');
zozstudio.startRecording(reply => console.error('RECORDING ' + JSON.stringify(reply)));
console.error('VERSION ' + zozstudio.pluginVersion);
</script></body></html>)";
	const std::string url = server.Url("127.0.0.1", "/calls.html?key=SECRETKEY#frag");
	zoz_source_t *source =
		Create("tavix_kit_goal", R"({"url": )" + Json(url) + R"(, "webpage_control_level": 4})", "goal");

	// The replies come on their own, in no order the test relies on, so both of the awaited ones
	// are part of the condition.
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("RECORDING").empty() && !LogLinesWith("SWITCHED").empty(); }));
	EXPECT_EQ(LogLinesWith("LEVEL 4").size(), 1u);
	EXPECT_EQ(LogLinesWith("VERSION 2.24.6").size(), 1u);
	EXPECT_EQ(LogLinesWith(R"(STATUS {"recording":true)").size(), 1u);
	EXPECT_EQ(LogLinesWith("RECORDING null").size(), 1u);
	{
		std::lock_guard<std::mutex> guard(studio->lock);
		// The switch goes through at control level 4, while the recording request below is
		// answered with null and never reaches the front end.
		EXPECT_EQ(studio->switched_scenes, std::vector<std::string>{"Stage Two"});
		EXPECT_EQ(studio->recording_starts, 0) << "level 4 may not start recording";
	}
	// The page's address is logged without its query and fragment.
	const auto lines = LogLinesWith("LEVEL 4");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("[zoz-browser: 'goal'] Error: LEVEL 4 (http://127.0.0.1:"), std::string::npos)
		<< lines[0];
	EXPECT_EQ(lines[0].find("SECRETKEY"), std::string::npos) << lines[0];
	EXPECT_EQ(lines[0].find("frag"), std::string::npos) << lines[0];

	calldata_t cd;
	calldata_init(&cd);
	calldata_set_string(&cd, "eventName", "zozTestEvent");
	calldata_set_string(&cd, "jsonString", R"({"amount":1000,"name":"\"quoted\" \\ fan"})");
	proc_handler_call(zoz_source_get_proc_handler(source), "javascript_event", &cd);
	calldata_free(&cd);
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("EVENTS").empty(); }));
	EXPECT_EQ(LogLinesWith(R"(EVENTS ["zozTestEvent {\"amount\":1000,\"name\":\"\\\"quoted\\\" \\\\ fan\"}"])")
			  .size(),
		  1u)
		<< LogLinesWith("EVENTS")[0];

	// Raises the exit event by hand, in the way the front end calls its registered callbacks.
	for (auto &[callback, data] : studio->callbacks)
		callback(ZOZ_FRONTEND_EVENT_EXIT, data);
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("EXIT").empty(); }));
	EXPECT_EQ(LogLinesWith("EXIT null").size(), 1u);
	zoz_scene_release(scene);
}

TEST_F(KitPages, EveryPageRunsTheExitEventBeforeTheSourcesGo)
{
	// Each page tells a listener of the exit (as a page reporting to a local server does) and keeps logging; the
	// sources are released right after the event, as the close sequence does.
	PageServer server;
	// The pages ask for this path with a synchronous request, which holds their script until this
	// server has answered. EXIT is therefore logged only after the listener was told.
	server.pages["/told"] = "ok";
	// The timer logs every 5 milliseconds, so lines are likely to be under way at the moment a
	// source is released. The last check of the test depends on that.
	server.pages["/exit.html"] = R"(<!doctype html><html><body><script>
const name = new URLSearchParams(location.search).get('name');
window.addEventListener('zozExit', () => {
	const request = new XMLHttpRequest();
	request.open('GET', '/told?name=' + name, false);
	request.send();
	console.error('EXIT ' + name);
});
setInterval(() => console.error('TICK ' + name), 5);
zozstudio.getControlLevel(() => console.error('READY ' + name));
</script></body></html>)";
	constexpr int kPages = 6;
	for (int i = 0; i < kPages; i++) {
		const std::string name = "exit " + std::to_string(i);
		Create("tavix_kit_alert",
		       R"({"url": )" + Json(server.Url("127.0.0.1", "/exit.html?name=" + std::to_string(i))) +
			       R"(, "width": 32, "height": 32})",
		       name.c_str());
	}
	// READY is logged at the end of the script, when the exit listener is in place. Raising the
	// event earlier could miss a page.
	ASSERT_TRUE(WaitFor([] { return LogLinesWith("READY ").size() == kPages; }));

	for (auto &[callback, data] : studio->callbacks)
		callback(ZOZ_FRONTEND_EVENT_EXIT, data);
	for (zoz_source_t *source : sources) {
		zoz_source_dec_showing(source);
		zoz_source_release(source);
	}
	// The references are given up above, so the list is emptied to keep TearDown from releasing
	// them again.
	sources.clear();
	// Gives late requests and log lines time to arrive before they are counted.
	WaitFor([] { return false; }, 1000);

	std::vector<std::string> told;
	for (const std::string &target : server.requested)
		if (target.rfind("/told?", 0) == 0)
			told.push_back(target);
	EXPECT_EQ(told.size(), (size_t)kPages) << "pages that told the listener of the exit";
	for (int i = 0; i < kPages; i++)
		EXPECT_EQ(
			LogLinesWith("[zoz-browser: 'exit " + std::to_string(i) + "'] Error: EXIT " + std::to_string(i))
				.size(),
			1u)
			<< i;
	EXPECT_EQ(LogLinesWith("'<unknown>'").size(), 0u) << "a page's line while its source goes names it";
}

TEST_F(KitPages, FramesInsideThePageGetNoPageObject)
{
	PageServer server;
	const std::string cross = server.Url("localhost", "/frame.html");
	const std::string same = server.Url("127.0.0.1", "/frame.html");
	server.pages["/outer.html"] = R"(<!doctype html><html><body>
<iframe src=)" + Json(cross) + R"(></iframe><iframe src=)" +
				      Json(same) + R"(></iframe>
<script>console.error('OUTER ' + typeof window.zozstudio);</script></body></html>)";
	server.pages["/frame.html"] = R"(<!doctype html><html><body><script>
console.error('FRAME ' + location.host.split(':')[0] + ' ' + typeof window.zozstudio + ' ' +
	(typeof qt === 'undefined' ? 'no-transport' : typeof qt.webChannelTransport));
</script></body></html>)";
	// The outer page gets level 5 and does see the page object, so its absence in the frames
	// cannot be put down to a low level.
	Create("tavix_kit_alert",
	       R"({"url": )" + Json(server.Url("127.0.0.1", "/outer.html")) + R"(, "webpage_control_level": 5})",
	       "framed");
	ASSERT_TRUE(WaitFor([] { return LogLinesWith("FRAME").size() == 2; }));
	EXPECT_EQ(LogLinesWith("OUTER object").size(), 1u);
	EXPECT_EQ(LogLinesWith("FRAME localhost undefined no-transport").size(), 1u);
	EXPECT_EQ(LogLinesWith("FRAME 127.0.0.1 undefined no-transport").size(), 1u);
	for (const auto &line : LogLinesWith("FRAME"))
		std::cout << line << "\n";
}

TEST_F(KitPages, KeysReachThePageAsItReadsThem)
{
	PageServer server;
	server.pages["/keys.html"] = R"PAGE(<!doctype html><html><body style="background:rgb(0,0,255)"><script>
const seen = [];
document.addEventListener('keydown', e => {
	if (e.key === 'Shift') {
		console.error('LISTENING');
		return;
	}
	seen.push(e.key + ':' + e.keyCode);
	if (e.key === 'Escape')
		console.error('KEYS ' + seen.join(' '));
});
</script></body></html>)PAGE";
	zoz_source_t *source =
		Create("tavix_kit_alert",
		       R"({"url": )" + Json(server.Url("127.0.0.1", "/keys.html")) + R"(, "width": 64, "height": 64})",
		       "keys");
	// The engine takes input a moment after the page has painted: Shift is pressed until the page hears it.
	ASSERT_TRUE(WaitFor([&] { return DrawsAnything(source); }));
	zoz_source_send_focus(source, true);
	zoz_key_event shift = {INTERACT_SHIFT_KEY, nullptr, 1, 50, 0xffe1};
	// The outer wait presses and releases Shift over and over, and the inner one gives the page
	// 200 milliseconds to answer each time. The page does not add Shift to its list, so the number
	// of tries does not change the result.
	ASSERT_TRUE(WaitFor([&] {
		zoz_source_send_key_click(source, &shift, false);
		zoz_source_send_key_click(source, &shift, true);
		return WaitFor([] { return !LogLinesWith("[zoz-browser: 'keys'] Error: LISTENING").empty(); }, 200);
	}));
	// As the interaction window hands them over under X11: text, state, keycode and keysym.
	char a[] = "a", shifted[] = "A", one[] = "1";
	// The order is that of the expected line further down. Escape has to stay last, as it makes
	// the page log what it has seen.
	const zoz_key_event keys[] = {
		{0, nullptr, 0, 113, 0xff51}, {0, nullptr, 0, 114, 0xff53}, {0, nullptr, 0, 111, 0xff52},
		{0, nullptr, 0, 116, 0xff54}, {0, nullptr, 0, 110, 0xff50}, {0, nullptr, 0, 115, 0xff57},
		{0, nullptr, 0, 112, 0xff55}, {0, nullptr, 0, 117, 0xff56}, {0, nullptr, 0, 71, 0xffc2},
		{0, nullptr, 0, 96, 0xffc9},  {0, nullptr, 0, 119, 0xffff}, {0, nullptr, 0, 22, 0xff08},
		{0, nullptr, 0, 118, 0xff63}, {0, a, 0, 38, 0x61},          {INTERACT_SHIFT_KEY, shifted, 1, 38, 0x41},
		{0, one, 0, 10, 0x31},        {0, nullptr, 0, 9, 0xff1b},
	};
	for (const zoz_key_event &key : keys) {
		zoz_key_event event = key;
		zoz_source_send_key_click(source, &event, false);
		zoz_source_send_key_click(source, &event, true);
	}
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("KEYS").empty(); }, 15000)) << "no Escape reached the page";
	// The keys a and A come from the same X keycode, 38, and so share the key code 65; only the
	// text and the Shift state tell them apart.
	EXPECT_NE(LogLinesWith("KEYS")[0].find("KEYS ArrowLeft:37 ArrowRight:39 ArrowUp:38 ArrowDown:40 Home:36 End:35 "
					       "PageUp:33 PageDown:34 F5:116 F12:123 Delete:46 Backspace:8 Insert:45 "
					       "a:65 A:65 1:49 Escape:27"),
		  std::string::npos)
		<< LogLinesWith("KEYS")[0];
}

TEST_F(KitPages, APageTooltipShowsAtTheCursor)
{
	PageServer server;
	server.pages["/tip.html"] = R"PAGE(<!doctype html><html><body style="margin:0">
<div title="Goal: 5000 stars" style="width:64px;height:64px;background:rgb(0,128,0)"></div></body></html>)PAGE";
	zoz_source_t *source = Create(
		"tavix_kit_goal",
		R"({"url": )" + Json(server.Url("127.0.0.1", "/tip.html")) + R"(, "width": 64, "height": 64})", "tip");
	ASSERT_TRUE(WaitFor([&] { return DrawsAnything(source); }));
	QToolTip::hideText();
	zoz_mouse_event mouse = {0, 20, 20};
	const bool shown = WaitFor(
		[&] {
			// Alternates between 20 and 21 so that every call is a real movement; the same
			// position sent again might not count as one.
			mouse.x = mouse.x == 20 ? 21 : 20;
			zoz_source_send_mouse_move(source, &mouse, false);
			return QToolTip::text().contains("Goal: 5000 stars");
		},
		15000);
	EXPECT_TRUE(shown) << QToolTip::text().toStdString();
	// The pointer leaves the page, and the tip goes with it for the tests that follow.
	mouse = {0, 0, 0};
	zoz_source_send_mouse_move(source, &mouse, true);
	QToolTip::hideText();
}

TEST_F(KitPages, APageThatFailsToLoadShowsNothingAndSaysWhy)
{
	PageServer server;
	// Listening and closing again yields a port that was free a moment ago and that nobody answers
	// on.
	QTcpServer closed;
	ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
	const std::string refused = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/alert?key=SECRETKEY";
	closed.close();
	// Two kinds of failure: no connection at all, and a server that answers with an error status
	// and a page of its own. Both addresses carry a key that must not turn up in the properties or
	// the log.
	const struct {
		const char *name;
		std::string url;
		const char *error;
	} cases[] = {
		{"an address nobody answers", refused, "ERR_CONNECTION_REFUSED"},
		{"a page the server does not have", server.Url("127.0.0.1", "/gone.html?key=SECRETKEY"), "HTTP 404"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_source_t *source = Create("tavix_kit_alert",
					      R"({"url": )" + Json(c.url) + R"(, "width": 160, "height": 90})", c.name);
		// The status line also marks the end of the load, so the time spent checking for an empty
		// picture starts after the failure.
		ASSERT_TRUE(WaitFor([&] { return !StatusLine(source).empty(); })) << "the properties never told";
		EXPECT_NE(StatusLine(source).find(c.error), std::string::npos) << StatusLine(source);
		EXPECT_EQ(StatusLine(source).find("SECRETKEY"), std::string::npos) << StatusLine(source);
		// Nothing goes out: neither the engine's error page nor the server's.
		EXPECT_FALSE(WaitFor([&] { return DrawsAnything(source); }, 1500));
		const auto lines = LogLinesWith(std::string("[zoz-browser: '") + c.name + "'] The page");
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
		EXPECT_EQ(lines[0].find("SECRETKEY"), std::string::npos) << lines[0];
	}
}

TEST_F(KitPages, TheServicesOwnPagesAreVerifiedAgainstItsCa)
{
	if (!standin)
		GTEST_SKIP() << "the service stand-in cannot run here";
	// Parsed for its port, which the second address uses to reach the same server under another
	// host.
	const QUrl https(standin->httpsUrl());
	const std::string page = standin->httpsUrl().toStdString() + "/kit/alert/6000000001";
	zoz_source_t *own = Create("tavix_kit_alert", R"({"url": )" + Json(page) + R"(, "width": 320, "height": 120})",
				   "service page");
	// Something drawn and an empty status line together show that the certificate was accepted for
	// the service's own address.
	ASSERT_TRUE(WaitFor([&] { return DrawsAnything(own); })) << StatusLine(own);
	EXPECT_EQ(StatusLine(own), "");

	// The same server under an address that is not the service's: its CA vouches for nothing there.
	const std::string elsewhere = "https://127.0.0.1:" + std::to_string(https.port()) + "/kit/alert/6000000001";
	zoz_source_t *other = Create(
		"tavix_kit_alert", R"({"url": )" + Json(elsewhere) + R"(, "width": 320, "height": 120})", "elsewhere");
	ASSERT_TRUE(WaitFor([&] { return !StatusLine(other).empty(); }));
	EXPECT_NE(StatusLine(other).find("ERR_CERT"), std::string::npos) << StatusLine(other);
	EXPECT_FALSE(WaitFor([&] { return DrawsAnything(other); }, 1500));
	EXPECT_EQ(LogLinesWith("[tavix-kit]: The certificate of 'https://127.0.0.1:").size(), 1u);
}

TEST_F(KitPages, SwitchingToTheCurrentSceneOrTransitionChangesNothing)
{
	zoz_scene_t *stage = zoz_scene_create("Stage");
	zoz_scene_t *backstage = zoz_scene_create("Backstage");
	// These stand in for transitions. The front-end table only hands them out and records their
	// names, so any kind of source will do.
	zoz_source_t *fade = zoz_source_create_private("color_source", "Fade", nullptr);
	zoz_source_t *cut = zoz_source_create_private("color_source", "Cut", nullptr);
	studio->current_scene = zoz_scene_get_source(stage);
	studio->current_transition = fade;
	studio->transitions = {fade, cut};
	{
		// Earlier tests may have left entries in the shared table, and the checks below compare
		// whole lists.
		std::lock_guard<std::mutex> guard(studio->lock);
		studio->switched_scenes.clear();
		studio->switched_transitions.clear();
	}
	PageServer server;
	// Each call is made in the reply of the one before, so the order is Stage, Fade, Backstage,
	// Cut. The first two are current already and must not reach the front end, which leaves one
	// scene and one transition recorded.
	server.pages["/switch.html"] = R"(<!doctype html><html><body><script>
zozstudio.setCurrentScene(() =>
	zozstudio.setCurrentTransition(() =>
		zozstudio.setCurrentScene(() =>
			zozstudio.setCurrentTransition(() => console.error('SWITCHED'), 'Cut'), 'Backstage'), 'Fade'), 'Stage');
</script></body></html>)";
	for (int level : {4, 5}) {
		SCOPED_TRACE(level);
		const std::string name = "switcher " + std::to_string(level);
		Create("tavix_kit_alert",
		       R"({"url": )" + Json(server.Url("127.0.0.1", "/switch.html")) +
			       R"(, "webpage_control_level": )" + std::to_string(level) + "}",
		       name.c_str());
		ASSERT_TRUE(WaitFor(
			[&] { return !LogLinesWith("[zoz-browser: '" + name + "'] Error: SWITCHED").empty(); }));
		// Taken after the wait: holding it during the wait would block the front-end calls that
		// record the switches.
		std::lock_guard<std::mutex> guard(studio->lock);
		EXPECT_EQ(studio->switched_scenes, std::vector<std::string>{"Backstage"});
		EXPECT_EQ(studio->switched_transitions, std::vector<std::string>{"Cut"});
		// The table still reports Stage and Fade as current, so the second level starts from the
		// same state and has the same expected lists.
		studio->switched_scenes.clear();
		studio->switched_transitions.clear();
	}
	// The table holds borrowed pointers, so they are dropped before the sources behind them are
	// released.
	studio->current_scene = nullptr;
	studio->current_transition = nullptr;
	studio->transitions.clear();
	zoz_source_release(fade);
	zoz_source_release(cut);
	zoz_scene_release(stage);
	zoz_scene_release(backstage);
}

namespace {

/* A mono 16-bit WAV of a sine: `seconds` long at 48 kHz. */
std::string SineWav(double frequency, double amplitude, int seconds)
{
	// Two bytes a frame, since there is one 16-bit channel: 20 seconds make 960000 frames and
	// 1920000 bytes.
	const uint32_t rate = 48000, frames = rate * (uint32_t)seconds, bytes = frames * 2;
	std::string wav;
	// Writes the lowest byte first, as WAV requires, whatever the machine's own order: 48000, or
	// 0xBB80, becomes 80 BB 00 00.
	auto u32 = [&](uint32_t v) {
		for (int i = 0; i < 4; i++)
			wav += (char)((v >> (8 * i)) & 0xff);
	};
	auto u16 = [&](uint16_t v) {
		wav += (char)(v & 0xff);
		wav += (char)(v >> 8);
	};
	wav += "RIFF";
	// The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
	u32(36 + bytes);
	wav += "WAVEfmt ";
	// The format block is 16 bytes long: PCM, one channel, the rate, bytes per second, bytes per
	// frame and bits per sample.
	u32(16);
	u16(1);
	u16(1);
	u32(rate);
	u32(rate * 2);
	u16(2);
	u16(16);
	wav += "data";
	u32(bytes);
	// The amplitude must not exceed 1, or the samples leave the 16-bit range. The cast through
	// int16_t keeps the sign in two's complement.
	for (uint32_t i = 0; i < frames; i++)
		u16((uint16_t)(int16_t)std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * i / rate)));
	return wav;
}

/* Each page says once whether it is a secure context and, after a second of its sound, that it played. The
 * oscillator's context runs at the page's "rate" parameter where it has one. */
const char *const kOscillatorPage = R"(<!doctype html><html><body><script>
const rate = new URLSearchParams(location.search).get('rate');
const context = rate ? new AudioContext({sampleRate: Number(rate)}) : new AudioContext();
const tone = context.createOscillator();
tone.frequency.value = 440;
const level = context.createGain();
level.gain.value = 0.5;
tone.connect(level).connect(context.destination);
tone.start();
console.error('PAGE secure=' + isSecureContext + ' destination=' + context.destination.constructor.name);
const timer = setInterval(() => {
	if (context.currentTime > 1) { clearInterval(timer); console.error('PLAYED'); }
}, 50);
</script></body></html>)";

// The player is never added to the document, so its sound cannot be found by looking through the
// page's elements. PLAYED may be logged more than once here and in the next page, so tests should
// only ask whether it is there.
const char *const kDetachedAudioPage = R"(<!doctype html><html><body><script>
const player = new Audio('tone.wav');
player.play();
console.error('PAGE secure=' + isSecureContext);
player.addEventListener('timeupdate', () => { if (player.currentTime > 1) console.error('PLAYED'); });
</script></body></html>)";

// The element is added 200 milliseconds after the script ran, which checks that players arriving
// after the page's start are noticed as well.
const char *const kLateElementPage = R"(<!doctype html><html><body><script>
console.error('PAGE secure=' + isSecureContext);
setTimeout(() => {
	const player = document.createElement('audio');
	player.src = 'tone.wav';
	player.autoplay = true;
	player.addEventListener('timeupdate', () => { if (player.currentTime > 1) console.error('PLAYED'); });
	document.body.appendChild(player);
}, 200);
</script></body></html>)";

/* An element played through the page's own audio graph at half its level: routed into the graph before it plays,
 * or (with "?late") a moment after it began playing. */
const char *const kElementInGraphPage = R"(<!doctype html><html><body><script>
const context = new AudioContext();
const player = new Audio('tone.wav');
const level = context.createGain();
level.gain.value = 0.5;
level.connect(context.destination);
const late = location.search.includes('late');
if (!late)
	context.createMediaElementSource(player).connect(level);
player.play().then(() => {
	if (late)
		setTimeout(() => context.createMediaElementSource(player).connect(level), 300);
});
console.error('PAGE secure=' + isSecureContext);
</script></body></html>)";

} // namespace

TEST_F(KitPages, ReroutedPageSoundIsTheSourcesAudio)
{
	struct Case {
		const char *name;
		std::string path;
		// Also picks where the page comes from: true loads the path from the local server, false
		// opens it as a file in the overlay folder.
		bool secure;
		double frequency;
		// A sine's root mean square is its peak divided by the square root of 2: 0.5 gives about
		// 0.354, 0.4 gives 0.283, and the graph page's halved 0.4 gives 0.141. An element heard
		// both directly and through the graph would measure well above the last value.
		double rms;
	};
	// The oscillator plays at 0.5, the WAV at 0.4: their mono sound reaches both studio channels.
	const Case cases[] = {
		{"audio context, secure page", "/osc.html", true, 440.0, 0.5 / std::sqrt(2.0)},
		{"element made by script, secure page", "/detached.html", true, 660.0, 0.4 / std::sqrt(2.0)},
		{"element in the page's graph", "/graph.html", true, 660.0, 0.2 / std::sqrt(2.0)},
		{"element taken into the page's graph while playing", "/graph.html?late", true, 660.0,
		 0.2 / std::sqrt(2.0)},
		{"audio context at a rate of its own", "/osc.html?rate=22050", true, 440.0, 0.5 / std::sqrt(2.0)},
		// A local file runs at http://absolute/..., which is not a secure context; all of it stays on loopback.
		{"audio context, local file", "osc.html", false, 440.0, 0.5 / std::sqrt(2.0)},
		{"element added later, local file", "late.html", false, 660.0, 0.4 / std::sqrt(2.0)},
	};
	QTemporaryDir dir;
	const QString folder = dir.path() + "/overlay/";
	WriteText(folder + "osc.html", kOscillatorPage);
	WriteText(folder + "late.html", kLateElementPage);
	WriteText(folder + "tone.wav", SineWav(660.0, 0.4, 20));
	PageServer local;
	local.pages["/osc.html"] = kOscillatorPage;
	local.pages["/detached.html"] = kDetachedAudioPage;
	local.pages["/graph.html"] = kElementInGraphPage;
	local.pages["/tone.wav"] = SineWav(660.0, 0.4, 20);

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string name = std::string("sound ") + c.name;
		const std::string where = c.secure ? R"("url": )" + Json(local.Url("127.0.0.1", c.path))
						   : R"("is_local_file": true, "local_file": )" +
							     Json((folder + c.path.c_str()).toStdString());
		zoz_source_t *source =
			Create("tavix_kit_alert", R"({"reroute_audio": true, )" + where + "}", name.c_str());
		EXPECT_TRUE(zoz_source_audio_active(source));
		zoz_source_t *filter = nullptr;
		// The capture belongs to the filter, so it must not be read after the filter is released
		// at the end of the loop.
		kit_test::CapturedAudio *captured = kit_test::AttachAudioCapture(source, &filter);

		const std::string prefix = "[zoz-browser: '" + name + "'] Error: ";
		ASSERT_TRUE(WaitFor([&] { return !LogLinesWith(prefix + "PAGE").empty(); }));
		EXPECT_EQ(LogLinesWith(prefix + (c.secure ? "PAGE secure=true" : "PAGE secure=false")).size(), 1u);

		// Two seconds at the studio's rate, of which the last one is measured.
		ASSERT_TRUE(WaitFor([&] { return captured->Frames() >= 96000; }))
			<< captured->Frames() << " frames arrived";
		std::vector<float> left = captured->Left();
		// Dropping the first second keeps the start of the sound out of the measurement. The wait
		// above ensures that there are at least 48000 frames to step back over.
		left.erase(left.begin(), left.end() - 48000);
		// The limit of 2 percent is 8.8 Hz at 440 Hz. Sound from the 22050 Hz context taken as
		// 48000 Hz without conversion would come out near 958 Hz.
		EXPECT_NEAR(kit_test::ToneFrequency(left, 48000.0), c.frequency, c.frequency * 0.02);
		EXPECT_NEAR(kit_test::Rms(left), c.rms, c.rms * 0.1);
		std::cout << c.name << ": " << kit_test::ToneFrequency(left, 48000.0) << " Hz, rms "
			  << kit_test::Rms(left) << "\n";

		// The mixer plays it in time: the source's meter comes to the tone's level.
		const float expected_db = zoz_mul_to_db((float)c.rms);
		// Atomic because the meter's callback may run on another thread. The start value of minus
		// infinity cannot be within 1 dB of the tone, so the wait passes only on a reported level.
		std::atomic<float> metered{-INFINITY};
		zoz_volmeter_t *meter = zoz_volmeter_create(ZOZ_FADER_LOG);
		// A function pointer has to fit here, so the lambda captures nothing and gets the variable
		// through param. Index 0 is the first channel, the same one the capture keeps.
		const zoz_volmeter_updated_t update = [](void *param, const float magnitude[MAX_AUDIO_CHANNELS],
							 const float *, const float *) {
			static_cast<std::atomic<float> *>(param)->store(magnitude[0]);
		};
		zoz_volmeter_add_callback(meter, update, &metered);
		zoz_volmeter_attach_source(meter, source);
		zoz_set_output_source(0, source);
		EXPECT_TRUE(WaitFor([&] { return std::fabs(metered.load() - expected_db) < 1.0f; }))
			<< "metered " << metered.load() << " dB, tone at " << expected_db << " dB";
		// The source is taken off the output and the callback removed before metered goes out of
		// scope, so nothing writes to it afterwards.
		zoz_set_output_source(0, nullptr);
		zoz_volmeter_remove_callback(meter, update, &metered);
		zoz_volmeter_destroy(meter);

		zoz_source_filter_remove(source, filter);
		zoz_source_release(filter);
	}
}

TEST_F(KitPages, PagesThatKeepTheirSoundGiveTheSourceNone)
{
	PageServer server;
	server.pages["/osc.html"] = kOscillatorPage;
	server.pages["/late.html"] = kLateElementPage;
	server.pages["/tone.wav"] = SineWav(660.0, 0.4, 20);
	for (const char *path : {"/osc.html", "/late.html"}) {
		SCOPED_TRACE(path);
		const std::string name = std::string("quiet ") + path;
		zoz_source_t *source =
			Create("tavix_kit_alert",
			       R"({"reroute_audio": false, "url": )" + Json(server.Url("127.0.0.1", path)) + "}",
			       name.c_str());
		EXPECT_FALSE(zoz_source_audio_active(source));
		zoz_source_t *filter = nullptr;
		kit_test::CapturedAudio *captured = kit_test::AttachAudioCapture(source, &filter);
		const std::string prefix = "[zoz-browser: '" + name + "'] Error: ";
		// The page has played a second of its sound by itself, and the source got none of it.
		ASSERT_TRUE(WaitFor([&] { return !LogLinesWith(prefix + "PLAYED").empty(); }));
		EXPECT_EQ(captured->Frames(), 0u);
		if (std::string(path) == "/osc.html") {
			EXPECT_EQ(LogLinesWith(prefix + "PAGE secure=true destination=AudioDestinationNode").size(), 1u)
				<< "the page's own audio context is left alone";
		}
		zoz_source_filter_remove(source, filter);
		zoz_source_release(filter);
	}
}

TEST_F(KitPages, APageFloodingItsSoundBridgeIsCut)
{
	// The page hands on forty seconds of sound at once, straight to the bridge; the last call's reply comes after
	// the source took in all of them.
	PageServer server;
	// 400 blocks of 4800 frames make 1920000 frames, or 40 seconds at 48000. A block is 4800 * 2 *
	// 4 = 38400 bytes and is turned into text in pieces of at most 32768, because a call cannot
	// take any number of arguments.
	server.pages["/flood.html"] = R"(<!doctype html><html><body><script>
new QWebChannel(qt.webChannelTransport, channel => {
	const audio = channel.objects.zozaudio;
	const frames = 4800;
	const bytes = new Uint8Array(new Float32Array(frames * 2).fill(0.5).buffer);
	let text = '';
	for (let i = 0; i < bytes.length; i += 0x8000)
		text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
	const block = btoa(text);
	for (let i = 0; i < 399; i++)
		audio.block(block, frames, 2, 48000);
	audio.block(block, frames, 2, 48000, () => console.error('FLOODED'));
});
</script></body></html>)";
	zoz_source_t *source = Create(
		"tavix_kit_alert",
		R"({"reroute_audio": true, "url": )" + Json(server.Url("127.0.0.1", "/flood.html")) + "}", "flood");
	zoz_source_t *filter = nullptr;
	kit_test::CapturedAudio *captured = kit_test::AttachAudioCapture(source, &filter);
	ASSERT_TRUE(WaitFor([] { return !LogLinesWith("FLOODED").empty(); }));
	const size_t frames = captured->Frames();
	std::cout << "taken in: " << frames / 48000.0 << " s of 40 s\n";
	// The two limits are half a second and ten seconds, wide apart so that the test does not
	// depend on exactly how much the source queues.
	EXPECT_GE(frames, 24000u) << "the first half second is taken";
	EXPECT_LT(frames, 10u * 48000u) << "most of the flood is dropped";
	zoz_source_filter_remove(source, filter);
	zoz_source_release(filter);
}

// The variables and the attribute are set before the QApplication is made, since Qt reads them
// while it starts. Each default is skipped where the caller has set the variable, so a run can
// choose its own platform or flags.
int main(int argc, char **argv)
{
	// Listing the tests happens without the test environment: pages are always drawn off screen here.
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
		qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
	// Chromium refuses to run its sandbox as root, and the test machines run as root.
	if (geteuid() == 0)
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	// Lives until all tests have run, because the pages, the tooltips and WaitFor need its event
	// loop.
	QApplication app(argc, argv);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
