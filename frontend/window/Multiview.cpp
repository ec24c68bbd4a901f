/*
 * Lays out, draws and hit-tests a grid of scenes, with two larger preview and program cells in
 * layouts 0 to 5. Update() fixes the geometry in canvas units and collects weak scene references
 * and label sources; Render() scales that geometry into the target, and GetSourceByPosition() maps
 * a window point back to a scene. The cell order in SceneCell() and the index arithmetic in
 * GetSourceByPosition() describe the same grid and have to change together. Graphics buffers live
 * as long as the object, while scenes and labels are replaced by each Update().
 */
#include "Multiview.hpp"

#include "ZOZBasic.hpp"
#include "ZOZProjector.hpp"
#include "util/message-boxes.hpp"

#include <zoz-frontend-api.h>
#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-transition.h>
#include <zoz-video.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <string>

namespace {

/* Colours as the solid effect takes them: alpha in the top byte, blue in the lowest. */
constexpr uint32_t outerColor = 0xFF999999;
constexpr uint32_t programColor = 0xFFD00000;
constexpr uint32_t previewColor = 0xFF00D000;
constexpr uint32_t innerColor = 0xFF000000;
constexpr uint32_t labelColor = 0x33000000;
constexpr uint32_t safeAreaColor = 0xFFD0D0D0;

// Returns a new source that the caller has to release; Clear() does so for the ones kept in
// `labels`. The font size follows the basis: for a canvas 1080 high, the preview and program
// labels get 540 / 9.81 = 55 and the scene labels 360 / 9.81 = 36.
zoz_source_t *CreateLabel(const char *name, size_t basis)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_t *font = zoz_data_create();
	zoz_data_set_string(font, "face", "Arial");
	zoz_data_set_int(font, "flags", 1);
	zoz_data_set_int(font, "size", int(double(basis) / 9.81));
	std::string text = std::string(" ") + name + " ";
	zoz_data_set_obj(settings, "font", font);
	zoz_data_set_string(settings, "text", text.c_str());
	zoz_data_set_bool(settings, "outline", false);
	zoz_data_set_int(settings, "opacity", 50);
	zoz_source_t *label = zoz_source_create_private("text_gdiplus", name, settings);
	zoz_data_release(font);
	zoz_data_release(settings);
	return label;
}

// Draws at the origin of the current matrix, and fractions of a unit in the size are cut off.
void Fill(float w, float h, uint32_t color)
{
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), color);
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, (uint32_t)w, (uint32_t)h);
}

void FillAt(float x, float y, float w, float h, uint32_t color)
{
	gs_matrix_push();
	gs_matrix_translate3f(x, y, 0.0f);
	Fill(w, h, color);
	gs_matrix_pop();
}

/* Restricts drawing to a canvas rectangle, in the window placement (`x0`, `y0`, `s`). */
void StartRegion(float vx, float vy, float vw, float vh, int x0, int y0, float s)
{
	// The projection spans the same canvas rectangle as the viewport, so drawing code keeps using
	// canvas coordinates while anything outside is cut off. At s = 0.5 without offset, the
	// rectangle (486, 546, 468, 258) becomes the pixels (243, 273, 234, 129). Each call needs its
	// EndRegion(), which pops in reverse order.
	gs_projection_push();
	gs_viewport_push();
	gs_set_viewport(int(vx * s + float(x0)), int(vy * s + float(y0)), int(vw * s), int(vh * s));
	gs_ortho(vx, vx + vw, vy, vy + vh, -100.0f, 100.0f);
}

void EndRegion()
{
	gs_viewport_pop();
	gs_projection_pop();
}

// Records the points as a vertex buffer that the caller owns. It has to run between
// zoz_enter_graphics() and zoz_leave_graphics(), as in the constructor.
gs_vertbuffer_t *Strip(std::initializer_list<std::pair<float, float>> points)
{
	gs_render_start(true);
	for (const auto &point : points)
		gs_vertex2f(point.first, point.second);
	return gs_render_save();
}

} // namespace

