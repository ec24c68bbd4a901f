/* The face-mask panel: its form, binding to the top-most face-mask item, the camera and size combos, the settings it
 * writes, stickers, clear buttons and unbinding when the source goes. */

#include "vede-fixture.hpp"

#include "tavix/vede/VedeWidget.hpp"
#include "ui_VedeWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>

#include <memory>
#include <vector>

namespace {

using vedetest::RecordOf;

// The key completes three object names of the form (horizontalSlider_ plus key, label_ plus key,
// and that label name with _pos) and is also the settings name the slider's value is stored under,
// so one table serves the form test and the settings tests.
struct Row {
	const char *key;
	int minimum;
	int maximum;
	int initial;
};

/* Every slider row of the form, shape tab then beauty tab, in the form's order. */
const Row formRows[] = {
	{"cheek_thinning_mode2", 0, 100, 0},
	{"intensity_eye_circle", 0, 100, 0},
	{"eye_enlarging_mode3", 0, 100, 40},
	{"intensity_chin", -50, 50, -20},
	{"intensity_forehead_mode2", -50, 50, -20},
	{"intensity_nose_mode2", 0, 100, 50},
	{"intensity_mouth_mode3", -50, 50, -10},
	{"cheek_v", 0, 100, 50},
	{"cheek_narrow_mode2", 0, 100, 0},
	{"cheek_short", 0, 100, 0},
	{"cheek_small_mode2", 0, 100, 0},
	{"intensity_cheekbones", 0, 100, 0},
	{"intensity_lower_jaw", 0, 100, 0},
	{"intensity_canthus", 0, 100, 0},
	{"intensity_eye_space", -50, 50, 0},
	{"intensity_eye_rotate", -50, 50, 0},
	{"intensity_long_nose", -50, 50, 0},
	{"intensity_philtrum", -50, 50, 0},
	{"intensity_smile", 0, 100, 0},
	{"intensity_brow_height", -50, 50, 0},
	{"intensity_brow_space", -50, 50, 0},
	{"blur_level", 1, 100, 70},
	{"red_level", 0, 100, 30},
	{"color_level_mode2", 0, 100, 30},
	{"remove_pouch_strength_mode2", 0, 100, 0},
	{"sharpen", 0, 100, 20},
	{"eye_bright", 0, 100, 0},
	{"tooth_whiten", 0, 100, 0},
	{"remove_nasolabial_folds_strength_mode2", 0, 100, 0},
};

// Compares the bare form with the panel built on it: what setupUi leaves on a plain widget, then
// what the panel's constructor has changed. No scene or source is bound, so the test needs neither
// the fixture nor the stub types.
TEST(VedeForm, RowsTabsAndSwitchesAsTheFormLeavesThem)
{
	QWidget named;
	// setupUi names the widget only when it has no name yet; a name given beforehand must survive.
	named.setObjectName(QStringLiteral("kept"));
	Ui_VedeWidgetClass form;
	VedeWidget panel;
	form.setupUi(&named);
	EXPECT_EQ(named.objectName(), QStringLiteral("kept"));
	QWidget unnamed;
	Ui_VedeWidgetClass().setupUi(&unnamed);
	EXPECT_EQ(unnamed.objectName(), QStringLiteral("VedeWidgetClass"));

	for (const Row &row : formRows) {
		SCOPED_TRACE(row.key);
		const QString key = QString::fromLatin1(row.key);
		auto *slider = named.findChild<QSlider *>(QStringLiteral("horizontalSlider_") + key);
		auto *value = named.findChild<QLabel *>(QStringLiteral("label_%1_pos").arg(key));
		auto *icon = named.findChild<QLabel *>(QStringLiteral("label_") + key);
		// Fatal, because the three pointers are dereferenced right below; a misspelt key would
		// otherwise crash the run.
		ASSERT_TRUE(slider && value && icon);
		EXPECT_EQ(slider->minimum(), row.minimum);
		EXPECT_EQ(slider->maximum(), row.maximum);
		EXPECT_EQ(slider->value(), row.initial);
		EXPECT_EQ(value->text(), QString::number(row.initial));
		EXPECT_TRUE(value->font().bold());
		EXPECT_EQ(value->maximumWidth(), 20);
		EXPECT_EQ(icon->minimumSize(), QSize(36, 36));
		EXPECT_EQ(icon->maximumSize(), QSize(36, 36));
		EXPECT_FALSE(icon->pixmap().isNull()) << "the row's picture is among the resources";
	}

	/* The form leaves six tabs (two with empty titles) on the shape tab; the panel removes the last two from view.
	 */
	ASSERT_EQ(form.tabWidget->count(), 6);
	// Tab 1 and stack page 1 are what the form itself selects. The panel has to switch the stack
	// to page 0 on its own while nothing is bound, which is checked further down.
	EXPECT_EQ(form.tabWidget->currentIndex(), 1);
	EXPECT_EQ(form.stackedWidget->currentIndex(), 1);
	const QStringList titles{"장치", "모양", "뷰티", "스티커", "", ""};
	for (int i = 0; i < titles.size(); i++)
		EXPECT_EQ(form.tabWidget->tabText(i), titles[i]) << i;
	for (QPushButton *button : {form.btnFacesize, form.btnSkin}) {
		EXPECT_TRUE(button->isCheckable());
		EXPECT_TRUE(button->isChecked());
		EXPECT_EQ(button->iconSize(), QSize(24, 24));
		EXPECT_FALSE(button->icon().isNull());
		EXPECT_EQ(button->property("role").toString(), QStringLiteral("switch"));
	}
	EXPECT_EQ(form.spinBox_partitioncol->maximum(), 5);
	EXPECT_EQ(form.spinBox_partitionrow->maximum(), 2);

	// From here on the checks read the panel's own form, after its constructor ran, and not the
	// bare form above.
	Ui_VedeWidgetClass *own = panel.Form();
	EXPECT_EQ(own->tabWidget->count(), 4);
	EXPECT_EQ(own->stackedWidget->currentIndex(), 0) << "an unbound panel shows its nothing page";
	// Taking a tab out of a QTabWidget does not delete its page, so both pages must still be found
	// among the panel's children although only four tabs are counted.
	EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("tabWidgetPage5")), nullptr);
	EXPECT_NE(panel.findChild<QWidget *>(QStringLiteral("tabWidgetPage6")), nullptr);
	// The panel is never shown here, so isVisible() would be false for every child. isHidden() is
	// true only for a child that was hidden explicitly, which is what is meant.
	EXPECT_TRUE(own->checkBox_skinsharpen->isHidden());
	EXPECT_TRUE(own->comboBox_device->isHidden());

	/* 41 stickers, three to a row, in the list's order. */
	const std::vector<QString> &names = VedeWidget::StickerNames();
	ASSERT_EQ(names.size(), 41u);
	for (size_t i = 0; i < names.size(); i++) {
		auto *button = panel.findChild<QPushButton *>(QStringLiteral("pushButton_") + names[i]);
		ASSERT_NE(button, nullptr) << names[i].toStdString();
		// The grid gives a position only by item index, so the button is looked up first. The last
		// sticker, i = 40, belongs in row 13, column 1.
		int index = own->gridLayout_6->indexOf(button);
		int row, column, rowSpan, columnSpan;
		own->gridLayout_6->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
		EXPECT_EQ(row, int(i / 3));
		EXPECT_EQ(column, int(i % 3));
		EXPECT_TRUE(button->isCheckable());
		EXPECT_FALSE(button->icon().isNull());
	}
}

