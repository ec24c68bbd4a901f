/* The studio's main window inside the service frame, as the program builds them, with the menu bar hidden as at the
 * end of the start-up. */
#pragma once

#include "test-docks-fixture.hpp"

#include "tavix/TavixBasic.hpp"

#include <QRect>

#include <memory>

namespace windowtest {

class FramedWindowTest : public dockstest::MainWindowTest {
protected:
	/* Builds the frame at `geometry` with the main window in it; `beforeShow` runs before the menu bar is hidden
	 * and the frame shown. */
	template <typename BeforeShow> void BuildFramed(const QRect &geometry, BeforeShow beforeShow)
	{
		frame = std::make_unique<TavixBasic>();
		main = std::make_unique<ZOZBasic>(frame.get());
		frame->setZOZBasic(main.get());
		frame->setGeometry(geometry);
		beforeShow();
		main->HideMenuBar();
		frame->show();
		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	void TearDown() override
	{
		if (!main)
			return;
		dockstest::MainWindowTest::TearDown();
		frame.reset();
	}

	std::unique_ptr<TavixBasic> frame;
};

} // namespace windowtest