Multiview::Multiview()
{
	zoz_enter_graphics();
	// All guides are in fractions of the picture, so they outlast a change of canvas size;
	// DrawSafeAreas() scales them up. The closed outlines repeat their first point because they
	// are drawn as line strips.
	actionSafeMargin =
		Strip({{0.035f, 0.035f}, {0.035f, 0.965f}, {0.965f, 0.965f}, {0.965f, 0.035f}, {0.035f, 0.035f}});
	graphicsSafeMargin = Strip({{0.05f, 0.05f}, {0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f}});
	fourByThreeSafeMargin =
		Strip({{0.1625f, 0.05f}, {0.8375f, 0.05f}, {0.8375f, 0.95f}, {0.1625f, 0.95f}, {0.1625f, 0.05f}});
	leftLine = Strip({{0.0f, 0.5f}, {0.1f, 0.5f}});
	topLine = Strip({{0.5f, 0.0f}, {0.5f, 0.1f}});
	rightLine = Strip({{1.0f, 0.5f}, {0.9f, 0.5f}});
	zoz_leave_graphics();
}

Multiview::~Multiview()
{
	Clear();
	zoz_enter_graphics();
	for (gs_vertbuffer_t *buffer :
	     {actionSafeMargin, graphicsSafeMargin, fourByThreeSafeMargin, leftLine, topLine, rightLine})
		gs_vertexbuffer_destroy(buffer);
	zoz_leave_graphics();
}

// Undoes what Update() took for each scene: the showing count and the weak reference. A scene that
// is already gone yields no source, so only its weak reference is left to release.
void Multiview::Clear()
{
	for (zoz_weak_source_t *weak : scenes) {
		if (zoz_source_t *scene = zoz_weak_source_get_source(weak)) {
			zoz_source_dec_showing(scene);
			zoz_source_release(scene);
		}
		zoz_weak_source_release(weak);
	}
	scenes.clear();
	for (zoz_source_t *label : labels)
		zoz_source_release(label);
	labels.clear();
	numSrcs = 0;
}

void Multiview::Update(uint8_t layout_, bool drawNames, bool drawSafeAreas)
{
	// Unknown layouts fall back to 0, so the layout - 4 used for the plain grids stays between 2
	// and 5.
	layout = layout_ > 9 ? 0 : layout_;
	drawLabel = drawNames;
	drawSafeArea = drawSafeAreas;
	Clear();

	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	fw = float(ovi.base_width);
	fh = float(ovi.base_height);
	// Without video info the canvas stays 0 x 0; the ratio then gets a usable value, and Render()
	// draws nothing.
	ratio = fh > 0.0f ? fw / fh : 1.0f;

	zoz_frontend_source_list list = {};
	zoz_frontend_get_scenes(&list);

	// The preview and program labels take places 0 and 1, so the label of scene i is at i + 2.
	// They are added in every layout to keep that offset.
	labels.push_back(CreateLabel(QTStr("StudioMode.Preview").toUtf8().constData(), ovi.base_height / 2));
	labels.push_back(CreateLabel(QTStr("StudioMode.Program").toUtf8().constData(), ovi.base_height / 2));

	switch (layout) {
	case 4:
		maxSrcs = 24;
		break;
	case 5:
		maxSrcs = 18;
		break;
	case 6:
		maxSrcs = 4;
		break;
	case 7:
		maxSrcs = 9;
		break;
	case 8:
		maxSrcs = 16;
		break;
	case 9:
		maxSrcs = 25;
		break;
	default:
		maxSrcs = 8;
		break;
	}

	// Big cells are a fraction of the canvas, and small cells a fraction of the big ones. On 1920
	// x 1080, layout 4 has big cells of 640 x 360 and small ones of 320 x 180: one big row and
	// four rows of six fill the height, 360 + 4 * 180 = 1080, which gives the 24 places above.
	float bigDiv = (layout == 4 || layout == 7) ? 3.0f : layout == 8 ? 4.0f : layout == 9 ? 5.0f : 2.0f;
	bigCX = fw / bigDiv;
	bigCY = fh / bigDiv;
	if (layout >= 6) {
		scenesCX = bigCX;
		scenesCY = bigCY;
	} else if (layout == 5) {
		scenesCX = bigCX / 3.0f;
		scenesCY = bigCY / 3.0f;
	} else {
		scenesCX = bigCX / 2.0f;
		scenesCY = bigCY / 2.0f;
	}
	// The picture inside a cell leaves a border of `thickness` on each side. A 480 wide cell keeps
	// 468, so a 1920 wide scene is scaled by 468 / 1920 = 0.24375.
	ppiCX = bigCX - thicknessx2;
	ppiCY = bigCY - thicknessx2;
	siCX = scenesCX - thicknessx2;
	siCY = scenesCY - thicknessx2;
	ppiScaleX = fw > 0.0f ? ppiCX / fw : 0.0f;
	ppiScaleY = fh > 0.0f ? ppiCY / fh : 0.0f;
	siScaleX = fw > 0.0f ? siCX / fw : 0.0f;
	siScaleY = fh > 0.0f ? siCY / fh : 0.0f;

	for (size_t i = 0; i < list.sources.num && numSrcs < maxSrcs; i++) {
		zoz_source_t *scene = list.sources.array[i];
		zoz_data_t *data = zoz_source_get_private_settings(scene);
		// A scene without the setting counts as shown; hidden ones take up no cell.
		zoz_data_set_default_bool(data, "show_in_multiview", true);
		bool show = zoz_data_get_bool(data, "show_in_multiview");
		zoz_data_release(data);
		if (!show)
			continue;
		numSrcs++;
		// The weak reference lets a scene be deleted while it is listed here. The showing count
		// raised next is lowered again by Clear().
		scenes.push_back(zoz_source_get_weak_source(scene));
		zoz_source_inc_showing(scene);
		labels.push_back(CreateLabel(zoz_source_get_name(scene), ovi.base_height / 3));
	}
	zoz_frontend_source_list_free(&list);
}