// The two raw strings join into one JSON text. Cam A offers two sizes and Cam B a single one that
// Cam A lacks, so the size list shows which camera it was filled for.
const char *const twoCameras =
	R"({"video_device_ids":[{"no":0,"name":"Cam A","caps":[{"cx":640,"cy":480},{"cx":1280,"cy":720}]},)"
	R"({"no":1,"name":"Cam B","caps":[{"cx":640,"cy":360}]}]})";

// Holds a panel of its own next to the fixture's main window. Tests put items into a scene, bind
// the panel with setScene and then compare three things: the widgets, the source's settings and
// the number of updates the stub recorded.
class VedePanel : public vedetest::StubTest {
protected:
	void SetUp() override
	{
		vedetest::StubTest::SetUp();
		// Must follow the base SetUp, which empties the camera list.
		vedetest::cameraList = twoCameras;
		/* A resource folder holding two of the stickers. */
		const QString stickers = resources.path() + QStringLiteral("/assets/items/ItemSticker");
		QDir().mkpath(stickers);
		for (const char *name : {"fox.bundle", "pig.bundle"})
			WriteTextFile(stickers + "/" + name, "sticker");
		panel = std::make_unique<VedeWidget>();
	}

	void TearDown() override
	{
		// The panel goes before the base takes the engine and the scene down, so it never outlives
		// the source it is bound to.
		panel.reset();
		vedetest::StubTest::TearDown();
	}

