/*
 * Takes a screenshot over three video ticks: the source or the whole output is drawn into a
 * texture, staged for reading, then copied to main memory. A queued call to Save picks the file
 * name and starts a writer thread, and a queued deleteLater ends the object's life, so the
 * destructor joins the writer and reports the result. Which pixel buffer is filled carries the
 * format along: half-float pixels in halfBytes become a JXR file, 8-bit pixels in image a PNG. The
 * buffers, size and path pass between threads without a lock, so a stage must be finished with
 * them before it starts the next.
 */
#include "ScreenshotObj.hpp"
#include "ZOZBasic.hpp"

#include "jxr-writer.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "util/basic-ini-keys.hpp"

#include <util/base.h>
#include <util/config-file.h>
#include <graphics/vec4.h>

#include <cstring>

ScreenshotObj::ScreenshotObj(zoz_source_t *source) : weakSource(ZOZGetWeakRef(source))
{
	zoz_add_tick_callback(ScreenshotTick, this);
}

ScreenshotObj::~ScreenshotObj()
{
	zoz_enter_graphics();
	gs_stagesurface_destroy(stagesurf);
	gs_texrender_destroy(texrender);
	zoz_leave_graphics();
	zoz_remove_tick_callback(ScreenshotTick, this);

	// The writer thread exists only once Save has found a path. A capture that ended earlier
	// leaves here without a status message.
	if (!thread.joinable())
		return;
	// Destroying a std::thread that is still joinable terminates the program. After the join,
	// written holds its final value.
	thread.join();

	ZOZBasic *main = ZOZBasic::Get();
	if (!main)
		return;
	if (written && cx && cy) {
		main->ShowStatusMessage(QTStr("Basic.StatusBar.ScreenshotSavedTo").arg(QString::fromStdString(path)));
		main->lastScreenshotPath = path;
		main->OnEvent(ZOZ_FRONTEND_EVENT_SCREENSHOT_TAKEN);
	} else {
		main->ShowStatusMessage(QTStr("Basic.StatusBar.ScreenshotFailed"));
	}
}

void ScreenshotObj::ScreenshotTick(void *param, float)
{
	auto *data = static_cast<ScreenshotObj *>(param);
	if (data->stage == 3)
		return;

	/* The stage advances first: a finished stage may hand the object to the UI thread for deletion. */
	const int current = data->stage++;
	zoz_enter_graphics();
	switch (current) {
	case 0:
		data->Render();
		break;
	case 1:
		data->Download();
		break;
	case 2:
		data->Copy();
		break;
	default:
		break;
	}
	zoz_leave_graphics();
}

void ScreenshotObj::Render()
{
	ZOZSource source = ZOZGetStrongRef(weakSource);
	if (source) {
		cx = zoz_source_get_width(source);
		cy = zoz_source_get_height(source);
	} else {
		zoz_video_info ovi = {};
		if (zoz_get_video_info(&ovi)) {
			cx = ovi.base_width;
			cy = ovi.base_height;
		}
	}

	if (!cx || !cy) {
		blog(LOG_WARNING, "Cannot screenshot, invalid target size");
		zoz_remove_tick_callback(ScreenshotTick, this);
		stage = 3;
		/* Queued to the UI thread: a deferred delete posted from the graphics
		 * thread would wait for an event loop to end. */
		QMetaObject::invokeMethod(this, "deleteLater", Qt::QueuedConnection);
		return;
	}

	// Picks the texture format, and through it the file type. Extended 709 is drawn as scRGB in
	// half floats, and a space not listed here falls back to 8-bit sRGB.
	enum gs_color_space space = zoz_source_get_color_space(source, 0, nullptr);
	enum gs_color_format format = GS_RGBA;
	switch (space) {
	case GS_CS_SRGB_16F:
	case GS_CS_709_SCRGB:
		format = GS_RGBA16F;
		break;
	case GS_CS_709_EXTENDED:
		format = GS_RGBA16F;
		space = GS_CS_709_SCRGB;
		break;
	default:
		space = GS_CS_SRGB;
		break;
	}

	texrender = gs_texrender_create(format, GS_ZS_NONE);
	stagesurf = gs_stagesurface_create(cx, cy, format);

	if (gs_texrender_begin_with_color_space(texrender, cx, cy, space)) {
		vec4 zero;
		vec4_zero(&zero);
		gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
		gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);

		gs_blend_state_push();
		// One and zero replace the target pixel outright, so the drawn alpha is stored as it is
		// instead of being blended with the cleared background.
		gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
		if (source) {
			zoz_source_inc_showing(source);
			zoz_source_video_render(source);
			zoz_source_dec_showing(source);
		} else {
			zoz_render_main_texture();
		}
		gs_blend_state_pop();
		gs_texrender_end(texrender);
	}
}

