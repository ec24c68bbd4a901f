/* The properties window: live edits of real sources reach the preview, OK records one undo step, Cancel and the
 * close question restore, Restore Defaults, and the remembered size. */

#include "dialogs-fixture.hpp"

#include "dialogs/ZOZBasicProperties.hpp"
#include "undo/undo_stack.hpp"

#include <zoz-transition.h>
#include <util/config-file.h>

#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace dialogstest;

namespace {

/* The first push button of the view labelled `text`. */
QPushButton *ViewButton(ZOZPropertiesView *view, const QString &text)
{
	// The search goes down through every nested child, and the label is compared as shown on
	// screen, so callers pass the translated text. With no match the result is null, which callers
	// assert on before clicking.
	for (QPushButton *button : view->widget()->findChildren<QPushButton *>())
		if (button->text() == text)
			return button;
	return nullptr;
}

/* Answers the colour picker with `color` and presses the colour row's button. */
void PickColor(ZOZPropertiesView *view, const QColor &color)
{
	GetPropertyDialogs().getColor = [color](const QColor &, QWidget *, const QString &,
						QColorDialog::ColorDialogOptions) { return color; };
	QPushButton *button = ViewButton(view, ZOZPropertiesView::tr("Basic.PropertiesWindow.SelectColor"));
	ASSERT_NE(button, nullptr);
	button->click();
}

bool IsRed(const Pixel &p)
{
	// Near leaves room for small differences, so the rendered colour need not match to the exact
	// value.
	return Near(p.r, 255) && Near(p.g, 0) && Near(p.b, 0);
}

bool IsBlue(const Pixel &p)
{
	return Near(p.r, 0) && Near(p.g, 0) && Near(p.b, 255);
}

/* Every pixel of the display's last frame, empty before the first. */
std::vector<uint8_t> Frame(ZOZQTDisplay *display)
{
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	std::vector<uint8_t> frame;
	if (display->GetDisplay() && zoz_display_read_pixels(display->GetDisplay(), &data, &linesize)) {
		// The rows are counted in device pixels: a widget 90 high at a ratio of 1.5 has 135 rows.
		// Each row is linesize bytes long, so the copy takes in whatever padding a row has.
		QSize size = display->size() * display->devicePixelRatioF();
		frame.assign(data, data + (size_t)linesize * size.height());
		bfree(data);
	}
	return frame;
}

} // namespace

// Fixture for tests that drive a real window: Open brings it up with its rows built, and Press
// clicks one of its standard buttons. Both let pending events run before they return. A dialog may
// be deleted once it is closed, so tests that look at it afterwards hold a QPointer.
class PropertiesWindowTest : public DialogsTest {
protected:
	/* Opens the window through the main window, as the sources list does, and waits for its rows. */
	ZOZBasicProperties *Open(zoz_source_t *source)
	{
		main->ShowPropertiesWindow(source);
		auto *dialog = qobject_cast<ZOZBasicProperties *>(main->propertiesWindow.data());
		// The assertion is an EXPECT because a fatal one can only be used in a function returning
		// void; the null return lets each test stop with its own assert.
		EXPECT_NE(dialog, nullptr);
		if (!dialog)
			return nullptr;
		// A spy counts only signals emitted after it is attached. The rows must therefore arrive
		// from a later event, not from inside ShowPropertiesWindow, or this wait would run out.
		QSignalSpy refreshed(dialog->View(), &ZOZPropertiesView::PropertiesRefreshed);
		EXPECT_TRUE(WaitFor([&]() { return refreshed.count() > 0; }));
		Settle();
		return dialog;
	}

	void Press(ZOZBasicProperties *dialog, QDialogButtonBox::StandardButton which)
	{
		dialog->ButtonBox()->button(which)->click();
		Settle();
	}
};