	/* Adds on top of the fixture's scene a face-mask source named `name` with a resource folder and a listed camera
	 * and size, the JSON `extra` applied over them, and binds the panel to the scene; returns the source
	 * (borrowed). */
	zoz_source_t *AddAndBind(const char *name, const char *extra = "{}")
	{
		// These base settings are already valid for twoCameras, so binding has nothing to correct
		// and the update count stays 0 unless `extra` or another camera list changes that.
		ZOZData settings = ZOZData::Adopt(
			zoz_data_create_from_json(R"({"video_device_id":"Cam A","resolution":"1280*720"})"));
		zoz_data_set_string(settings, "resource_path", resources.path().toUtf8().constData());
		ZOZData over = ZOZData::Adopt(zoz_data_create_from_json(extra));
		// Applied last, so `extra` wins: a "resource_path" in it replaces the temporary folder.
		// AddItem then zeroes the update count, and what RecordOf reports afterwards comes from
		// binding and later actions.
		zoz_data_apply(settings, over);
		zoz_sceneitem_t *item = AddItem("qlor_vede_source", name, zoz_data_get_json(settings));
		panel->setScene(scene);
		return zoz_sceneitem_get_source(item);
	}

	// This is the source's live data and not a snapshot: tests keep one handle and read later
	// writes through it. The returned holder owns the reference and releases it.
	ZOZData Settings(zoz_source_t *source) { return ZOZData::Adopt(zoz_source_get_settings(source)); }

	QSlider *Slider(const char *key)
	{
		return panel->findChild<QSlider *>(QStringLiteral("horizontalSlider_") + QString::fromLatin1(key));
	}
	QLabel *ValueLabel(const char *key)
	{
		return panel->findChild<QLabel *>(QStringLiteral("label_%1_pos").arg(QString::fromLatin1(key)));
	}

	// Lists the entries from top to bottom; a null combo gives an empty list. For the size combo
	// entry 0 is the default size, which callers drop with mid(1).
	QStringList Entries(QComboBox *combo)
	{
		QStringList entries;
		for (int i = 0; combo && i < combo->count(); i++)
			entries << combo->itemText(i);
		return entries;
	}

	QTemporaryDir resources;
	std::unique_ptr<VedeWidget> panel;
};

TEST_F(VedePanel, EveryValueLabelHoldsTheLongestValueOfItsRangeInTheThemesFont)
{
	/* The theme's font comes after the form is built; the labels follow it. */
	for (const char *sheet : {"", "QLabel { font-size: 22px; font-weight: 700; }"}) {
		// The sheet changes the font after the panel was built. Polishing the panel and then each
		// label applies it at once, since the widgets are never shown and would otherwise not be
		// polished yet.
		panel->setStyleSheet(QString::fromLatin1(sheet));
		panel->ensurePolished();
		for (const Row &row : formRows) {
			QLabel *label = ValueLabel(row.key);
			ASSERT_NE(label, nullptr) << row.key;
			label->ensurePolished();
			const QFontMetrics metrics(label->font());
			// Both ends are measured because the longest text may be at either: "-50" is wider
			// than "50", while for 0 to 100 it is "100". The width is in pixels of the label's
			// current font.
			for (int value : {row.minimum, row.maximum})
				EXPECT_GE(label->minimumWidth(), metrics.horizontalAdvance(QString::number(value)))
					<< row.key << " cuts " << value << " with sheet '" << sheet << "'";
		}
	}
}