// Cells run left to right, then down. On 1920 x 1080, scene 5 lies at (480, 270) in layout 1, in
// the second of the rows above the big cells, and at (480, 810) in layout 0, below them.
void Multiview::SceneCell(uint32_t i, float &x, float &y) const
{
	switch (layout) {
	case 1:
		x = float(i < 4 ? i : i - 4) * scenesCX;
		y = i < 4 ? 0.0f : scenesCY;
		break;
	case 2:
		x = bigCX + ((i % 2) ? scenesCX : 0.0f);
		y = float(i / 2) * scenesCY;
		break;
	case 3:
		x = (i % 2) ? scenesCX : 0.0f;
		y = float(i / 2) * scenesCY;
		break;
	case 4:
	case 5:
		x = float(i % 6) * scenesCX;
		y = float(i / 6) * scenesCY + bigCY;
		break;
	case 6:
	case 7:
	case 8:
	case 9: {
		// Layouts 6 to 9 are plain squares of 2 to 5 cells a side; layout 8 has 4, so scene 6 is
		// in column 2 of row 1.
		uint32_t n = layout - 4u;
		x = float(i % n) * scenesCX;
		y = float(i / n) * scenesCY;
		break;
	}
	default:
		x = float(i < 4 ? i : i - 4) * scenesCX;
		y = i < 4 ? bigCY : bigCY + scenesCY;
		break;
	}
}

void Multiview::PreviewCell(float &x, float &y) const
{
	switch (layout) {
	case 1:
	case 2:
		x = 0.0f;
		y = bigCY;
		break;
	case 3:
		x = bigCX;
		y = bigCY;
		break;
	case 4:
		// Two big cells of a third of the width leave a third over, split evenly between both
		// sides: at 1920 the preview starts at 320 and the program at 960.
		x = bigCX / 2.0f;
		y = 0.0f;
		break;
	default:
		x = 0.0f;
		y = 0.0f;
		break;
	}
}

void Multiview::ProgramCell(float &x, float &y) const
{
	switch (layout) {
	case 1:
		x = bigCX;
		y = bigCY;
		break;
	case 2:
		x = 0.0f;
		y = 0.0f;
		break;
	case 3:
		x = bigCX;
		y = 0.0f;
		break;
	case 4:
		x = 3.0f * bigCX / 2.0f;
		y = 0.0f;
		break;
	default:
		x = bigCX;
		y = 0.0f;
		break;
	}
}

