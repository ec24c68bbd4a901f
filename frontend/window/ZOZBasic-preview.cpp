/* The main preview's layout, drawing, zoom menus and keyboard nudging. */

#include "ZOZBasic.hpp"
#include "ZOZBasicPreview.hpp"
#include "WindowProfileScope.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QCursor>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// Lays out and draws the main preview, and serves its zoom menu and keyboard nudging.
// ResizePreview turns the canvas size and the widget size into an origin, scale and size held in
// the preview fields, and RenderMain reads those fields on each draw. The safe-area lines are
// built once by InitPrimitives in coordinates from 0 to 1, so DrawSafeAreas only scales them to
// the picture. The zoom actions change the preview widget's scaling mode and then emit
// DisplayResized. Nudge moves the selected items and gathers quick repeats into one undo entry.
gs_vertbuffer_t *SavedStrip(std::initializer_list<std::pair<float, float>> points)
{
	// Starts a new buffer; gs_render_save then hands it to the caller, who owns it until
	// DestroyPrimitives frees it.
	gs_render_start(true);
	for (const auto &point : points)
		gs_vertex2f(point.first, point.second);
	return gs_render_save();
}

} // namespace

void ZOZBasic::InitPrimitives()
{
	static const char *const scopeName = "ZOZBasic::InitPrimitives";
	WindowProfileScope scope(scopeName);

	// Vertex buffers can only be made or destroyed inside the graphics context.
	zoz_enter_graphics();
	// The points are in triangle strip order: both triangles share the edge from (0,1) to (1,0).
	box = SavedStrip({{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}});
	// The first corner is repeated as a fifth point, because a line strip does not close itself.
	actionSafeMargin =
		SavedStrip({{0.035f, 0.035f}, {0.035f, 0.965f}, {0.965f, 0.965f}, {0.965f, 0.035f}, {0.035f, 0.035f}});
	graphicsSafeMargin =
		SavedStrip({{0.05f, 0.05f}, {0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f}});
	// A 4:3 picture fills 0.75 of a 16:9 width; 90 percent of that is 0.675, which leaves (1 -
	// 0.675) / 2 = 0.1625 on either side.
	fourByThreeSafeMargin =
		SavedStrip({{0.1625f, 0.05f}, {0.8375f, 0.05f}, {0.8375f, 0.95f}, {0.1625f, 0.95f}, {0.1625f, 0.05f}});
	leftLine = SavedStrip({{0.0f, 0.5f}, {0.1f, 0.5f}});
	topLine = SavedStrip({{0.5f, 0.0f}, {0.5f, 0.1f}});
	rightLine = SavedStrip({{1.0f, 0.5f}, {0.9f, 0.5f}});
	zoz_leave_graphics();
}

void ZOZBasic::DestroyPrimitives()
{
	zoz_enter_graphics();
	for (gs_vertbuffer_t **buffer :
	     {&box, &actionSafeMargin, &graphicsSafeMargin, &fourByThreeSafeMargin, &leftLine, &topLine, &rightLine}) {
		// Clearing the pointer as well lets DrawSafeAreas skip the buffer and keeps a second call
		// from freeing it again.
		gs_vertexbuffer_destroy(*buffer);
		*buffer = nullptr;
	}
	zoz_leave_graphics();
}

// Expects a projection in pixels whose origin is the picture's top left corner, as RenderMain sets
// up; cx and cy are the size of the drawn picture, not of the canvas.
void ZOZBasic::DrawSafeAreas(int cx, int cy)
{
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), 0xFFD0D0D0);
	gs_technique_begin(tech);
	gs_technique_begin_pass(tech, 0);
	for (gs_vertbuffer_t *buffer :
	     {actionSafeMargin, graphicsSafeMargin, fourByThreeSafeMargin, leftLine, topLine, rightLine}) {
		if (!buffer)
			continue;
		// Push and pop around each strip keep the scale factors from multiplying from one strip to
		// the next.
		gs_matrix_push();
		gs_matrix_scale3f((float)cx, (float)cy, 1.0f);
		gs_load_vertexbuffer(buffer);
		gs_draw(GS_LINESTRIP, 0, 0);
		gs_matrix_pop();
	}
	gs_load_vertexbuffer(nullptr);
	gs_technique_end_pass(tech);
	gs_technique_end(tech);
}