TEST_F(PropertiesWindowTest, ColourEditShowsAtOnceAndOkRecordsOneUndoStep)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFF0000FF);
	std::string before = SettingsJson(color);
	// Undo steps are compared with this starting count, so the test does not depend on how many
	// the set-up has left.
	size_t steps = main->undo_s.undo_count();

	ZOZBasicProperties *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.PropertiesWindow").arg("Backdrop"));
	ASSERT_TRUE(WaitForCentre(dialog->Preview(), IsRed));

	/* Several edits while open: each shows at once, the window records nothing until OK. */
	PickColor(dialog->View(), QColor(0, 255, 0));
	// Blue replaces the green picked just before. Both edits must fold into one step: undo goes
	// back to red, not green, and redo goes to blue.
	PickColor(dialog->View(), QColor(0, 0, 255));
	EXPECT_TRUE(WaitForCentre(dialog->Preview(), IsBlue));
	EXPECT_EQ(main->undo_s.undo_count(), steps);

	/* The scene current at OK is the one undo comes back to. */
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	// The QPointer turns null when the dialog is deleted, which can happen some events after the
	// click, hence the wait below.
	QPointer<ZOZBasicProperties> guard(dialog);
	Press(dialog, QDialogButtonBox::Ok);
	EXPECT_TRUE(WaitFor([&]() { return guard.isNull(); }));
	// This one is fatal, because without the new step the undo below would act on something else.
	ASSERT_EQ(main->undo_s.undo_count(), steps + 1);
	std::string after = SettingsJson(color);
	EXPECT_NE(after, before);

	// AddScene is invoked by name through the meta-object, so the argument type must be spelled as
	// the slot declares it.
	QMetaObject::invokeMethod(main.get(), "AddScene", Q_ARG(ZOZSource, ZOZSource(zoz_scene_get_source(other))));
	// Moving to another scene first gives undo something to put back: it has to return to the
	// scene that was current at OK as well as restore the colour.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	ASSERT_EQ(main->GetCurrentScene(), other.Get());

	main->undo_s.undo();
	Settle();
	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(color));
	// The cast keeps the low 32 bits, with alpha in the top byte and red in the lowest, so
	// 0xFF0000FF is opaque red.
	EXPECT_EQ((uint32_t)zoz_data_get_int(settings, "color"), 0xFF0000FFu);
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());

	main->undo_s.redo();
	Settle();
	ZOZData redone = ZOZData::Adopt(zoz_source_get_settings(color));
	// Blue sits in bits 16 to 23, so the picked QColor(0, 0, 255) is stored as 0xFFFF0000.
	EXPECT_EQ((uint32_t)zoz_data_get_int(redone, "color"), 0xFFFF0000u);
}

TEST_F(PropertiesWindowTest, OkWithoutChangesRecordsNothing)
{
	ZOZSource color = AddColorSource("Plain", 0xFF0000FF);
	size_t steps = main->undo_s.undo_count();
	// The recorder lives through both openings, so the zero checked at the end covers OK as well
	// as a plain close.
	dockstest::BoxRecorder boxes;
	ZOZBasicProperties *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	Press(dialog, QDialogButtonBox::Ok);
	EXPECT_EQ(main->undo_s.undo_count(), steps);

	dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	QPointer<ZOZBasicProperties> guard(dialog);
	dialog->close();
	Settle();
	EXPECT_TRUE(guard.isNull());
	EXPECT_EQ(boxes.asked, 0);
}

TEST_F(PropertiesWindowTest, CancelRestoresTheStartingSettings)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFF0000FF);
	std::string before = SettingsJson(color);
	size_t steps = main->undo_s.undo_count();

	ZOZBasicProperties *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(WaitForCentre(dialog->Preview(), IsRed));
	PickColor(dialog->View(), QColor(0, 0, 255));
	// The edit has to be visible before Cancel, otherwise finding the old settings afterwards
	// would prove nothing.
	ASSERT_TRUE(WaitForCentre(dialog->Preview(), IsBlue));

	dockstest::BoxRecorder boxes;
	QPointer<ZOZBasicProperties> guard(dialog);
	Press(dialog, QDialogButtonBox::Cancel);
	EXPECT_TRUE(WaitFor([&]() { return guard.isNull(); }));
	EXPECT_EQ(boxes.asked, 0);
	// The whole JSON is compared, so a key left behind by the edit would fail the test just as a
	// wrong colour would.
	EXPECT_EQ(SettingsJson(color), before);
	EXPECT_EQ(main->undo_s.undo_count(), steps);
}