// `bottom` is the lower edge of the cell in canvas units, and the label ends a little above it.
// Scene labels also use the big cells' scale, so their smaller size comes from the font alone. The
// backdrop is drawn first, because the text has to lie over it.
void Multiview::DrawLabel(zoz_source_t *label, float lx, float bottom)
{
	if (!label)
		return;
	float w = float(zoz_source_get_width(label));
	float h = float(zoz_source_get_height(label));
	gs_matrix_push();
	gs_matrix_translate3f(lx, bottom - h * ppiScaleY - 3.0f * thickness, 0.0f);
	gs_matrix_scale3f(ppiScaleX, ppiScaleY, 1.0f);
	Fill(w, h + thicknessx2, labelColor);
	gs_matrix_translate3f(0.0f, thickness, 0.0f);
	zoz_source_video_render(label);
	gs_matrix_pop();
}

void Multiview::DrawSafeAreas()
{
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), safeAreaColor);
	for (gs_vertbuffer_t *buffer :
	     {actionSafeMargin, graphicsSafeMargin, fourByThreeSafeMargin, leftLine, topLine, rightLine}) {
		gs_matrix_push();
		// Stretches the unit coordinates to the whole canvas; the scale already set by
		// renderInto() then brings them down to the preview cell.
		gs_matrix_scale3f(float(int(fw)), float(int(fh)), 1.0f);
		gs_load_vertexbuffer(buffer);
		while (gs_effect_loop(solid, "Solid"))
			gs_draw(GS_LINESTRIP, 0, 0);
		gs_matrix_pop();
	}
	gs_load_vertexbuffer(nullptr);
}

// Twice the divisor that Update() uses for the big cells. Labels are drawn at about 1 / divisor of
// their width, so width / (2 * divisor) is half the drawn width, which centres them. A new layout
// or divisor has to be entered in both places.
static int LabelDivisor(uint8_t layout)
{
	switch (layout) {
	case 4:
	case 7:
		return 6;
	case 8:
		return 8;
	case 9:
		return 10;
	default:
		return 4;
	}
}