void ZOZBasic::ResizePreview(uint32_t cx, uint32_t cy)
{
	// A zero size would lead to a division by zero below; the previous layout stays in force.
	if (!cx || !cy)
		return;

	// Example for the fitted mode: a 1920x1080 canvas in a 1000x600 widget at ratio 1 has 980x580
	// available. The view is narrower than the canvas, so the width decides: 980x551, scale about
	// 0.51, y = 290 - 275 = 15, and with the border the origin is (10, 25).
	ZOZBasicPreview *preview = ui->preview;
	const qreal ratio = preview->devicePixelRatioF();
	/* A 10-pixel border on every side; a widget smaller than that still gets one pixel to fit into. */
	const int availCX = std::max(1, (int)std::lround(preview->width() * ratio) - 20);
	const int availCY = std::max(1, (int)std::lround(preview->height() * ratio) - 20);

	int x, y;
	float scale;
	if (preview->IsFixedScaling()) {
		scale = preview->GetScalingAmount();
		// Has to run before ScrollX and ScrollY are read below, so that the limited offsets are
		// used.
		preview->LimitScrollOffset();
		// Centres the picture; the result is negative when it is larger than the view. At scale 1
		// a 1920 wide canvas in 980 pixels starts at -470 before scrolling.
		x = (int)(((float)availCX - (float)cx * scale) * 0.5f);
		y = (int)(((float)availCY - (float)cy * scale) * 0.5f);
		/* Offsets read from a file may be far outside the view: keep the origin within int range. */
		constexpr float limit = 1.0e9f;
		x = (int)std::clamp((float)x + preview->ScrollX(), -limit, limit);
		y = (int)std::clamp((float)y + preview->ScrollY(), -limit, limit);
	} else {
		const double baseAspect = double(cx) / double(cy);
		const double windowAspect = double(availCX) / double(availCY);
		int fittedCX, fittedCY;
		if (windowAspect > baseAspect) {
			fittedCX = (int)(availCY * baseAspect);
			fittedCY = availCY;
			scale = float(availCY) / float(cy);
		} else {
			fittedCX = availCX;
			fittedCY = (int)(availCX / baseAspect);
			scale = float(availCX) / float(cx);
		}
		x = availCX / 2 - fittedCX / 2;
		y = availCY / 2 - fittedCY / 2;
	}

	// In fixed mode this writes back the value just read; in fitted mode it tells the preview the
	// scale that was computed here.
	preview->SetScalingAmount(scale);

	// Adds back the left and top border, half of the 20 pixels taken off above.
	previewX = (int)(x + 10.0);
	previewY = (int)(y + 10.0);
	previewScale = scale;
	previewCX = (int)((float)cx * scale);
	previewCY = (int)((float)cy * scale);
}

// Draw callback, with the window passed as data. The order of drawing decides what covers what:
// hatching, picture, safe areas, editing overlay, spacing guides.
void ZOZBasic::RenderMain(void *data, uint32_t, uint32_t)
{
	ZOZBasic *window = static_cast<ZOZBasic *>(data);
	zoz_video_info ovi;
	if (!zoz_get_video_info(&ovi))
		return;

	// The size is worked out again from the current canvas, so a canvas that changed since the
	// last layout is still drawn in its own proportions.
	const float scale = window->previewScale.load();
	const int cx = (int)((float)ovi.base_width * scale);
	const int cy = (int)((float)ovi.base_height * scale);
	window->previewCX = cx;
	window->previewCY = cy;
	const int x = window->previewX.load();
	const int y = window->previewY.load();
	ZOZBasicPreview *preview = window->ui->preview;

	gs_viewport_push();
	gs_projection_push();

	uint32_t displayCX = 0, displayCY = 0;
	zoz_display_size(preview->GetDisplay(), &displayCX, &displayCY);
	const float right = (float)displayCX - (float)x;
	const float bottom = (float)displayCY - (float)y;

	// One unit is one display pixel and (0,0) is the picture's corner: with x = 10 on a 1000 pixel
	// display the range runs from -10 to 990.
	gs_ortho(-(float)x, right, -(float)y, bottom, -100.0f, 100.0f);
	preview->DrawOverflowHatching();

	if (cx > 0 && cy > 0) {
		// For the picture itself the units become canvas pixels, and the viewport squeezes them
		// into the cx by cy rectangle.
		gs_ortho(0.0f, (float)ovi.base_width, 0.0f, (float)ovi.base_height, -100.0f, 100.0f);
		gs_set_viewport(x, y, cx, cy);
		if (window->previewProgramMode.load())
			RenderPreviewScene(window, ovi.base_width, ovi.base_height);
		else
			zoz_render_main_texture_src_color_only();
		gs_load_vertexbuffer(nullptr);
	}

	// Returns to display pixels over the whole display, since the overlays may reach beyond the
	// picture.
	gs_ortho(-(float)x, right, -(float)y, bottom, -100.0f, 100.0f);
	gs_set_viewport(0, 0, (int)displayCX, (int)displayCY);

	if (window->showSafeAreas)
		window->DrawSafeAreas(cx, cy);

	preview->DrawEditingOverlay();
	/* The distances to the canvas edges help while an item is moved or sized; drawn all the time they would cover
	 * the picture of the item that is merely selected. */
	if (window->spacingHelpersEnabled && preview->DraggingItems())
		preview->DrawSpacingGuides();

	gs_projection_pop();
	gs_viewport_pop();
}