TEST_F(PropertiesWindowTest, CloseQuestionAnswers)
{
	// One answer to the close question and its outcome: whether the window stays, and whether the
	// source keeps the edited colour. After Cancel the edit is still there because the window is
	// still open.
	struct Case {
		const char *answer;
		bool staysOpen;
		bool keepsEdit;
	};
	const Case cases[] = {
		{"Cancel", true, true},
		{"Discard", false, false},
		{"Save", false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.answer);
		ZOZSource color = AddColorSource(c.answer, 0xFF0000FF);
		size_t steps = main->undo_s.undo_count();
		ZOZBasicProperties *dialog = Open(color);
		ASSERT_NE(dialog, nullptr);
		PickColor(dialog->View(), QColor(0, 0, 255));

		// The answerer must be in place before close(), which is what raises the question.
		dockstest::BoxAnswerer answer(Caption(c.answer));
		QPointer<ZOZBasicProperties> guard(dialog);
		dialog->close();
		Settle();
		EXPECT_EQ(answer.asked, 1);
		EXPECT_EQ(answer.titles.value(0), QTStr("Basic.PropertiesWindow.ConfirmTitle"));
		EXPECT_EQ(!guard.isNull(), c.staysOpen);
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(color));
		EXPECT_EQ((uint32_t)zoz_data_get_int(settings, "color"), c.keepsEdit ? 0xFFFF0000u : 0xFF0000FFu);
		// No answer adds an undo step. Save keeps the edit, yet unlike OK it is expected to record
		// nothing.
		EXPECT_EQ(main->undo_s.undo_count(), steps);
		// Only the Cancel case gets here with a live window. It is closed with Discard so that the
		// next case starts without one.
		if (guard) {
			answer.AnswerWith(Caption("Discard"));
			guard->close();
			Settle();
			EXPECT_TRUE(guard.isNull());
		}
	}
}

TEST_F(PropertiesWindowTest, RestoreDefaultsOnlyOnYes)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFF0000FF);
	ZOZBasicProperties *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(WaitForCentre(dialog->Preview(), IsRed));
	{
		dockstest::BoxAnswerer no(Caption("No"));
		Press(dialog, QDialogButtonBox::RestoreDefaults);
		EXPECT_EQ(no.asked, 1);
	}
	// This handle is taken before the reset and read again after it, so the reset must clear the
	// value inside this same settings object.
	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(color));
	// Reading the colour would also return a default; this call tells a value that was set from
	// one that merely falls back.
	EXPECT_TRUE(zoz_data_has_user_value(settings, "color"));
	{
		dockstest::BoxAnswerer yes(Caption("Yes"));
		Press(dialog, QDialogButtonBox::RestoreDefaults);
		EXPECT_EQ(yes.asked, 1);
	}
	EXPECT_FALSE(zoz_data_has_user_value(settings, "color"));
	/* The preview follows the default colour, which is no longer red. */
	EXPECT_TRUE(WaitForCentre(dialog->Preview(), [](const Pixel &p) { return !IsRed(p); }));
	dockstest::BoxAnswerer discard(Caption("Discard"));
	dialog->close();
	Settle();
}

TEST_F(PropertiesWindowTest, TextEditChangesThePreview)
{
	ZOZData font = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_int(font, "size", 256);
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_obj(settings, "font", font);
	zoz_data_set_string(settings, "text", "-");
	ZOZSource text = MakeSource("text_gdiplus", "Caption", settings);
	ASSERT_TRUE(text);
	zoz_scene_add(scene, text);

	ZOZBasicProperties *dialog = Open(text);
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(WaitFor([&]() { return !Frame(dialog->Preview()).empty(); }));
	Settle();
	// The look of rendered glyphs is not predicted here. The test keeps the whole frame and waits
	// for one that differs.
	std::vector<uint8_t> before = Frame(dialog->Preview());

	auto edits = dialog->View()->widget()->findChildren<QPlainTextEdit *>();
	ASSERT_FALSE(edits.isEmpty());
	edits.first()->setPlainText("WWW");
	// The settings are read with no event processing after the edit, so typing must reach the
	// source at once.
	ZOZData current = ZOZData::Adopt(zoz_source_get_settings(text));
	EXPECT_STREQ(zoz_data_get_string(current, "text"), "WWW");
	EXPECT_TRUE(WaitFor([&]() {
		std::vector<uint8_t> now = Frame(dialog->Preview());
		return !now.empty() && now != before;
	}));

	dockstest::BoxAnswerer discard(Caption("Discard"));
	dialog->close();
	Settle();
	EXPECT_STREQ(zoz_data_get_string(current, "text"), "-");
}