void Multiview::Render(uint32_t cx, uint32_t cy)
{
	// This also covers a call before the first Update(), when the canvas is still 0 x 0.
	if (fw <= 0.0f || fh <= 0.0f || cx == 0 || cy == 0)
		return;

	int x0, y0;
	float s;
	ProjectorFit(int(fw), int(fh), (int)cx, (int)cy, x0, y0, s);

	ZOZBasic *main = ZOZBasic::Get();
	bool studioMode = main && main->previewProgramMode.load();
	zoz_source_t *previewSrc = nullptr;
	if (main) {
		// The scene is referenced before its source is taken, and the source reference is then
		// kept until the end of the draw.
		zoz_scene_t *scene = zoz_scene_get_ref(main->currentScene.load());
		if (scene) {
			previewSrc = zoz_source_get_ref(zoz_scene_get_source(scene));
			zoz_scene_release(scene);
		}
	}
	/* The program scene is what the program channel's transition shows. */
	zoz_source_t *programSrc = nullptr;
	if (zoz_source_t *output = zoz_get_output_source(0)) {
		// Both branches yield a reference of their own, so programSrc is released at the end
		// whichever was taken.
		if (zoz_source_get_type(output) == ZOZ_SOURCE_TYPE_TRANSITION)
			programSrc = zoz_transition_get_active_source(output);
		else
			programSrc = zoz_source_get_ref(output);
		zoz_source_release(output);
	}

	int labelDiv = LabelDivisor(layout);
	auto labelOffset = [&](zoz_source_t *label, float cellWidth) {
		// In a 480 wide cell with divisor 4, a 200 wide label starts at 240 - 50 = 190.
		float width = label ? float(zoz_source_get_width(label)) : 0.0f;
		return float(int(cellWidth) / 2 - int(width / float(labelDiv)));
	};

	/* Runs `draw` scaled by (sx, sy) into the w x h canvas rectangle at (x, y), clipped to it. */
	auto renderInto = [&](float x, float y, float w, float h, float sx, float sy, auto &&draw) {
		gs_matrix_push();
		gs_matrix_translate3f(x, y, 0.0f);
		gs_matrix_scale3f(sx, sy, 1.0f);
		// The matrix places and scales the source, and the region clips it; both use the same
		// canvas rectangle.
		StartRegion(x, y, w, h, x0, y0, s);
		draw();
		EndRegion();
		gs_matrix_pop();
	};

	gs_projection_push();
	gs_viewport_push();
	gs_set_viewport(x0, y0, int(fw * s), int(fh * s));
	gs_ortho(0.0f, fw, 0.0f, fh, -100.0f, 100.0f);
	Fill(fw, fh, outerColor);

	for (uint32_t i = 0; i < maxSrcs; i++) {
		float cellX, cellY;
		SceneCell(i, cellX, cellY);
		float innerX = cellX + thickness, innerY = cellY + thickness;

		// Places beyond the last scene still get a frame and a black inside, so the grid looks
		// complete.
		if (i >= numSrcs) {
			FillAt(cellX, cellY, scenesCX, scenesCY, outerColor);
			FillAt(innerX, innerY, siCX, siCY, innerColor);
			continue;
		}

		zoz_source_t *scene = zoz_weak_source_get_source(scenes[i]);
		uint32_t border = outerColor;
		// Program is tested first, so a scene that is both program and preview gets the program
		// colour. Outside studio mode the current scene gets it too, even if the output still
		// shows another one.
		if (scene && scene == programSrc)
			border = programColor;
		else if (scene && scene == previewSrc)
			border = studioMode ? previewColor : programColor;
		FillAt(cellX, cellY, scenesCX, scenesCY, border);
		FillAt(innerX, innerY, siCX, siCY, innerColor);

		// A scene deleted since the last Update() leaves an empty black cell in its place.
		if (scene)
			renderInto(innerX, innerY, siCX, siCY, siScaleX, siScaleY,
				   [&] { zoz_source_video_render(scene); });
		zoz_source_release(scene);

		zoz_source_t *label = i + 2 < labels.size() ? labels[i + 2] : nullptr;
		// Drawn after the picture and outside its region, so the label lies on top and is not
		// clipped to the cell.
		if (drawLabel && label)
			DrawLabel(label, cellX + labelOffset(label, scenesCX), cellY + scenesCY);
	}

	if (layout < 6) {
		float px, py;
		PreviewCell(px, py);
		FillAt(px + thickness, py + thickness, ppiCX, ppiCY, innerColor);
		renderInto(px + thickness, py + thickness, ppiCX, ppiCY, ppiScaleX, ppiScaleY, [&] {
			// Outside studio mode the preview cell shows the main output, as the program cell
			// does.
			if (studioMode && previewSrc)
				zoz_source_video_render(previewSrc);
			else
				zoz_render_main_texture();
			if (drawSafeArea)
				DrawSafeAreas();
		});
		if (drawLabel && labels.size() > 0) {
			// In layouts 1 to 3 the preview is in the lower half, so its lower edge is two big
			// cells down. The program cell is there only in layout 1.
			float bottom = (layout == 1 || layout == 2 || layout == 3) ? 2.0f * bigCY : bigCY;
			DrawLabel(labels[0], px + labelOffset(labels[0], bigCX), bottom);
		}

		float qx, qy;
		ProgramCell(qx, qy);
		FillAt(qx + thickness, qy + thickness, ppiCX, ppiCY, innerColor);
		renderInto(qx + thickness, qy + thickness, ppiCX, ppiCY, ppiScaleX, ppiScaleY,
			   [] { zoz_render_main_texture(); });
		if (drawLabel && labels.size() > 1) {
			float bottom = layout == 1 ? 2.0f * bigCY : bigCY;
			DrawLabel(labels[1], qx + labelOffset(labels[1], bigCX), bottom);
		}

		// Fills the gaps beside the two big cells. Each is one small cell wide and two high: with
		// 180 high cells, 2 * 168 + 12 = 348, the same height as the big pictures.
		if (layout == 4) {
			float fillW = scenesCX - thicknessx2;
			float fillH = 2.0f * (scenesCY - thicknessx2) + thicknessx2;
			FillAt(thickness, thickness, fillW, fillH, innerColor);
			FillAt(2.5f * bigCX + thickness, thickness, fillW, fillH, innerColor);
		}
	}

	gs_viewport_pop();
	gs_projection_pop();
	zoz_source_release(previewSrc);
	zoz_source_release(programSrc);
}