/* ---- switching the preview, its menus and zoom ---- */

void ZOZBasic::on_previewDisabledWidget_customContextMenuRequested()
{
	QMenu popup(this);
	// The submenu has no parent and addMenu does not take ownership, so the one from the previous
	// call is deleted here.
	delete previewProjectorDisabled;

	QAction *enable = popup.addAction(QTStr("Basic.Main.PreviewConextMenu.Enable"), this, &ZOZBasic::TogglePreview);
	enable->setCheckable(true);
	zoz_display_t *display = ui->preview->GetDisplay();
	enable->setChecked(display ? zoz_display_enabled(display) : previewDisplayEnabled);

	previewProjectorDisabled = new QMenu(QTStr("PreviewProjector"));
	AddMonitorActions(previewProjectorDisabled, this, SLOT(OpenPreviewProjector()));
	popup.addMenu(previewProjectorDisabled);
	popup.addAction(QTStr("PreviewWindow"), this, &ZOZBasic::OpenPreviewWindow);

	popup.exec(QCursor::pos());
}

void ZOZBasic::on_scalingMenu_aboutToShow()
{
	zoz_video_info ovi;
	if (!zoz_get_video_info(&ovi))
		return;

	ui->actionScaleCanvas->setText(QTStr("Basic.MainMenu.Edit.Scale.Canvas")
					       .arg(QString::number(ovi.base_width), QString::number(ovi.base_height)));
	ui->actionScaleOutput->setText(
		QTStr("Basic.MainMenu.Edit.Scale.Output")
			.arg(QString::number(ovi.output_width), QString::number(ovi.output_height)));
	// With equal sizes this entry would offer the same zoom as the canvas entry.
	ui->actionScaleOutput->setVisible(ovi.output_width != ovi.base_width || ovi.output_height != ovi.base_height);

	if (ui->preview->IsFixedScaling()) {
		const float amount = ui->preview->GetScalingAmount();
		ui->actionScaleWindow->setChecked(false);
		ui->actionScaleCanvas->setChecked(amount == 1.0f);
		// The exact comparison relies on on_actionScaleOutput_triggered setting the very same
		// float quotient.
		ui->actionScaleOutput->setChecked(amount == float(ovi.output_width) / float(ovi.base_width));
	} else {
		ui->actionScaleWindow->setChecked(true);
		ui->actionScaleCanvas->setChecked(false);
		ui->actionScaleOutput->setChecked(false);
	}
}

void ZOZBasic::on_actionScaleWindow_triggered()
{
	ui->preview->SetFixedScaling(false);
	ui->preview->ResetScrollOffset();
	emit ui->preview->DisplayResized();
}

void ZOZBasic::on_actionScaleCanvas_triggered()
{
	ui->preview->SetFixedScaling(true);
	ui->preview->SetScalingLevel(0);
	emit ui->preview->DisplayResized();
}

void ZOZBasic::on_actionScaleOutput_triggered()
{
	zoz_video_info ovi;
	if (!zoz_get_video_info(&ovi) || !ovi.base_width)
		return;
	ui->preview->SetFixedScaling(true);
	const float amount = float(ovi.output_width) / float(ovi.base_width);
	// Each level multiplies the zoom by the 32nd root of 8, so level 32 is 8x. For 1280/1920 the
	// logarithm is about -0.405 and the step about 0.065, which gives level -6.
	const double step = std::log(std::pow(8.0, 1.0 / 32.0));
	const int level = std::clamp((int)std::lround(std::log((double)amount) / step), -32, 32);
	ui->preview->SetScalingLevelOnly(level);
	// The rounded level only approximates the ratio, so the exact amount is set after it.
	ui->preview->SetScalingAmount(amount);
	emit ui->preview->DisplayResized();
}

