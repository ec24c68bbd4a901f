#pragma once

/* A shown main window whose current scene holds solid blocks of a known size, with helpers that drive the preview
 * through Qt's test events at canvas positions. */

#include "test-docks-fixture.hpp"

#include "window/ZOZBasicPreview.hpp"

#include <graphics/vec4.h>

#include <QTest>

namespace previewtest {

/* A solid block of "cx" x "cy" pixels in "color" (0xAABBGGRR). */
struct Block {
	std::atomic<uint32_t> cx{200}, cy{100}, color{0xFFFF0000};

	static void *Create(zoz_data_t *settings, zoz_source_t *)
	{
		auto *block = new Block;
		Update(block, settings);
		return block;
	}
	static void Destroy(void *data) { delete static_cast<Block *>(data); }
	static void Update(void *data, zoz_data_t *settings)
	{
		auto *block = static_cast<Block *>(data);
		block->cx = (uint32_t)zoz_data_get_int(settings, "cx");
		block->cy = (uint32_t)zoz_data_get_int(settings, "cy");
		block->color = (uint32_t)zoz_data_get_int(settings, "color");
	}
	static void Defaults(zoz_data_t *settings)
	{
		zoz_data_set_default_int(settings, "cx", 200);
		zoz_data_set_default_int(settings, "cy", 100);
		zoz_data_set_default_int(settings, "color", 0xFFFF0000);
	}
	static uint32_t Width(void *data) { return static_cast<Block *>(data)->cx; }
	static uint32_t Height(void *data) { return static_cast<Block *>(data)->cy; }
	static void Render(void *data, gs_effect_t *)
	{
		auto *block = static_cast<Block *>(data);
		const uint32_t abgr = block->color;
		vec4 color;
		vec4_set(&color, (float)(abgr & 0xFF) / 255.0f, (float)((abgr >> 8) & 0xFF) / 255.0f,
			 (float)((abgr >> 16) & 0xFF) / 255.0f, 1.0f);
		gs_effect_t *solid = gs_get_base_effect(GS_EFFECT_SOLID);
		gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
		while (gs_effect_loop(solid, "Solid"))
			gs_draw_sprite(nullptr, 0, block->cx, block->cy);
	}
};

inline void RegisterBlockType()
{
	zoz_source_info info = dockstest::StandInType("preview_block", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	info.create = Block::Create;
	info.destroy = Block::Destroy;
	info.update = Block::Update;
	info.get_defaults = Block::Defaults;
	info.get_width = Block::Width;
	info.get_height = Block::Height;
	info.video_render = Block::Render;
	zoz_register_source(&info);
}

class PreviewTest : public dockstest::MainWindowTest {
protected:
	void RegisterTypes() override
	{
		dockstest::MainWindowTest::RegisterTypes();
		RegisterBlockType();
	}

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		ShowScene();
		preview = main->findChild<ZOZBasicPreview *>("preview");
		ASSERT_NE(preview, nullptr);
		dockstest::Settle();
		emit preview->DisplayResized();
	}

	/* A block of `cx` x `cy` at canvas (x, y) in the current scene (its item, borrowed from the scene). */
	zoz_sceneitem_t *AddBlock(const char *name, float x, float y, int cx = 200, int cy = 100)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_int(settings, "cx", cx);
		zoz_data_set_int(settings, "cy", cy);
		ZOZSource source = MakeSource("preview_block", name, settings);
		zoz_sceneitem_t *item = zoz_scene_add(scene, source);
		vec2 pos;
		vec2_set(&pos, x, y);
		zoz_sceneitem_set_pos(item, &pos);
		zoz_sceneitem_select(item, false);
		return item;
	}

	/* The widget position showing canvas point (x, y). */
	QPoint At(float x, float y) const
	{
		const float r = main->previewPixelRatio;
		const float s = main->previewScale.load();
		return QPoint((int)std::lround(x * s / r + (float)main->previewX.load() / r),
			      (int)std::lround(y * s / r + (float)main->previewY.load() / r));
	}

	/* A left-button drag from canvas `from` to canvas `to` in a few moves, with `modifiers` held throughout. */
	void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
	{
		QTest::mousePress(preview, Qt::LeftButton, modifiers, At(from.x(), from.y()));
		for (int step = 1; step <= 4; step++) {
			const QPointF p = from + (to - from) * step / 4.0;
			QMouseEvent move(QEvent::MouseMove, At(p.x(), p.y()), preview->mapToGlobal(At(p.x(), p.y())),
					 Qt::NoButton, Qt::LeftButton, modifiers);
			QApplication::sendEvent(preview, &move);
		}
		QTest::mouseRelease(preview, Qt::LeftButton, modifiers, At(to.x(), to.y()));
	}

	static vec2 Pos(zoz_sceneitem_t *item)
	{
		vec2 pos;
		zoz_sceneitem_get_pos(item, &pos);
		return pos;
	}

	ZOZBasicPreview *preview = nullptr;
};

} // namespace previewtest