TEST_F(VedePanel, BindsTheTopMostFaceMaskItemSeenThroughExpandedGroups)
{
	// `build` fills the fixture's current `scene`, which the loop replaces with an empty one
	// before each call, so cases don't see each other's items.
	struct Case {
		const char *name;
		std::function<void()> build;
		const char *bound; /* null: nothing bound */
	};
	const Case cases[] = {
		{"no face-mask item", [this] { AddItem("color_source", "Colour"); }, nullptr},
		{"one item", [this] { AddItem("qlor_vede_source", "Only"); }, "Only"},
		{"two items: the upper one",
		 [this] {
			 // Items are added bottom to top, so Upper lies over Lower. The colour source on top
			 // of both is not a face-mask source and must be passed over.
			 AddItem("qlor_vede_source", "Lower");
			 AddItem("qlor_vede_source", "Upper");
			 AddItem("color_source", "Colour");
		 },
		 "Upper"},
		{"only inside a collapsed group",
		 [this] {
			 // The collapsed state is kept in the group item's private settings. With it set, the
			 // item inside does not count, and as it is the scene's only face-mask item nothing
			 // gets bound.
			 zoz_sceneitem_t *inner = AddItem("qlor_vede_source", "Hidden");
			 zoz_sceneitem_t *group = zoz_scene_insert_group(scene, "Group", &inner, 1);
			 ZOZData priv = ZOZData::Adopt(zoz_sceneitem_get_private_settings(group));
			 zoz_data_set_bool(priv, "collapsed", true);
		 },
		 nullptr},
		{"an expanded group above a top-level item",
		 [this] {
			 // The group is inserted above Below, so its inner item comes first from the top. The
			 // next case swaps the order and expects the top-level item instead.
			 AddItem("qlor_vede_source", "Below");
			 zoz_sceneitem_t *inner = AddItem("qlor_vede_source", "Grouped");
			 zoz_scene_insert_group(scene, "Group", &inner, 1);
		 },
		 "Grouped"},
		{"an expanded group below a top-level item",
		 [this] {
			 zoz_sceneitem_t *inner = AddItem("qlor_vede_source", "Grouped");
			 zoz_scene_insert_group(scene, "Group", &inner, 1);
			 AddItem("qlor_vede_source", "Above");
		 },
		 "Above"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		scene = ZOZScene::Adopt(zoz_scene_create_private(c.name));
		c.build();
		panel->setScene(scene);
		ZOZSource bound = panel->BoundSource();
		// The collapsed-group case comes after cases that did bind, so it also proves that a bound
		// panel returns to page 0 when the new scene offers nothing.
		if (!c.bound) {
			EXPECT_FALSE(bound);
			EXPECT_EQ(panel->Form()->stackedWidget->currentIndex(), 0);
			continue;
		}
		ASSERT_TRUE(bound);
		EXPECT_STREQ(zoz_source_get_name(bound), c.bound);
		EXPECT_EQ(panel->Form()->stackedWidget->currentIndex(), 1);
	}
}

TEST_F(VedePanel, ChoosesTheStoredCameraOrWritesTheFirstOne)
{
	vedetest::cameraList = twoCameras;
	// `stored` is the camera name in the settings before binding, `selected` the one chosen and
	// stored afterwards, `updates` the updates binding may cause. Cam B is listed and stays as it
	// is; Cam C is not, so Cam A is written with one update; "cam b" shows that names are compared
	// case-sensitively.
	struct Case {
		const char *stored;
		const char *selected;
		int updates;
	};
	const Case cases[] = {
		{"Cam B", "Cam B", 0},
		{"Cam C", "Cam A", 1},
		{"cam b", "Cam A", 1},
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stored);
		const std::string name = "Mask " + std::to_string(n++);
		// The size is set to "0*0", which is valid for any camera, so a counted update can only
		// come from the camera choice.
		const std::string settings =
			std::string(R"({"resolution":"0*0","video_device_id":")") + c.stored + "\"}";
		zoz_source_t *source = AddAndBind(name.c_str(), settings.c_str());
		ASSERT_NE(panel->DeviceCombo(), nullptr);
		EXPECT_EQ(Entries(panel->DeviceCombo()), (QStringList{"Cam A", "Cam B"}));
		EXPECT_EQ(panel->DeviceCombo()->currentText(), QString::fromUtf8(c.selected));
		EXPECT_STREQ(zoz_data_get_string(Settings(source), "video_device_id"), c.selected);
		EXPECT_EQ(RecordOf(source).updates, c.updates);
	}

	/* Choosing the other camera offers its sizes and writes it. */
	zoz_source_t *source = panel->BoundSource();
	// The last case left the panel on Cam A, index 0, so choosing index 1 is a real change that
	// emits the combo's signal. Camera and size together may cost one update.
	const int before = RecordOf(source).updates;
	panel->DeviceCombo()->setCurrentIndex(1);
	EXPECT_STREQ(zoz_data_get_string(Settings(source), "video_device_id"), "Cam B");
	EXPECT_EQ(Entries(panel->ResolutionCombo()).mid(1), QStringList{"640*360"});
	EXPECT_STREQ(zoz_data_get_string(Settings(source), "resolution"), "0*0");
	EXPECT_EQ(RecordOf(source).updates, before + 1);
}

