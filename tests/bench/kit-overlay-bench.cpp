// The kit overlay at 1080p30: frames the page's picture reaches the source per second, and CPU seconds per second
// of the studio process with its page processes. Run by hand (not under ctest): kit-overlay-bench [seconds].
// It also leaves a picture of the overlay over a scene in the shots folder.

#include <zoz.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-video.h>
#include <graphics/graphics.h>
#include <graphics/vec4.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

/* CPU seconds of this process and every process under it. */
double TreeCpuSeconds()
{
	// Two passes: parents and times of all processes are gathered first, since a child can be
	// listed before its parent; the ancestry is walked afterwards.
	std::map<int, int> parent;
	std::map<int, double> cpu;
	const double ticks = (double)sysconf(_SC_CLK_TCK);
	DIR *proc = opendir("/proc");
	while (dirent *entry = readdir(proc)) {
		const int pid = atoi(entry->d_name);
		if (pid <= 0)
			continue;
		// A process can end between the listing and this read; the text is then empty, no ')' is
		// found and the entry is skipped.
		std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		// The command name stands in parentheses and may itself hold spaces or ')', so fields are
		// counted from the last ')'.
		const size_t close = text.rfind(')');
		if (close == std::string::npos)
			continue;
		std::istringstream fields(text.substr(close + 2));
		std::string state;
		long ppid = 0, skip = 0;
		unsigned long utime = 0, stime = 0;
		fields >> state >> ppid;
		// Nine fields lie between the parent pid (field 4) and utime (field 14); stime follows as
		// field 15. Both are in clock ticks: 250 ticks at 100 per second make 2.5 s.
		for (int i = 0; i < 9; i++)
			fields >> skip;
		fields >> utime >> stime;
		parent[pid] = (int)ppid;
		cpu[pid] = (double)(utime + stime) / ticks;
	}
	closedir(proc);
	const int self = getpid();
	double total = 0;
	for (const auto &[pid, seconds] : cpu) {
		int p = pid;
		// Climbs from parent to parent until it meets this process, pid 1, or a pid not in the
		// map, which gives 0 and ends the climb.
		while (p > 1 && p != self)
			p = parent.count(p) ? parent[p] : 0;
		if (p == self)
			total += seconds;
	}
	return total;
}

/* Draws `source` scaled into a cx x cy picture (RGBA). */
QImage Render(zoz_source_t *source, uint32_t cx, uint32_t cy)
{
	// Stays null while the source has no width or when drawing or mapping fails; main takes a null
	// image as "no picture yet".
	QImage image;
	const float sw = (float)zoz_source_get_width(source), sh = (float)zoz_source_get_height(source);
	zoz_enter_graphics();
	gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	if (sw > 0 && gs_texrender_begin(target, cx, cy)) {
		vec4 clear;
		vec4_zero(&clear);
		gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
		// The projection spans the source's own size, not the target's, so the whole picture is
		// squeezed into cx x cy: at 8x8, one pixel stands for 240x135 of a 1920x1080 page.
		gs_ortho(0.0f, sw, 0.0f, sh, -100.0f, 100.0f);
		zoz_source_video_render(source);
		gs_texrender_end(target);
		gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, GS_RGBA);
		gs_stage_texture(stage, gs_texrender_get_texture(target));
		uint8_t *data = nullptr;
		uint32_t linesize = 0;
		if (gs_stagesurface_map(stage, &data, &linesize)) {
			// QImage only wraps the mapped memory, so the deep copy has to be made before the
			// unmap. Rows are linesize bytes apart, which may be more than cx * 4.
			image = QImage(data, (int)cx, (int)cy, (int)linesize, QImage::Format_RGBA8888).copy();
			gs_stagesurface_unmap(stage);
		}
		gs_stagesurface_destroy(stage);
	}
	gs_texrender_destroy(target);
	zoz_leave_graphics();
	return image;
}