void ScreenshotObj::Download()
{
	// Only issues the copy to the staging surface; the pixels are mapped one tick later, in Copy.
	gs_stage_texture(stagesurf, gs_texrender_get_texture(texrender));
}

void ScreenshotObj::Copy()
{
	uint8_t *mapped = nullptr;
	uint32_t linesize = 0;
	if (stagesurf && gs_stagesurface_map(stagesurf, &mapped, &linesize)) {
		if (gs_stagesurface_get_color_format(stagesurf) == GS_RGBA16F) {
			// Four 16-bit channels make 8 bytes per pixel, so a 1920 pixel row has 15360 bytes.
			// The mapped rows start linesize bytes apart, which can be more, and copying row by
			// row leaves that padding out.
			const size_t rowBytes = (size_t)cx * 8;
			halfBytes.reserve(rowBytes * cy);
			for (uint32_t y = 0; y < cy; y++) {
				const uint8_t *line = mapped + (size_t)y * linesize;
				halfBytes.insert(halfBytes.end(), line, line + rowBytes);
			}
		} else {
			image = QImage((int)cx, (int)cy, QImage::Format_RGBX8888);
			const size_t rowBytes = (size_t)image.bytesPerLine();
			for (uint32_t y = 0; y < cy; y++)
				memcpy(image.scanLine((int)y), mapped + (size_t)y * linesize, rowBytes);
		}
		gs_stagesurface_unmap(stagesurf);
	}

	// Queued even when mapping failed. Both buffers are then empty, and Write logs the failure and
	// leaves written false.
	QMetaObject::invokeMethod(this, "Save", Qt::QueuedConnection);
	zoz_remove_tick_callback(ScreenshotTick, this);
}

void ScreenshotObj::Save()
{
	ZOZBasic *main = ZOZBasic::Get();
	config_t *config = main ? main->Config() : nullptr;
	if (!config) {
		deleteLater();
		return;
	}

	// The folder follows the output mode: advanced mode has one path for the "Standard" recording
	// type and another for the rest, and any other mode, or none, uses the simple output path.
	const char *mode = cfg::get_string(config, basic_ini::Output::Mode);
	const bool advanced = mode && strcmp(mode, "Advanced") == 0;
	const char *folder;
	if (advanced) {
		const char *recType = cfg::get_string(config, basic_ini::AdvOut::RecType);
		const bool standard = recType && strcmp(recType, "Standard") == 0;
		folder = cfg::get_string(config,
					 standard ? basic_ini::AdvOut::RecFilePath : basic_ini::AdvOut::FFFilePath);
	} else {
		folder = cfg::get_string(config, basic_ini::SimpleOutput::FilePath);
	}
	const bool noSpace = cfg::get_bool(config, basic_ini::SimpleOutput::FileNameWithoutSpace);
	const char *pattern = cfg::get_string(config, basic_ini::Output::FilenameFormatting);
	const bool overwrite = cfg::get_bool(config, basic_ini::Output::OverwriteIfExists);

	const char *extension = halfBytes.empty() ? "png" : "jxr";
	std::string format = AddFilenamePrefixSuffix(pattern ? pattern : "", "Screenshot", "");
	path = BuildOutputFilePath(folder ? folder : "", extension, noSpace, overwrite, format.c_str());

	/* No usable folder: the user has been told; there is nothing to write. */
	if (path.empty()) {
		blog(LOG_ERROR, "Screenshot not saved: no usable output folder");
		deleteLater();
		return;
	}

	// From here path and the pixel buffers belong to the writer until the destructor has joined
	// it.
	thread = std::thread([this]() { Write(); });
}

void ScreenshotObj::Write()
{
	bool ok = false;
	if (halfBytes.empty()) {
		if (image.isNull()) {
			blog(LOG_ERROR, "Screenshot not saved: nothing was read back");
		} else if (image.save(QString::fromStdString(path))) {
			blog(LOG_INFO, "Saved screenshot to '%s'", path.c_str());
			ok = true;
		} else {
			blog(LOG_ERROR, "Failed to save screenshot to '%s'", path.c_str());
		}
	} else {
		ok = SaveJxr(path.c_str(), halfBytes.data(), cx, cy);
	}
	// Must be set before the deletion is queued, because the destructor decides from it which
	// message to show.
	written = ok;

	QMetaObject::invokeMethod(this, "deleteLater", Qt::QueuedConnection);
}