TEST_F(VedePanel, AMissingOrBrokenCameraListLeavesOnlyTheDefaultSizeAndSaysNoCameraWasFound)
{
	const QString noCamera = TranslateQStr("VedeWidgetNoCamera");
	// No text at all, text that is not JSON, and valid JSON with an empty list must all end the
	// same way.
	for (const char *list : {"", "not json", R"({"video_device_ids":[]})"}) {
		SCOPED_TRACE(list);
		vedetest::cameraList = list;
		zoz_source_t *source = AddAndBind(list[0] ? list : "empty");
		EXPECT_EQ(panel->DeviceCombo()->count(), 0);
		EXPECT_EQ(panel->DeviceCombo()->currentText(), QString());
		EXPECT_EQ(panel->DeviceCombo()->placeholderText(), noCamera);
		EXPECT_FALSE(panel->DeviceCombo()->isEnabled());
		EXPECT_EQ(panel->ResolutionCombo()->count(), 1);
		// AddAndBind stored Cam A and 1280*720. Neither can be offered now, so both are
		// overwritten, with a single update for the pair.
		EXPECT_STREQ(zoz_data_get_string(Settings(source), "video_device_id"), "");
		EXPECT_STREQ(zoz_data_get_string(Settings(source), "resolution"), "0*0");
		EXPECT_EQ(RecordOf(source).updates, 1);
	}

	/* Listed cameras can be chosen. */
	vedetest::cameraList = twoCameras;
	AddAndBind("listed");
	EXPECT_TRUE(panel->DeviceCombo()->isEnabled());

	/* The panel's new texts are in both locale files. */
	for (const char *locale : {"en-US", "ko-KR"}) {
		QFile file(QStringLiteral(SUITE_SOURCE_DIR "/../../frontend/data/locale/%1.ini").arg(locale));
		ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << locale;
		const QByteArray text = file.readAll();
		// The newline in front ties the key to the start of a line, so a longer key that merely
		// ends in the same letters does not match.
		for (const char *key : {"VedeWidgetNoCamera=", "VedeWidgetStickerMissing="})
			EXPECT_TRUE(text.contains(QByteArray("\n") + key)) << locale << " " << key;
	}
}

TEST_F(VedePanel, WhyTheFaceEffectsAreOffShowsAndTheirControlsAreDisabled)
{
	const QString reason =
		QStringLiteral("Face effects are off: the face engine resource folder /x was not found.");
	// The stub puts the reason into its properties when they are requested, so it has to be set
	// before the source is bound. Clearing it later is followed by a new binding for the same
	// reason.
	vedetest::effectsOffReason = reason.toStdString();
	AddAndBind("Off");
	Ui_VedeWidgetClass *form = panel->Form();
	EXPECT_FALSE(panel->EffectsOffLabel()->isHidden());
	EXPECT_EQ(panel->EffectsOffLabel()->text(), reason);
	for (QWidget *page : {form->tabWidgetPage2, form->tabWidgetPage3, form->tabWidgetPage4}) {
		EXPECT_FALSE(page->isEnabled()) << page->objectName().toStdString();
		EXPECT_EQ(page->toolTip(), reason);
	}
	EXPECT_TRUE(form->tabWidgetPage1->isEnabled()) << "the camera still goes out and can be chosen";

	vedetest::effectsOffReason.clear();
	AddAndBind("On");
	EXPECT_TRUE(panel->EffectsOffLabel()->isHidden());
	for (QWidget *page : {form->tabWidgetPage2, form->tabWidgetPage3, form->tabWidgetPage4})
		EXPECT_TRUE(page->isEnabled()) << page->objectName().toStdString();
}

TEST_F(VedePanel, StickersTheResourceFolderDoesNotHoldAreDisabledWithTheReason)
{
	AddAndBind("Mask");
	// Counts the enabled buttons, so the test also fails if the sticker list no longer holds fox
	// and pig.
	int installed = 0;
	for (const QString &name : VedeWidget::StickerNames()) {
		SCOPED_TRACE(name.toStdString());
		auto *button = panel->findChild<QPushButton *>(QStringLiteral("pushButton_") + name);
		ASSERT_NE(button, nullptr);
		const bool held = name == QLatin1String("fox") || name == QLatin1String("pig");
		// isEnabled() is also false when a parent is disabled. The fixture's SetUp cleared the
		// effects-off reason, so the sticker page itself is enabled and the result depends on the
		// button alone.
		EXPECT_EQ(button->isEnabled(), held);
		EXPECT_EQ(button->toolTip(), held ? QString() : TranslateQStr("VedeWidgetStickerMissing"));
		installed += button->isEnabled();
	}
	EXPECT_EQ(installed, 2);
}

