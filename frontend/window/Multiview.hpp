#pragma once

#include <zoz.h>
#include <graphics/graphics.h>

#include <QSize>

#include <vector>

/* Renders the multiview: the preview and program in two big cells and the collection's scenes in small cells, with
 * borders that mark the program (red) and, in studio mode, the preview (green) scene. */
class Multiview {
public:
	Multiview();
	~Multiview();
	Multiview(const Multiview &) = delete;
	Multiview &operator=(const Multiview &) = delete;

	/* Rebuilds the scene list, labels and geometry (UI thread, while no draw can run). */
	void Update(uint8_t layout, bool drawNames, bool drawSafeAreas);
	/* Draws into a `cx` x `cy` target (graphics thread). */
	void Render(uint32_t cx, uint32_t cy);
	/* The scene under (`x`, `y`) of a window of `window` size (new reference), or null. */
	zoz_source_t *GetSourceByPosition(int x, int y, QSize window) const;
	/* The same for the active window, null without one. */
	zoz_source_t *GetSourceByPosition(int x, int y) const;

	/* Number of scene cells the layout holds and the number of scenes shown. */
	uint32_t MaxScenes() const { return maxSrcs; }
	uint32_t ScenesShown() const { return numSrcs; }
	/* Corner of scene cell `i` in canvas units. */
	void SceneCell(uint32_t i, float &x, float &y) const;
	/* Corners of the preview and program cells in canvas units (not drawn for layouts 6 to 9). */
	void PreviewCell(float &x, float &y) const;
	void ProgramCell(float &x, float &y) const;
	float SmallWidth() const { return scenesCX; }
	float SmallHeight() const { return scenesCY; }
	float BigWidth() const { return bigCX; }
	float BigHeight() const { return bigCY; }

private:
	void Clear();
	void DrawLabel(zoz_source_t *label, float lx, float bottom);
	void DrawSafeAreas();

	bool drawLabel = false;
	bool drawSafeArea = false;
	uint8_t layout = 0;
	uint32_t maxSrcs = 0;
	uint32_t numSrcs = 0;
	gs_vertbuffer_t *actionSafeMargin = nullptr;
	gs_vertbuffer_t *graphicsSafeMargin = nullptr;
	gs_vertbuffer_t *fourByThreeSafeMargin = nullptr;
	gs_vertbuffer_t *leftLine = nullptr;
	gs_vertbuffer_t *topLine = nullptr;
	gs_vertbuffer_t *rightLine = nullptr;
	std::vector<zoz_weak_source_t *> scenes;
	std::vector<zoz_source_t *> labels;
	const float thickness = 6.0f;
	const float thicknessx2 = 12.0f;
	float bigCX = 0, bigCY = 0, scenesCX = 0, scenesCY = 0;
	float siCX = 0, siCY = 0, ppiCX = 0, ppiCY = 0;
	float siScaleX = 0, siScaleY = 0, ppiScaleX = 0, ppiScaleY = 0;
	float fw = 0, fh = 0, ratio = 0;
};