TEST_F(PropertiesWindowTest, MediaFileChoiceChangesThePreview)
{
	QTemporaryDir dir;
	QString clip = dir.filePath("green.mkv");
	// execute() blocks until the process ends and returns a negative code when it cannot start, so
	// a missing program leads to the skip below. The clip is two seconds of plain green at ten
	// frames a second.
	int rc = QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=0x00ff00:s=160x90:d=2:r=10",
					      "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
	if (rc != 0)
		GTEST_SKIP() << "no ffmpeg to make a clip";

	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	// Looping keeps green on screen however long the wait below takes, as the clip lasts only two
	// seconds.
	zoz_data_set_bool(settings, "looping", true);
	ZOZSource media = MakeSource("ffmpeg_source", "Clip", settings);
	ASSERT_TRUE(media);
	zoz_scene_add(scene, media);

	ZOZBasicProperties *dialog = Open(media);
	ASSERT_NE(dialog, nullptr);
	GetPropertyDialogs().getOpenFileName = [clip](QWidget *, const QString &, const QString &, const QString &) {
		return clip;
	};
	QPushButton *browse = ViewButton(dialog->View(), ZOZPropertiesView::tr("Browse"));
	ASSERT_NE(browse, nullptr);
	browse->click();
	ZOZData current = ZOZData::Adopt(zoz_source_get_settings(media));
	EXPECT_EQ(QString::fromUtf8(zoz_data_get_string(current, "local_file")), clip);
	// Encoding to yuv420p is lossy, so the check accepts a range around pure green.
	EXPECT_TRUE(WaitForCentre(dialog->Preview(), [](const Pixel &p) { return p.g > 200 && p.r < 60 && p.b < 60; }));

	dialog->ButtonBox()->button(QDialogButtonBox::Ok)->click();
	Settle();
}

TEST_F(PropertiesWindowTest, SizeIsRememberedOnlyAboveFourHundred)
{
	struct Case {
		int cx, cy;
		QSize expected;
	};
	// Both sides must exceed 400 for a stored size to count. 800x400 fails on its height alone and
	// opens at 720x580, as does 0x0, while 900x700 is used as stored.
	const Case cases[] = {
		{800, 400, QSize(720, 580)},
		{0, 0, QSize(720, 580)},
		{900, 700, QSize(900, 700)},
	};
	ZOZSource color = AddColorSource("Sized", 0xFF0000FF);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
		config_set_int(App()->GetGlobalConfig(), "PropertiesWindow", "cx", c.cx);
		config_set_int(App()->GetGlobalConfig(), "PropertiesWindow", "cy", c.cy);
		ZOZBasicProperties *dialog = Open(color);
		ASSERT_NE(dialog, nullptr);
		EXPECT_EQ(dialog->size(), c.expected);
		// Closing must store this size whatever the window opened at; the next case then
		// overwrites it before opening again.
		dialog->resize(650, 610);
		dialog->close();
		Settle();
		EXPECT_EQ(config_get_int(App()->GetGlobalConfig(), "PropertiesWindow", "cx"), 650);
		EXPECT_EQ(config_get_int(App()->GetGlobalConfig(), "PropertiesWindow", "cy"), 610);
	}
}

TEST_F(PropertiesWindowTest, RemovingTheSourceClosesTheWindow)
{
	ZOZSource color = AddColorSource("Doomed", 0xFF0000FF);
	ZOZBasicProperties *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	QPointer<ZOZBasicProperties> guard(dialog);
	zoz_source_set_name(color, "Renamed");
	Settle();
	EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.PropertiesWindow").arg("Renamed"));
	// The test still holds its own reference, so the window has to react to the removal itself and
	// not to the source being destroyed.
	zoz_source_remove(color);
	EXPECT_TRUE(WaitFor([&]() { return guard.isNull(); }));
}

TEST_F(PropertiesWindowTest, TransitionDemonstrationAlternatesDirection)
{
	ZOZSource fade = MakeSource("fade_transition", "Fade");
	ASSERT_TRUE(fade);
	ZOZBasicProperties *dialog = Open(fade);
	ASSERT_NE(dialog, nullptr);
	ASSERT_NE(dialog->DemoTransition(), nullptr);
	QPushButton *play = ViewButton(dialog->View(), QTStr("PreviewTransition"));
	ASSERT_NE(play, nullptr);

	// The query hands back a reference, which Adopt takes over and releases on return. An empty
	// string stands for no active source.
	auto shown = [&]() {
		ZOZSource active = ZOZSource::Adopt(zoz_transition_get_active_source(dialog->DemoTransition()));
		return std::string(active ? zoz_source_get_name(active) : "");
	};
	EXPECT_EQ(shown(), "sourceA");
	play->click();
	EXPECT_TRUE(WaitFor([&]() { return shown() == "sourceB"; }));
	// Seeing sourceB is not enough to go on: the second press waits until the transition's time
	// reads exactly 0.
	ASSERT_TRUE(WaitFor([&]() { return zoz_transition_get_time(dialog->DemoTransition()) == 0.0f; }));
	play->click();
	EXPECT_TRUE(WaitFor([&]() { return shown() == "sourceA"; }));
	dialog->close();
	Settle();
}