TEST_F(VedePanel, SizesAreDistinctLargestFirstAndFallBackTo720pOrTheDefault)
{
	// `caps` is the camera's size list as JSON, `stored` the size before binding and `written` the
	// size in the settings after it. With 1920*1080 stored, a camera offering 1280*720 gets that
	// size; one offering only 640*480 falls back to the default entry, written as "0*0".
	struct Case {
		const char *name;
		const char *caps;
		const char *stored;
		QStringList entries;  /* after the default entry */
		const char *selected; /* "" for the default entry */
		const char *written;
	};
	const Case cases[] = {
		{"duplicates dropped",
		 R"([{"cx":640,"cy":480},{"cx":1280,"cy":720},{"cx":640,"cy":360},{"cx":1280,"cy":720},{"cx":640,"cy":480}])",
		 "640*480",
		 {"1280*720", "640*480", "640*360"},
		 "640*480",
		 "640*480"},
		{"equal widths by height",
		 R"([{"cx":640,"cy":360},{"cx":640,"cy":480},{"cx":640,"cy":240}])",
		 "640*240",
		 {"640*480", "640*360", "640*240"},
		 "640*240",
		 "640*240"},
		{"unoffered size with 720p",
		 R"([{"cx":1280,"cy":720},{"cx":640,"cy":480}])",
		 "1920*1080",
		 {"1280*720", "640*480"},
		 "1280*720",
		 "1280*720"},
		{"unoffered size without 720p", R"([{"cx":640,"cy":480}])", "1920*1080", {"640*480"}, "", "0*0"},
		{"the camera's own size stays chosen", R"([{"cx":1280,"cy":720}])", "0*0", {"1280*720"}, "", "0*0"},
	};
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		vedetest::cameraList =
			std::string(R"({"video_device_ids":[{"no":0,"name":"Cam","caps":)") + c.caps + "}]}";
		const std::string settings =
			std::string(R"({"video_device_id":"Cam","resolution":")") + c.stored + "\"}";
		zoz_source_t *source = AddAndBind(("Mask " + std::to_string(n++)).c_str(), settings.c_str());
		QStringList entries = Entries(panel->ResolutionCombo());
		ASSERT_FALSE(entries.isEmpty());
		EXPECT_EQ(entries.mid(1), c.entries);
		const int selected = panel->ResolutionCombo()->currentIndex();
		// The default entry's own text is not compared; index 0 is mapped to an empty string to
		// match the table.
		EXPECT_EQ(selected == 0 ? QString() : entries[selected], QString::fromUtf8(c.selected));
		EXPECT_STREQ(zoz_data_get_string(Settings(source), "resolution"), c.written);
		// This holds even where the stored size was replaced: the new value is put into the
		// settings without an update being sent.
		EXPECT_EQ(RecordOf(source).updates, 0) << "the size choice alone does not update the source";
	}

	/* Choosing an entry writes it; the default entry writes "0*0". */
	zoz_source_t *source = panel->BoundSource();
	// The last case left the default entry selected, so index 1 and then index 0 are both real
	// changes. Unlike the choice made while binding, each one sends an update, which gives the 2
	// below.
	panel->ResolutionCombo()->setCurrentIndex(1);
	EXPECT_STREQ(zoz_data_get_string(Settings(source), "resolution"), "1280*720");
	panel->ResolutionCombo()->setCurrentIndex(0);
	EXPECT_STREQ(zoz_data_get_string(Settings(source), "resolution"), "0*0");
	EXPECT_EQ(RecordOf(source).updates, 2);
}

TEST_F(VedePanel, AnEmptyResourceFolderIsFilledWithAnAbsolutePath)
{
	// AddItem is used directly because AddAndBind would fill in the folder. Cam A is listed, so
	// the camera needs no correction and the single update stems from the other settings.
	zoz_sceneitem_t *item = AddItem("qlor_vede_source", "Empty", R"({"video_device_id":"Cam A"})");
	panel->setScene(scene);
	zoz_source_t *empty = zoz_sceneitem_get_source(item);
	const QString path = QString::fromUtf8(zoz_data_get_string(Settings(empty), "resource_path"));
	EXPECT_TRUE(QDir::isAbsolutePath(path)) << path.toStdString();
	EXPECT_TRUE(path.endsWith(QStringLiteral("/tavixlive/faceunity"))) << path.toStdString();
	EXPECT_EQ(RecordOf(empty).updates, 1);

	// A folder that is already set is left alone, even one the test never created.
	zoz_source_t *set = AddAndBind("Set", R"({"resource_path":"/opt/faces"})");
	EXPECT_STREQ(zoz_data_get_string(Settings(set), "resource_path"), "/opt/faces");
}

