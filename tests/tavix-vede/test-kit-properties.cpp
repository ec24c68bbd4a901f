/* The kit source properties window: controls filled once the event loop runs, the settings each control writes, the
 * undo entries of applied changes, the reload button, and the source's rename and removal. */

#include "vede-fixture.hpp"

#include "tavix/kit/TavixKitPropertiesWindow.hpp"
#include "ui_TavixKitPropertiesWindow.h"
#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

using vedetest::RecordOf;

class KitWindow : public vedetest::StubTest {
protected:
	void TearDown() override
	{
		delete window.data();
		kitScene.reset();
		vedetest::StubTest::TearDown();
	}

	/* Adds a kit source of `id` with the JSON `settings` to a scene nobody shows and opens a window for it. */
	zoz_source_t *Open(const char *settings = "{}", const char *id = "tavix_kit_alert", const char *name = "Alert")
	{
		if (!kitScene)
			kitScene = ZOZScene::Adopt(zoz_scene_create_private("Kit"));
		zoz_source_t *source = zoz_sceneitem_get_source(AddItem(id, name, settings, kitScene));
		window = new TavixKitPropertiesWindow(nullptr, ZOZSource(source));
		window->show();
		return source;
	}

	Ui_TavixKitPropertiesWindow *Form() { return window->Form(); }
	ZOZData Settings(zoz_source_t *source) { return ZOZData::Adopt(zoz_source_get_settings(source)); }

	QPointer<TavixKitPropertiesWindow> window;
	ZOZScene kitScene;
};

TEST_F(KitWindow, TheQueuedReloadFillsTheControlsAndLoadingAddsNoUndoEntry)
{
	zoz_source_t *source = Open(R"({"width":0,"height":720,"reroute_audio":true})");
	EXPECT_EQ(window->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
		  Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	EXPECT_TRUE(zoz_source_showing(source));
	EXPECT_EQ(Form()->lbTitle_title->text(), TranslateQStr("전자비서 %1 설정").arg("Alert"));
	/* Until the event loop runs, the form's values show. */
	EXPECT_EQ(Form()->spinBox_width->value(), 1);
	EXPECT_FALSE(Form()->checkBox_audio->isChecked());

	const size_t undos = main->undo_s.undo_count();
	dockstest::Settle();
	EXPECT_EQ(Form()->spinBox_width->value(), 1) << "a stored 0 shows as the least width";
	EXPECT_EQ(Form()->spinBox_height->value(), 720);
	EXPECT_TRUE(Form()->checkBox_audio->isChecked());
	EXPECT_FALSE(Form()->checkBox_exit->isChecked());
	EXPECT_FALSE(Form()->comboBox->isVisible()) << "the drop-down has nothing to list, so it is not shown";
	EXPECT_EQ(main->undo_s.undo_count(), undos) << "the loaded state equals the state the window opened with";
	EXPECT_EQ(RecordOf(source).updates, 1) << "checking the audio box while loading still updates the source";

	/* Typing a width writes nothing until apply; apply writes both sizes. */
	Form()->spinBox_width->setValue(640);
	EXPECT_EQ(zoz_data_get_int(Settings(source), "width"), 0);
	EXPECT_EQ(RecordOf(source).updates, 1);
	Form()->spinBox_width->setValue(1);
	Form()->pushButton_apply->click();
	EXPECT_EQ(zoz_data_get_int(Settings(source), "width"), 1);
	EXPECT_EQ(zoz_data_get_int(Settings(source), "height"), 720);
	EXPECT_EQ(RecordOf(source).updates, 2);

	/* The other two buttons do nothing; closing writes nothing and frees the window. */
	Form()->spinBox_width->setValue(300);
	Form()->pushButton_3->click();
	Form()->pushButton_close->click();
	dockstest::Settle();
	EXPECT_TRUE(window.isNull());
	EXPECT_EQ(zoz_data_get_int(Settings(source), "width"), 1);
	EXPECT_EQ(RecordOf(source).updates, 2);
	EXPECT_FALSE(zoz_source_showing(source));
}

TEST_F(KitWindow, EachAppliedChangeUndoesToTheStateBeforeItAndShowsItsScene)
{
	zoz_source_t *source = Open(R"({"width":800,"height":600})");
	dockstest::Settle();
	ZOZData settings = Settings(source);
	const size_t undos = main->undo_s.undo_count();

	Form()->checkBox_exit->setChecked(true);
	ASSERT_EQ(main->undo_s.undo_count(), undos + 1);
	EXPECT_TRUE(zoz_data_get_bool(settings, "shutdown"));

	/* The second change is made while another scene is current: its undo shows the scene it was made in. */
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	ZOZSource otherSource(zoz_scene_get_source(other));
	QMetaObject::invokeMethod(main.get(), "AddScene", Q_ARG(ZOZSource, otherSource));
	main->SetCurrentScene(otherSource, true);
	Form()->spinBox_width->setValue(1024);
	Form()->pushButton_apply->click();
	ASSERT_EQ(main->undo_s.undo_count(), undos + 2);
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);

	main->undo_s.undo();
	EXPECT_EQ(zoz_data_get_int(settings, "width"), 800);
	EXPECT_TRUE(zoz_data_get_bool(settings, "shutdown")) << "the first change stays";
	EXPECT_EQ(main->GetCurrentScene(), other.Get());

	main->undo_s.undo();
	EXPECT_FALSE(zoz_data_get_bool(settings, "shutdown"));
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());

	main->undo_s.redo();
	main->undo_s.redo();
	EXPECT_TRUE(zoz_data_get_bool(settings, "shutdown"));
	EXPECT_EQ(zoz_data_get_int(settings, "width"), 1024);

	/* After an undo the next change starts from what the source holds. */
	main->undo_s.undo();
	dockstest::Settle();
	Form()->checkBox_audio->setChecked(true);
	main->undo_s.undo();
	EXPECT_FALSE(zoz_data_get_bool(settings, "reroute_audio"));
	EXPECT_EQ(zoz_data_get_int(settings, "width"), 800);

	/* A source deleted since is skipped; the scene is still shown. */
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);
	Form()->checkBox_exit->setChecked(false);
	const size_t entries = main->undo_s.undo_count();
	ASSERT_GT(entries, 0u);
	main->SetCurrentScene(otherSource, true);
	zoz_source_remove(source);
	dockstest::Settle();
	EXPECT_TRUE(window.isNull()) << "removing the source closed the window";
	main->undo_s.undo();
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
}

TEST_F(KitWindow, RenameTitlesTheWindowAndTheReloadButtonPressesRefresh)
{
	zoz_source_t *source = Open();
	dockstest::Settle();
	const QString title = Form()->lbTitle_title->text();
	zoz_source_set_name(source, "Renamed");
	EXPECT_EQ(window->windowTitle(), TranslateQStr("Basic.PropertiesWindow").arg("Renamed"));
	EXPECT_EQ(Form()->lbTitle_title->text(), title);

	Form()->pushButton_2->click();
	Form()->pushButton_2->click();
	EXPECT_EQ(RecordOf(source).refreshes, 2);
	delete window.data();

	/* A kit source without the reload button: pressing it does nothing. */
	zoz_source_t *ticker = Open("{}", "tavix_kit_ticker", "Ticker");
	dockstest::Settle();
	Form()->pushButton_2->click();
	EXPECT_EQ(RecordOf(ticker).refreshes, 0);
}

} // namespace