void ZOZBasic::UpdatePreviewOverflowSettings()
{
	config_t *userConfig = App()->GetUserConfig();
	if (!userConfig)
		return;
	ui->preview->SetOverflowHidden(cfg::get_bool(userConfig, user_ini::BasicWindow::OverflowHidden));
	ui->preview->SetOverflowSelectionHidden(
		cfg::get_bool(userConfig, user_ini::BasicWindow::OverflowSelectionHidden));
	ui->preview->SetOverflowAlwaysVisible(cfg::get_bool(userConfig, user_ini::BasicWindow::OverflowAlwaysVisible));
}

/* ---- nudging ---- */

void ZOZBasic::Nudge(int dist, int direction)
{
	if (ui->preview->Locked())
		return;
	zoz_scene_t *scene = GetCurrentScene();
	if (!scene)
		return;

	vec2 offset;
	// 0 is up, 1 down, 2 left and any other value right; y grows downwards.
	switch (direction) {
	case 0:
		vec2_set(&offset, 0.0f, (float)-dist);
		break;
	case 1:
		vec2_set(&offset, 0.0f, (float)dist);
		break;
	case 2:
		vec2_set(&offset, (float)-dist, 0.0f);
		break;
	default:
		vec2_set(&offset, (float)dist, 0.0f);
		break;
	}

	/* A burst belongs to the scene it began in: a nudge in another scene first records the burst that runs. */
	zoz_source_t *sceneSource = zoz_scene_get_source(scene);
	const QString sceneUuid = QString::fromUtf8(zoz_source_get_uuid(sceneSource));
	if (recentNudge && nudgeTimer && nudgeTimer->property("sceneUuid").toString() != sceneUuid) {
		nudgeTimer->stop();
		// The direct call runs the handler at once, which clears recentNudge so that the block
		// below starts a new burst for this scene.
		QMetaObject::invokeMethod(nudgeTimer.data(), "timeout", Qt::DirectConnection);
	}

	if (!recentNudge) {
		recentNudge = true;
		// The undo state must be taken before the first move of the burst; later nudges in the
		// burst leave it as it is.
		ZOZData states = ZOZData::Adopt(zoz_scene_save_transform_states(scene, true));
		const char *json = states ? zoz_data_get_json(states) : nullptr;
		const std::string undoJson = json ? json : "";
		// A weak reference lets the scene go away while the timer is still running.
		const ZOZWeakSource burstScene = ZOZGetWeakRef(sceneSource);

		nudgeTimer = new QTimer;
		nudgeTimer->setProperty("sceneUuid", sceneUuid);
		connect(nudgeTimer.data(), &QTimer::timeout, this, [this, undoJson, burstScene]() {
			recentNudge = false;
			/* A scene removed since has nothing left to undo into. */
			ZOZSource source = ZOZGetStrongRef(burstScene);
			zoz_scene_t *burst = zoz_scene_from_source(source);
			if (!burst || zoz_source_removed(source))
				return;
			ZOZData redo = ZOZData::Adopt(zoz_scene_save_transform_states(burst, true));
			const char *redoJson = redo ? zoz_data_get_json(redo) : nullptr;
			const QString sceneName = QString::fromUtf8(zoz_source_get_name(source));
			auto restore = [this](const std::string &data) { RestoreTransformStates(data); };
			undo_s.add_action(QTStr("Undo.Transform").arg(sceneName), restore, restore, undoJson,
					  redoJson ? redoJson : "", false);
		});
		connect(nudgeTimer.data(), &QTimer::timeout, nudgeTimer.data(), &QObject::deleteLater);
		nudgeTimer->setSingleShot(true);
	}

	if (nudgeTimer) {
		// Each nudge restarts the second of waiting: nudges at 0, 400 and 900 ms give one undo
		// entry at about 1900 ms.
		nudgeTimer->stop();
		nudgeTimer->start(1000);
	} else {
		blog(LOG_ERROR, "No nudge timer!");
	}

	ZOZBasicPreview::MoveSelectedBy(scene, offset);
}