TEST_F(VedePanel, LoadingTruncatesAndClampsAndTheNextWriteStoresTheSliders)
{
	// Values are cut toward zero: 12.7 becomes 12 and -3.9 becomes -3, where rounding down would
	// give -4. The slider then clamps to its range, so 80 shows as 50 and -3 as 0, while the label
	// keeps the unclamped number.
	zoz_source_t *source =
		AddAndBind("Mask", R"({"cheek_v":12.7,"intensity_chin":80,"isfacesize":false,"red_level":-3.9})");
	EXPECT_EQ(Slider("cheek_v")->value(), 12);
	EXPECT_EQ(ValueLabel("cheek_v")->text(), QStringLiteral("12"));
	EXPECT_EQ(Slider("intensity_chin")->value(), 50);
	EXPECT_EQ(ValueLabel("intensity_chin")->text(), QStringLiteral("80")) << "the label shows the stored value";
	EXPECT_EQ(Slider("red_level")->value(), 0);
	EXPECT_EQ(ValueLabel("red_level")->text(), QStringLiteral("-3"));
	EXPECT_EQ(RecordOf(source).updates, 0) << "loading writes nothing";

	/* A switch that is off leaves its sliders disabled after loading, as a click would. */
	EXPECT_FALSE(panel->Form()->btnFacesize->isChecked());
	// The switch acts on its own group only; the sliders of the other one, which is on by default,
	// stay enabled.
	EXPECT_FALSE(panel->Form()->scrollArea_2->isEnabled());
	EXPECT_TRUE(panel->Form()->scrollAreaWidgetContents_3->isEnabled());

	// Moving one slider writes the whole panel, so the untouched rows are stored as their sliders
	// stand: cheek_v goes from 12.7 to 12 and intensity_chin from 80 to 50. All of it is one
	// update.
	Slider("sharpen")->setValue(33);
	EXPECT_EQ(ValueLabel("sharpen")->text(), QStringLiteral("33"));
	ZOZData settings = Settings(source);
	EXPECT_EQ(zoz_data_get_double(settings, "cheek_v"), 12.0);
	EXPECT_EQ(zoz_data_get_double(settings, "intensity_chin"), 50.0);
	EXPECT_EQ(zoz_data_get_double(settings, "sharpen"), 33.0);
	EXPECT_FALSE(zoz_data_get_bool(settings, "isfacesize"));
	EXPECT_EQ(zoz_data_get_int(settings, "bundleDocn"), 0);
	EXPECT_EQ(RecordOf(source).updates, 1);

	panel->Form()->btnFacesize->click();
	EXPECT_TRUE(panel->Form()->scrollArea_2->isEnabled());
	EXPECT_TRUE(zoz_data_get_bool(settings, "isfacesize"));
	EXPECT_EQ(RecordOf(source).updates, 2);
}

TEST_F(VedePanel, AStickerTogglesAloneAndSurvivesRebinding)
{
	zoz_source_t *source = AddAndBind("Mask");
	auto *fox = panel->findChild<QPushButton *>(QStringLiteral("pushButton_fox"));
	auto *pig = panel->findChild<QPushButton *>(QStringLiteral("pushButton_pig"));
	ASSERT_TRUE(fox && pig);
	ZOZData settings = Settings(source);

	// Two clicks in a row show that the stickers exclude each other: fox must uncheck pig, and the
	// settings must name the later one.
	pig->click();
	fox->click();
	EXPECT_TRUE(fox->isChecked());
	EXPECT_FALSE(pig->isChecked());
	EXPECT_TRUE(zoz_data_get_bool(settings, "isbundlecorrection"));
	EXPECT_EQ(zoz_data_get_int(settings, "bundleCategory"), 2);
	EXPECT_STREQ(zoz_data_get_string(settings, "bundleName"), "fox.bundle");

	/* After a rebind and a slider move the sticker is still on. */
	panel->on_clear();
	panel->setScene(scene);
	EXPECT_TRUE(fox->isChecked());
	// A slider move writes the sticker settings too. Had rebinding not read the sticker back into
	// the panel, this write would switch it off.
	Slider("cheek_v")->setValue(10);
	EXPECT_TRUE(zoz_data_get_bool(settings, "isbundlecorrection"));
	EXPECT_EQ(zoz_data_get_int(settings, "bundleCategory"), 2);
	EXPECT_STREQ(zoz_data_get_string(settings, "bundleName"), "fox.bundle");

	// Switching the sticker off clears only the flag; category and name stay stored, so the flag
	// alone tells whether a sticker is on.
	fox->click();
	EXPECT_FALSE(fox->isChecked());
	EXPECT_FALSE(zoz_data_get_bool(settings, "isbundlecorrection"));
	EXPECT_EQ(zoz_data_get_int(settings, "bundleCategory"), 2);
	EXPECT_STREQ(zoz_data_get_string(settings, "bundleName"), "fox.bundle");

	/* A source without a sticker shows none checked. */
	AddAndBind("Other");
	EXPECT_FALSE(fox->isChecked());
}