// Runs this thread's Qt events for about ms milliseconds. main never enters app.exec(), so queued
// Qt work gets its turn only in here.
void Pump(int ms)
{
	QElapsedTimer timer;
	timer.start();
	while (timer.elapsed() < ms)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
		qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
	// Chromium does not start its sandbox as root.
	if (geteuid() == 0)
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	// Qt requires this attribute to be set before the application object exists.
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QApplication app(argc, argv);
	const int seconds = argc > 1 ? atoi(argv[1]) : 10;

	QTemporaryDir scratch;
	zoz_startup("en-US", scratch.path().toUtf8().constData(), nullptr);
	const std::string data = std::string(BENCH_MODULE_DATA_DIR) + "/%module%";
	zoz_add_module_path(BENCH_MODULE_DIR, data.c_str());
	zoz_add_safe_module("tavix-kit");
	zoz_add_safe_module("image-source");
	zoz_load_all_modules2(nullptr);
	zoz_post_load_modules();
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = 1920;
	ovi.base_height = ovi.output_height = 1080;
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	zoz_reset_video(&ovi);

	// An alert that changes every frame: a moving card, and a counter block whose red level is the frame number.
	QFile page(scratch.path() + "/alert.html");
	page.open(QIODevice::WriteOnly);
	// The red level goes up by one per animation frame and wraps from 255 to 0, so neighbouring
	// frames always differ. The 480x270 block covers 2x2 pixels of the 8x8 probe, which keeps
	// pixel (0, 0) wholly inside it.
	page.write(R"(<!doctype html><html><body>
<div id="count" style="position:absolute;left:0;top:0;width:480px;height:270px"></div>
<div id="card" style="position:absolute;top:700px;width:640px;height:200px;border-radius:24px;
 background:linear-gradient(90deg,#ff3d7f,#ffb13d);color:white;font:bold 64px sans-serif;
 display:flex;align-items:center;justify-content:center">Thanks for 1,000!</div>
<script>
let n = 0;
function frame() {
	n = (n + 1) % 256;
	document.getElementById('count').style.background = 'rgb(' + n + ',0,0)';
	document.getElementById('card').style.left = (640 + 400 * Math.sin(n / 20)) + 'px';
	requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)");
	page.close();

	zoz_scene_t *scene = zoz_scene_create("Bench");
	zoz_data_t *color_settings =
		zoz_data_create_from_json(R"({"color": 4283203072, "width": 1920, "height": 1080})");
	zoz_source_t *color = zoz_source_create("color_source", "Background", color_settings, nullptr);
	zoz_data_release(color_settings);
	zoz_scene_add(scene, color);
	const std::string json = "{\"is_local_file\": true, \"local_file\": \"" +
				 (scratch.path() + "/alert.html").toStdString() +
				 "\", \"width\": 1920, \"height\": 1080}";
	zoz_data_t *kit_settings = zoz_data_create_from_json(json.c_str());
	zoz_source_t *kit = zoz_source_create("tavix_kit_alert", "Alert", kit_settings, nullptr);
	zoz_data_release(kit_settings);
	zoz_scene_add(scene, kit);
	zoz_source_t *scene_source = zoz_scene_get_source(scene);
	zoz_source_inc_showing(scene_source);

	// Wait for the page's first picture.
	QElapsedTimer wait;
	wait.start();
	// Only whether an image comes back matters here, so 4x4 is enough. After 30 s without one the
	// run goes on regardless.
	while (wait.elapsed() < 30000 && Render(kit, 4, 4).isNull())
		Pump(50);
	// Lets the page settle, so that its start-up work stays out of the CPU figure.
	Pump(2000);

	int changes = 0;
	// No red level is -1, so the first picture read counts as a change.
	int last = -1;
	const double cpu_start = TreeCpuSeconds();
	QElapsedTimer run;
	run.start();
	while (run.elapsed() < seconds * 1000) {
		// Probing every few milliseconds, well under the 33 ms of a frame at 30 fps, keeps
		// pictures from slipping by between probes; several changes between two probes would count
		// as one.
		Pump(4);
		const QImage probe = Render(kit, 8, 8);
		if (probe.isNull())
			continue;
		const int red = qRed(probe.pixel(0, 0));
		if (red != last) {
			changes++;
			last = red;
		}
	}
	const double elapsed = run.elapsed() / 1000.0;
	const double cpu = TreeCpuSeconds() - cpu_start;
	printf("kit overlay 1920x1080 at 30 fps: %.1f frames/s reached the source, %.2f CPU s/s (studio + page "
	       "processes, probe included) over %.1f s\n",
	       changes / elapsed, cpu / elapsed, elapsed);

	// Taken after both readings, so drawing and saving the picture adds nothing to the figures.
	const QImage shot = Render(scene_source, 960, 540);
	// QImage::save does not create missing folders.
	QDir().mkpath(BENCH_SHOTS_DIR);
	shot.save(QString(BENCH_SHOTS_DIR) + "/kit-overlay-over-scene.png");

	// Balances the inc_showing above, before the references are released.
	zoz_source_dec_showing(scene_source);
	zoz_source_release(kit);
	zoz_source_release(color);
	zoz_scene_release(scene);
	// Gives events still queued after the releases time to run before the shutdown.
	Pump(500);
	zoz_shutdown();
	return 0;
}