// The point has to be relative to the active window, since only that window's size is used to
// place the grid.
zoz_source_t *Multiview::GetSourceByPosition(int x, int y) const
{
	QWidget *window = QApplication::activeWindow();
	if (!window)
		return nullptr;
	return GetSourceByPosition(x, y, window->size());
}

zoz_source_t *Multiview::GetSourceByPosition(int x, int y, QSize window) const
{
	int W = window.width(), H = window.height();
	if (W <= 0 || H <= 0 || ratio <= 0.0f)
		return nullptr;

	int minX, maxX, minY, maxY, v = 0;
	// Finds the picture inside the window as drawn with its proportions kept. A window wider than
	// the canvas has bars left and right, otherwise above and below: 1000 x 1000 at 16:9 gives a
	// height of 562, from 219 to 781.
	bool fillsHeight = float(W) / float(H) > ratio;
	if (fillsHeight) {
		int w = int(ratio * float(H));
		minX = W / 2 - w / 2;
		maxX = W / 2 + w / 2;
		minY = 0;
		maxY = H;
	} else {
		v = int(float(W) / ratio);
		minX = 0;
		maxX = W;
		minY = H / 2 - v / 2;
		maxY = H / 2 + v / 2;
	}

	int left, right, top, bottom;
	// Narrows the picture to the part that holds small cells, so points on the big cells or the
	// bars give no scene.
	switch (layout) {
	case 1:
		left = minX, right = maxX, top = minY, bottom = H / 2;
		break;
	case 2:
		left = W / 2, right = maxX, top = minY, bottom = maxY;
		break;
	case 3:
		left = minX, right = W / 2, top = minY, bottom = maxY;
		break;
	case 4:
		// The big cells take the top third: H / 2 - v / 6 is the upper edge H / 2 - v / 2 plus v /
		// 3.
		left = minX, right = maxX, top = fillsHeight ? H / 3 : H / 2 - v / 6, bottom = maxY;
		break;
	case 6:
	case 7:
	case 8:
	case 9:
		left = minX, right = maxX, top = minY, bottom = maxY;
		break;
	default:
		left = minX, right = maxX, top = H / 2, bottom = maxY;
		break;
	}
	if (x < left || x > right || y < top || y > bottom)
		return nullptr;

	int width = right - left, height = bottom - top;
	/* A region too small for a cell yields nothing rather than a division by zero. */
	/* The far edge belongs to the last cell, not to one past it. */
	auto column = [&](int k) { return width / k ? std::min((x - left) / (width / k), k - 1) : -1; };
	auto row = [&](int k) { return height / k ? std::min((y - top) / (height / k), k - 1) : -1; };

	int index;
	switch (layout) {
	case 1:
		index = column(4) + (y > top + (H / 2 - top) / 2 ? 4 : 0);
		// Checked apart from the index: -1 plus 4 for the second row would pass as cell 3.
		if (column(4) < 0)
			return nullptr;
		break;
	case 2:
	case 3:
		if (row(4) < 0)
			return nullptr;
		// Two cells a row: row 2 in the right half gives 2 * 2 + 1 = 5.
		index = 2 * row(4) + (x > left + (right - left) / 2 ? 1 : 0);
		break;
	case 4:
		if (row(4) < 0 || column(6) < 0)
			return nullptr;
		index = 6 * row(4) + column(6);
		break;
	case 5:
		if (row(3) < 0 || column(6) < 0)
			return nullptr;
		index = 6 * row(3) + column(6);
		break;
	case 6:
	case 7:
	case 8:
	case 9: {
		int n = layout - 4;
		if (row(n) < 0 || column(n) < 0)
			return nullptr;
		index = n * row(n) + column(n);
		break;
	}
	default:
		if (column(4) < 0)
			return nullptr;
		index = column(4) + (y > H / 2 + (maxY - H / 2) / 2 ? 4 : 0);
		break;
	}

	// Places without a scene end here. The caller owns the reference returned below, which is null
	// if the scene has since been deleted.
	if (index < 0 || index >= (int)numSrcs || index >= (int)scenes.size())
		return nullptr;
	return zoz_weak_source_get_source(scenes[index]);
}