TEST_F(VedePanel, ClearButtonsResetTheirGroupWithOneWrite)
{
	zoz_source_t *source = AddAndBind("Mask", R"({"cheek_v":5,"blur_level":3,"sharpen":9})");
	panel->Form()->pushButton_fasesize_clear->click();
	// Paired by index with faceKeys below, 21 entries each. The order differs from formRows:
	// eye_enlarging_mode3 with 40 comes second here. A key added to one array needs its value at
	// the same place in the other.
	const int faceResets[] = {0, 40, 0, -20, -20, 50, -10, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	const char *faceKeys[] = {
		"cheek_thinning_mode2",     "eye_enlarging_mode3",  "intensity_eye_circle",  "intensity_chin",
		"intensity_forehead_mode2", "intensity_nose_mode2", "intensity_mouth_mode3", "cheek_v",
		"cheek_narrow_mode2",       "cheek_short",          "cheek_small_mode2",     "intensity_cheekbones",
		"intensity_lower_jaw",      "intensity_canthus",    "intensity_eye_space",   "intensity_eye_rotate",
		"intensity_long_nose",      "intensity_philtrum",   "intensity_smile",       "intensity_brow_height",
		"intensity_brow_space"};
	for (size_t i = 0; i < std::size(faceKeys); i++) {
		EXPECT_EQ(Slider(faceKeys[i])->value(), faceResets[i]) << faceKeys[i];
		EXPECT_EQ(zoz_data_get_double(Settings(source), faceKeys[i]), faceResets[i]) << faceKeys[i];
	}
	EXPECT_EQ(Slider("blur_level")->value(), 3) << "the other group keeps its values";
	EXPECT_EQ(RecordOf(source).updates, 1);

	panel->Form()->pushButton_faceskin_clear->click();
	// Both blur_level (3 to 70) and sharpen (9 to 20) move here, yet the count rises only from 1
	// to 2: the sliders' own change signals must not each cause a write during a reset.
	EXPECT_EQ(Slider("blur_level")->value(), 70);
	EXPECT_EQ(Slider("sharpen")->value(), 20);
	EXPECT_EQ(ValueLabel("sharpen")->text(), QStringLiteral("20"));
	EXPECT_EQ(RecordOf(source).updates, 2);

	/* The partition counts write only when they change. */
	panel->Form()->spinBox_partitionrow->setValue(1);
	// The row count is already 1 by default, and a spin box emits no change signal when it is set
	// to the value it has.
	EXPECT_EQ(RecordOf(source).updates, 2);
	panel->Form()->spinBox_partitionrow->setValue(2);
	EXPECT_EQ(zoz_data_get_int(Settings(source), "row"), 2);
	EXPECT_EQ(RecordOf(source).updates, 3);
}

TEST_F(VedePanel, ADeletedSourceUnbindsThePanelWithoutCallsOnIt)
{
	zoz_sceneitem_t *item = AddItem("qlor_vede_source", "Mask", R"({"resource_path":"/res"})");
	panel->setScene(scene);
	ASSERT_EQ(panel->Form()->stackedWidget->currentIndex(), 1);

	zoz_source_t *source = zoz_sceneitem_get_source(item);
	// Removal is announced through a signal, and Settle lets the pending work run before the panel
	// is checked. The raw pointer must not be used after this, as the source may be gone.
	zoz_source_remove(source);
	dockstest::Settle();
	EXPECT_EQ(panel->Form()->stackedWidget->currentIndex(), 0);
	EXPECT_FALSE(panel->BoundSource());

	/* Controls still move, but nothing reaches a source. */
	Slider("cheek_v")->setValue(77);
	panel->Form()->btnSkin->click();
	dockstest::Settle();
}

TEST_F(VedePanel, AnEarlierSourceLetGoNoLongerUnbindsThePanel)
{
	zoz_sceneitem_t *first = AddItem("qlor_vede_source", "First", R"({"resource_path":"/res"})");
	panel->setScene(scene);
	// Binding the same source twice must not leave a second listener on it. One left over after
	// the switch to the other scene would unbind the panel when First is removed below.
	panel->setScene(scene); /* the same source again */

	ZOZScene other = ZOZScene::Adopt(zoz_scene_create_private("Other"));
	AddItem("qlor_vede_source", "Second", R"({"resource_path":"/res"})", other);
	panel->setScene(other);
	ASSERT_STREQ(zoz_source_get_name(panel->BoundSource()), "Second");

	zoz_source_remove(zoz_sceneitem_get_source(first));
	dockstest::Settle();
	EXPECT_EQ(panel->Form()->stackedWidget->currentIndex(), 1);
	EXPECT_STREQ(zoz_source_get_name(panel->BoundSource()), "Second");

	/* A panel gone before its source leaves nothing behind for the source's destruction. */
	panel.reset();
	// Dropping the scene releases Second while the panel that listened to it is already gone; a
	// listener still connected would be called on freed memory when Settle lets the destruction
	// run.
	other.reset();
	dockstest::Settle();
}

} // namespace
