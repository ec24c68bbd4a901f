/* The properties view: one row per visible property, values written at once, every edit reported at once and each
 * row's burst of edits once, rebuilds asked for by modified callbacks and buttons. */

#include "properties-fixture.hpp"

#include "components/DoubleSlider.hpp"
#include "components/SpinBoxIgnoreScroll.hpp"
#include "components/ZOZPlainTextEdit.hpp"
#include "properties/ZOZFrameRatePropertyWidget.hpp"
#include "app/ZOZApp.hpp"
#include "app/ZOZTranslator.hpp"
#include "theme/ThemeManager.hpp"
#include "util/message-boxes.hpp"

#include <util/config-file.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>

using namespace propstest;

namespace {

/* Receives the addresses the desktop services would open. */
class UrlCatcher : public QObject {
	Q_OBJECT

public:
	UrlCatcher()
	{
		// The desktop services find the handler by its name at run time, so Open has to stay a
		// slot that takes a QUrl. Renaming it without changing both strings would still compile.
		QDesktopServices::setUrlHandler("http", this, "Open");
		QDesktopServices::setUrlHandler("https", this, "Open");
	}
	~UrlCatcher() override
	{
		// The registrations refer to this object, so they end with it; otherwise a later web
		// address would be sent to a destroyed receiver.
		QDesktopServices::unsetUrlHandler("http");
		QDesktopServices::unsetUrlHandler("https");
	}
	QStringList opened;

public slots:
	void Open(const QUrl &url) { opened.append(url.toString()); }
};

// Compares the whole text, case included, and returns the first match below the container. Tests
// use the null result as proof that a row was not built.
QLabel *LabelFor(QWidget *container, const QString &text)
{
	for (QLabel *label : container->findChildren<QLabel *>())
		if (label->text() == text)
			return label;
	return nullptr;
}

} // namespace

TEST_F(PropertiesViewTest, BuildsOneRowPerVisiblePropertyKind)
{
	// The list has one property of each row kind, a group with its own list and one property made
	// invisible, so the counts below tell which kind lost or gained a widget.
	build = [](zoz_properties_t *props) {
		zoz_properties_add_bool(props, "flag", "Flag");
		zoz_properties_add_int(props, "count", "Count", 0, 100, 1);
		zoz_properties_add_float_slider(props, "level", "Level", 0.0, 1.0, 0.01);
		zoz_properties_add_text(props, "name", "Name", ZOZ_TEXT_DEFAULT);
		zoz_properties_add_text(props, "notes", "Notes", ZOZ_TEXT_MULTILINE);
		zoz_properties_add_text(props, "secret", "Secret", ZOZ_TEXT_PASSWORD);
		zoz_properties_add_path(props, "file", "File", ZOZ_PATH_FILE, "*.png", "/tmp");
		zoz_property_t *list =
			zoz_properties_add_list(props, "mode", "Mode", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
		zoz_property_list_add_string(list, "A", "a");
		zoz_properties_add_color(props, "color", "Color");
		zoz_properties_add_font(props, "font", "Font");
		zoz_properties_add_button(props, "press", "Press", nullptr);
		zoz_properties_add_editable_list(props, "files", "Files", ZOZ_EDITABLE_LIST_TYPE_STRINGS, nullptr,
						 nullptr);
		zoz_properties_add_frame_rate(props, "fps", "FPS");
		zoz_properties_t *inner = zoz_properties_create();
		zoz_properties_add_int(inner, "inner", "Inner", 0, 10, 1);
		zoz_properties_add_group(props, "grp", "Group", ZOZ_GROUP_CHECKABLE, inner);
		zoz_property_t *hidden = zoz_properties_add_text(props, "hidden", "Hidden", ZOZ_TEXT_DEFAULT);
		zoz_property_set_visible(hidden, false);
	};
	// Values are stored before the view is built, and "a" is the one item the list offers. A
	// stored value outside the list would be replaced and reported, which would break the zero
	// counts at the end.
	zoz_data_set_string(settings, "mode", "a");
	zoz_data_set_int(settings, "count", 7);
	zoz_data_set_bool(settings, "grp", true);
	MakeView();

	// The checkable group does not count here: its check mark belongs to a QGroupBox, which is
	// checked on its own further down.
	EXPECT_EQ(Rows<QCheckBox>().size(), 1);
	EXPECT_EQ(Row<QCheckBox>()->text(), "Flag");
	/* count, the group's inner row and the frame rate's fraction */
	EXPECT_EQ(Rows<SpinBoxIgnoreScroll>().size(), 4);
	EXPECT_EQ(Rows<DoubleSlider>().size(), 1);
	EXPECT_EQ(Rows<ZOZPlainTextEdit>().size(), 1);
	EXPECT_EQ(Rows<QComboBox>().size(), 1 + 3) << "the list, then the frame rate's mode, rates and ranges";
	EXPECT_EQ(Rows<QListWidget>().size(), 1);
	EXPECT_EQ(Rows<ZOZFrameRatePropertyWidget>().size(), 1);
	ASSERT_EQ(Rows<QGroupBox>().size(), 1);
	EXPECT_TRUE(Row<QGroupBox>()->isCheckable());
	EXPECT_TRUE(Row<QGroupBox>()->isChecked());
	// The invisible property must leave no label. The search for "Count" on the next line shows
	// that the lookup does find labels that exist, so the null here means something.
	EXPECT_EQ(LabelFor(view->widget(), "Hidden"), nullptr);
	EXPECT_NE(LabelFor(view->widget(), "Count"), nullptr);
	// Relies on row order: count is added before the frame rate and the group, so its spin box
	// comes first and shows the stored 7.
	EXPECT_EQ(Rows<SpinBoxIgnoreScroll>().first()->value(), 7);

	/* the password row shows its text only while its button is down */
	QLineEdit *secret = nullptr;
	// Several rows own a line edit, so the password row is picked by its echo mode rather than its
	// position. This has to happen before the click below, which changes that mode.
	for (QLineEdit *edit : Rows<QLineEdit>())
		if (edit->echoMode() == QLineEdit::Password)
			secret = edit;
	ASSERT_NE(secret, nullptr);
	QPushButton *show = nullptr;
	// The reveal button is recognised by being checkable. The last match wins, so a second
	// checkable button in a later row would take its place here.
	for (QPushButton *button : Rows<QPushButton>())
		if (button->isCheckable())
			show = button;
	ASSERT_NE(show, nullptr);
	show->click();
	EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
	EXPECT_EQ(show->text(), "Hide");
	show->click();
	EXPECT_EQ(secret->echoMode(), QLineEdit::Password);

	/* building reported nothing: every stored value matched */
	EXPECT_EQ(changed->count(), 0);
	EXPECT_EQ(visualUpdates, 0);
}

/* The text source's font and colour rows under the shipped theme, where every button's padding and minimum height
 * come from the style sheet: each button is as tall and wide as its text needs, in both languages. */
TEST_F(PropertiesViewTest, FontAndColourButtonsShowTheirWholeTexts)
{
	// The environment has to be set before InitTheme runs. Without a loaded theme the buttons
	// would be measured against other padding and heights than the style sheet gives.
	ThemeEnvironment env;
	env.userConfig = App()->GetUserConfig();
	App()->GetThemeManager()->SetEnvironment(env);
	ASSERT_TRUE(App()->GetThemeManager()->InitTheme());
	/* As in the studio, the view's texts come through the program's translator. */
	ZOZTranslator translator;
	// Installed before the first view is built, because the buttons are looked up below by their
	// translated texts.
	QCoreApplication::installTranslator(&translator);
	build = [](zoz_properties_t *props) {
		zoz_properties_add_font(props, "font", "Font");
		zoz_properties_add_text(props, "text", "Text", ZOZ_TEXT_MULTILINE);
		zoz_properties_add_color(props, "color", "Color");
		zoz_properties_add_int_slider(props, "opacity", "Opacity", 0, 100, 1);
	};
	for (const char *texts : {"en-US", "ko-KR"}) {
		SCOPED_TRACE(texts);
		// The language is written to the configuration first and the locale initialised
		// afterwards, then a new view is built, so each round measures texts of its own language.
		config_set_string(App()->GetUserConfig(), "General", "Language", texts);
		ASSERT_TRUE(App()->InitLocale());
		MakeView();
		view->resize(690, 300);
		view->show();
		// The sizes compared below are real only once the window is on screen and the layout has
		// settled; before that, height() and width() may still hold default geometry.
		ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
		dockstest::Settle();
		for (const char *key : {"Basic.PropertiesWindow.SelectFont", "Basic.PropertiesWindow.SelectColor"}) {
			QPushButton *button = nullptr;
			// QTStr looks up the same key in the current language, so this search works in both
			// rounds without a translated text written into the test.
			for (QPushButton *candidate : Rows<QPushButton>())
				if (candidate->text() == QTStr(key))
					button = candidate;
			ASSERT_NE(button, nullptr) << key;
			// The size hint is what the text and style ask for, while height() and width() are
			// what the layout granted. A larger button is fine, a smaller one would cut the text.
			const QSize needed = button->sizeHint();
			EXPECT_GE(button->height(), needed.height()) << key;
			EXPECT_GE(button->width(), needed.width()) << key;
		}
		view.reset();
	}
	// The translator, the language and the locale act on the whole program, so they are put back.
	// Other tests here compare labels with raw keys such as Basic.PropertiesWindow.NoProperties
	// and would fail with translations left on.
	QCoreApplication::removeTranslator(&translator);
	config_remove_value(App()->GetUserConfig(), "General", "Language");
	App()->InitLocale();
}

TEST_F(PropertiesViewTest, EmptyAndInvisibleLists)
{
	// No list filler is set yet, so the view gets no properties and shows its notice. The second
	// half has a property that is merely invisible, which must give neither the notice nor a
	// widget.
	MakeView();
	EXPECT_NE(LabelFor(view->widget(), "Basic.PropertiesWindow.NoProperties"), nullptr);

	build = [](zoz_properties_t *props) {
		zoz_property_set_visible(zoz_properties_add_bool(props, "a", "A"), false);
	};
	// Fetches the list again with the new filler in the same view, so this also covers the notice
	// being taken away.
	view->ReloadProperties();
	EXPECT_EQ(LabelFor(view->widget(), "Basic.PropertiesWindow.NoProperties"), nullptr);
	EXPECT_TRUE(view->widget()->findChildren<QWidget *>().isEmpty());
}

TEST_F(PropertiesViewTest, FloatDecimalsFollowTheStep)
{
	// The digits follow the step but stay between 2 and 8: 0.001 needs 3 and 0.0000001 needs 7,
	// 0.000000001 would need 9 and is held at 8, and 0.5 and 5.0 are raised to 2.
	const std::pair<double, int> cases[] = {{0.001, 3}, {0.0000001, 7}, {0.000000001, 8}, {0.5, 2}, {5.0, 2}};
	for (const auto &[step, decimals] : cases) {
		SCOPED_TRACE(step);
		// The step is copied into the lambda under its own name, since a structured binding cannot
		// be captured directly in C++17 and the filler is run later, from MakeView.
		build = [step = step](zoz_properties_t *props) {
			zoz_properties_add_float(props, "value", "Value", 0.0, 10.0, step);
		};
		view.reset();
		MakeView();
		ASSERT_NE(Row<QDoubleSpinBox>(), nullptr);
		EXPECT_EQ(Row<QDoubleSpinBox>()->decimals(), decimals);
	}
}

TEST_F(PropertiesViewTest, FloatSliderNeedsAPositiveStepAndFollowsTheEnabledState)
{
	build = [](zoz_properties_t *props) {
		zoz_property_t *off = zoz_properties_add_float_slider(props, "off", "Off", 0.0, 1.0, 0.1);
		zoz_property_set_enabled(off, false);
		zoz_properties_add_float_slider(props, "flat", "Flat", 0.0, 1.0, 0.0);
	};
	MakeView();
	ASSERT_EQ(Rows<DoubleSlider>().size(), 1) << "a step of 0 leaves the spin box alone";
	// The one slider belongs to "off". Its spin box is disabled with it, while the spin box of
	// "flat", the last one, stays enabled, so the state is applied row by row.
	EXPECT_FALSE(Row<DoubleSlider>()->isEnabled());
	EXPECT_FALSE(Rows<QDoubleSpinBox>().first()->isEnabled());
	EXPECT_TRUE(Rows<QDoubleSpinBox>().last()->isEnabled());
}

TEST_F(PropertiesViewTest, ColoursShowAndStoreTheirAlpha)
{
	build = [](zoz_properties_t *props) {
		zoz_properties_add_color(props, "plain", "Plain");
		zoz_properties_add_color_alpha(props, "alpha", "Alpha");
	};
	/* blue 255, alpha 0 */
	zoz_data_set_int(settings, "plain", 0x00ff0000);
	zoz_data_set_int(settings, "alpha", 0x00ff0000);
	MakeView();
	// The stored number holds alpha, blue, green and red from the highest byte down, while the
	// labels read red, green, blue with alpha in front. So 0x00ff0000 shows as #0000ff, or as
	// #000000ff in the row with alpha.
	EXPECT_NE(LabelFor(view->widget(), "#0000ff"), nullptr);
	EXPECT_NE(LabelFor(view->widget(), "#000000ff"), nullptr);

	QList<QPushButton *> buttons = Rows<QPushButton>();
	ASSERT_EQ(buttons.size(), 2);

	/* cancelled: nothing changes, nothing is reported */
	GetPropertyDialogs().getColor = [](const QColor &, QWidget *, const QString &,
					   QColorDialog::ColorDialogOptions) { return QColor(); };
	// A default-made QColor is invalid, which is also what the real colour dialog returns when it
	// is cancelled.
	buttons[0]->click();
	EXPECT_EQ(zoz_data_get_int(settings, "plain"), 0x00ff0000);
	EXPECT_EQ(changed->count(), 0);

	/* a plain colour is stored opaque; one with alpha keeps the chosen alpha */
	QColorDialog::ColorDialogOptions asked;
	GetPropertyDialogs().getColor = [&](const QColor &, QWidget *, const QString &,
					    QColorDialog::ColorDialogOptions options) {
		asked = options;
		// Red 0x10, green 0x20, blue 0x30 and alpha 0x40. The plain row drops the alpha and stores
		// 0xff302010; the other row stores 0x40302010 and shows #40102030.
		return QColor(0x10, 0x20, 0x30, 0x40);
	};
	buttons[0]->click();
	EXPECT_FALSE(asked.testFlag(QColorDialog::ShowAlphaChannel));
	EXPECT_EQ(zoz_data_get_int(settings, "plain"), 0xff302010);
	buttons[1]->click();
	EXPECT_TRUE(asked.testFlag(QColorDialog::ShowAlphaChannel));
	EXPECT_EQ(zoz_data_get_int(settings, "alpha"), 0x40302010);
	EXPECT_NE(LabelFor(view->widget(), "#40102030"), nullptr);
	// Two accepted choices give two reports; the cancelled one before them added nothing.
	EXPECT_EQ(changed->count(), 2);
	EXPECT_EQ(visualUpdates, 2);
}

TEST_F(PropertiesViewTest, ListsMatchTheStoredValue)
{
	// Three lists, each with a different stored state: a value that is not offered, a value whose
	// item is disabled, and a value that differs from the autoselected one.
	build = [](zoz_properties_t *props) {
		zoz_property_t *missing =
			zoz_properties_add_list(props, "missing", "Missing", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_INT);
		zoz_property_list_add_int(missing, "One", 1);
		zoz_property_list_add_int(missing, "Two", 2);
		zoz_property_t *disabled = zoz_properties_add_list(props, "disabled", "Disabled", ZOZ_COMBO_TYPE_LIST,
								   ZOZ_COMBO_FORMAT_STRING);
		zoz_property_list_add_string(disabled, "Old", "old");
		zoz_property_list_add_string(disabled, "New", "new");
		zoz_property_list_item_disable(disabled, 0, true);
		zoz_property_t *autoList =
			zoz_properties_add_list(props, "auto", "Auto", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
		zoz_property_list_add_string(autoList, "Stored", "s");
		zoz_property_list_add_string(autoList, "Picked", "p");
		zoz_property_list_add_string(autoList, "Other", "o");
	};
	zoz_data_set_int(settings, "missing", 9);
	zoz_data_set_string(settings, "disabled", "old");
	zoz_data_set_string(settings, "auto", "s");
	zoz_data_set_autoselect_string(settings, "auto", "p");
	MakeView();

	/* a stored value that is not offered becomes the first item, written and reported like an edit */
	EXPECT_EQ(zoz_data_get_int(settings, "missing"), 1);
	// The single report comes from the list that held 9 and was set to 1. The disabled and the
	// autoselected list are built without writing anything.
	EXPECT_EQ(changed->count(), 1);
	EXPECT_EQ(visualUpdates, 1);

	/* a disabled item that is stored stays selected and marks the name label */
	QLabel *label = LabelFor(view->widget(), "Disabled");
	ASSERT_NE(label, nullptr);
	EXPECT_EQ(label->objectName(), "errorLabel");
	EXPECT_EQ(zoz_data_get_string(settings, "disabled"), std::string("old"));

	/* an autoselected item renames the stored one only */
	QList<QComboBox *> combos = Rows<QComboBox>();
	ASSERT_EQ(combos.size(), 3);
	// Without a translator the format's key itself becomes the item text. Item 0 carries it
	// because it matches the stored "s"; the autoselected "p" keeps its plain name.
	EXPECT_EQ(combos[2]->itemText(0), "Basic.PropertiesWindow.AutoSelectFormat");
	EXPECT_EQ(combos[2]->itemText(1), "Picked");
	EXPECT_EQ(combos[2]->itemText(2), "Other");

	/* choosing another item writes its value in the list's format */
	combos[0]->setCurrentIndex(1);
	EXPECT_EQ(zoz_data_get_int(settings, "missing"), 2);
}

TEST_F(PropertiesViewTest, RadioListsWriteTheCheckedValue)
{
	build = [](zoz_properties_t *props) {
		zoz_property_t *list =
			zoz_properties_add_list(props, "pick", "Pick", ZOZ_COMBO_TYPE_RADIO, ZOZ_COMBO_FORMAT_FLOAT);
		zoz_property_list_add_float(list, "Half", 0.5);
		zoz_property_list_add_float(list, "Full", 1.0);
	};
	zoz_data_set_double(settings, "pick", 0.5);
	MakeView();
	QList<QRadioButton *> radios = Rows<QRadioButton>();
	ASSERT_EQ(radios.size(), 2);
	EXPECT_TRUE(radios[0]->isChecked());
	// The click checks the second button and unchecks the first, yet one report is expected:
	// losing the check mark must not count as an edit.
	radios[1]->click();
	EXPECT_EQ(zoz_data_get_double(settings, "pick"), 1.0);
	EXPECT_EQ(changed->count(), 1);
}

TEST_F(PropertiesViewTest, OneReportPerBurstWithTheSnapshotFromBeforeIt)
{
	build = [](zoz_properties_t *props) { zoz_properties_add_text(props, "name", "Name", ZOZ_TEXT_DEFAULT); };
	zoz_data_set_string(settings, "name", "cam");
	MakeView();
	QLineEdit *edit = Row<QLineEdit>();
	ASSERT_NE(edit, nullptr);

	// Five keys, so five edits: each is written and reported at once, and "cam" grows to "camera
	// 1". The typing has to start behind the existing text.
	QTest::keyClicks(edit, "era 1");
	EXPECT_EQ(zoz_data_get_string(settings, "name"), std::string("camera 1"));
	EXPECT_EQ(visualUpdates, 5);
	EXPECT_EQ(changed->count(), 5);
	EXPECT_TRUE(reports.empty()) << "the burst is reported after its last edit";

	ASSERT_TRUE(dockstest::WaitFor([this]() { return !reports.empty(); }));
	ASSERT_EQ(reports.size(), 1u);
	// The quotes are part of the search: "cam" with its closing quote cannot match inside "camera
	// 1", so the first snapshot is proven to be older than the first key.
	EXPECT_NE(reports[0].before.find("\"cam\""), std::string::npos);
	EXPECT_NE(reports[0].after.find("\"camera 1\""), std::string::npos);

	/* a later edit opens a new burst whose snapshot holds the first one */
	QTest::keyClick(edit, Qt::Key_Backspace);
	ASSERT_TRUE(dockstest::WaitFor([this]() { return reports.size() == 2; }));
	EXPECT_NE(reports[1].before.find("\"camera 1\""), std::string::npos);
	EXPECT_NE(reports[1].after.find("\"camera \""), std::string::npos);
}

TEST_F(PropertiesViewTest, DestroyingTheViewDeliversThePendingReport)
{
	build = [](zoz_properties_t *props) { zoz_properties_add_bool(props, "flag", "Flag"); };
	MakeView();
	Row<QCheckBox>()->click();
	EXPECT_TRUE(reports.empty());
	// The view is destroyed directly after the click, while the burst is still open. The report is
	// checked without waiting, so it has to be delivered during the destruction itself.
	view.reset();
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_NE(reports[0].after.find("true"), std::string::npos);
	EXPECT_EQ(reports[0].before.find("true"), std::string::npos);
}

TEST_F(PropertiesViewTest, ModifiedCallbackRebuildsReportsAtOnceAndKeepsTheFocus)
{
	// The callback below captures nothing, so its counter has to be static; it is set to 0 again
	// because a static outlives a single run of the test.
	static int modifiedCalls;
	modifiedCalls = 0;
	build = [](zoz_properties_t *props) {
		zoz_properties_add_bool(props, "other", "Other");
		zoz_property_t *name = zoz_properties_add_text(props, "name", "Name", ZOZ_TEXT_DEFAULT);
		zoz_property_set_modified_callback(name, [](zoz_properties_t *, zoz_property_t *, zoz_data_t *) {
			modifiedCalls++;
			return true;
		});
	};
	MakeView();
	// Keyboard focus needs a window on screen, so the view is shown and exposed before setFocus.
	view->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
	// Building the view has already been counted as a refresh, so the rebuild is measured against
	// this number.
	int before = refreshed->count();
	QLineEdit *edit = Row<QLineEdit>();
	edit->setFocus();
	QTest::keyClick(edit, Qt::Key_X);
	EXPECT_EQ(modifiedCalls, 1);

	ASSERT_TRUE(WaitForRefreshes(before + 1));
	EXPECT_EQ(reports.size(), 1u) << "the rebuild delivered the report without waiting for the burst to end";
	EXPECT_EQ(reloads, 1) << "the list is rebuilt in place, not fetched again";
	QLineEdit *rebuilt = Row<QLineEdit>();
	ASSERT_NE(rebuilt, nullptr);
	// The rebuild makes new widgets. From here edit serves for comparing addresses and must not be
	// used as a widget; text and focus are checked on the new row.
	EXPECT_NE(rebuilt, edit);
	EXPECT_EQ(rebuilt->text(), "x");
	EXPECT_TRUE(rebuilt->hasFocus());
}

TEST_F(PropertiesViewTest, DeferredListsOnlyChangeTheSettings)
{
	build = [](zoz_properties_t *props) {
		zoz_properties_set_flags(props, ZOZ_PROPERTIES_DEFER_UPDATE);
		zoz_properties_add_int(props, "count", "Count", 0, 10, 1);
	};
	MakeView();
	EXPECT_TRUE(view->UpdatesDeferred());
	Row<SpinBoxIgnoreScroll>()->setValue(4);
	// Waits longer than a burst lasts, so the empty report list below means that nothing was sent,
	// not that it was still to come.
	QTest::qWait(WidgetInfo::BURST_DELAY_MS + 100);
	EXPECT_EQ(zoz_data_get_int(settings, "count"), 4);
	EXPECT_EQ(changed->count(), 1);
	EXPECT_EQ(visualUpdates, 0);
	EXPECT_TRUE(reports.empty());

	view->CommitSettings();
	ASSERT_EQ(reports.size(), 1u);
	// A deferred list takes no snapshot before its edits, so the commit reports an empty text as
	// the earlier state and the full settings as the later one.
	EXPECT_EQ(reports[0].before, "");
	EXPECT_NE(reports[0].after.find("4"), std::string::npos);
}

TEST_F(PropertiesViewTest, UrlButtonsAskAndOpenOnlyWebAddresses)
{
	static std::string url;
	static int clicks;
	clicks = 0;
	build = [](zoz_properties_t *props) {
		zoz_property_t *button =
			zoz_properties_add_button(props, "go", "Go", [](zoz_properties_t *, zoz_property_t *, void *) {
				// Counts the runs of the button's own callback, which must stay at 0: a click on a
				// URL button asks and opens but does not call it.
				clicks++;
				return false;
			});
		zoz_property_button_set_type(button, ZOZ_BUTTON_URL);
		zoz_property_button_set_url(button, url.c_str());
	};
	// Lives through all the clicks, so that the accepted addresses end up here and not in a
	// browser.
	UrlCatcher catcher;
	struct Case {
		const char *url;
		bool asks;
	};
	const Case cases[] = {
		{"HTTPS://example.com", false}, {"ftp://example.com", false},       {"javascript:alert(1)", false},
		{"file:///etc/passwd", false},  {"https://example.com/page", true}, {"http://example.com", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.url);
		// The filler reads url while the view is being built, so the address is set first and a
		// new view is made for each case.
		url = c.url;
		view.reset();
		MakeView();
		// Both answers are given in turn and the catcher is read after the second, so exactly one
		// entry shows that "No" opened nothing and "Yes" opened the address once.
		for (const char *answer : {"No", "Yes"}) {
			dockstest::BoxAnswerer box(answer);
			Row<QPushButton>()->click();
			EXPECT_EQ(box.asked, c.asks ? 1 : 0);
		}
		EXPECT_EQ(catcher.opened, c.asks ? QStringList{QString::fromUtf8(c.url)} : QStringList{});
		catcher.opened.clear();
		EXPECT_EQ(clicks, 0);
		EXPECT_EQ(changed->count(), 0);
	}
}

TEST_F(PropertiesViewTest, ButtonClickRebuildsWhenItsCallbackAsks)
{
	static bool answer;
	build = [](zoz_properties_t *props) {
		// The callback reads the static at the time of the click, so one view serves for both
		// answers.
		zoz_properties_add_button(props, "press", "Press",
					  [](zoz_properties_t *, zoz_property_t *, void *) { return answer; });
	};
	MakeView();
	int before = refreshed->count();
	answer = false;
	Row<QPushButton>()->click();
	// Gives a rebuild that might be queued time to run; without this the unchanged count would
	// prove nothing.
	dockstest::Settle();
	EXPECT_EQ(refreshed->count(), before);

	answer = true;
	Row<QPushButton>()->click();
	ASSERT_TRUE(WaitForRefreshes(before + 1));
	EXPECT_EQ(reloads, 1);
	EXPECT_EQ(changed->count(), 0) << "a button is no edit";
}

TEST_F(PropertiesViewTest, TypeVariantAppliesSettingsAndHasNoCallbacks)
{
	static int applied;
	applied = 0;
	// The view writes into the settings object it is handed: the bitrate set below is read back
	// through this same member.
	settings = ZOZData::Adopt(zoz_data_create());
	auto reload = [](void *type) {
		EXPECT_STREQ(static_cast<const char *>(type), "encoder_id");
		zoz_properties_t *props = zoz_properties_create();
		zoz_property_t *p = zoz_properties_add_int(props, "bitrate", "Bitrate", 0, 10000, 1);
		zoz_property_set_modified_callback(p, [](zoz_properties_t *, zoz_property_t *, zoz_data_t *) {
			applied++;
			return false;
		});
		return props;
	};
	// This view is made without update callbacks, and the fixture's spy does not watch it, so it
	// gets a spy of its own.
	ZOZPropertiesView typed(settings, "encoder_id", reload, 170);
	QSignalSpy changes(&typed, &ZOZPropertiesView::Changed);
	// The constructor does not build the rows itself; widget() stays null until the event loop has
	// run.
	ASSERT_TRUE(dockstest::WaitFor([&]() { return typed.widget() != nullptr; }));
	EXPECT_EQ(applied, 1) << "the list's modified callbacks ran against the stored settings";
	QLabel *label = LabelFor(typed.widget(), "Bitrate");
	ASSERT_NE(label, nullptr);
	EXPECT_EQ(label->minimumWidth(), 170);
	EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
	typed.widget()->findChild<SpinBoxIgnoreScroll *>()->setValue(2500);
	EXPECT_EQ(zoz_data_get_int(settings, "bitrate"), 2500);
	EXPECT_EQ(changes.count(), 1);
	// There is no callback to deliver to, so the check is that the call returns normally.
	typed.CommitSettings();
}

TEST_F(PropertiesViewTest, GoneObjectKeepsTheListAndSkipsTheCallbacks)
{
	build = [](zoz_properties_t *props) { zoz_properties_add_bool(props, "flag", "Flag"); };
	MakeView();
	// Removing the source and giving up the test's own reference lets the object go while the view
	// is still open.
	zoz_source_remove(source);
	source.reset();
	dockstest::Settle();
	view->ReloadProperties();
	// Still the one fetch from MakeView: with the object gone the reload keeps the list it has.
	// Its row can still be edited, which raises Changed but reaches neither the update nor the
	// report callback.
	EXPECT_EQ(reloads, 1);
	ASSERT_NE(Row<QCheckBox>(), nullptr);
	Row<QCheckBox>()->click();
	EXPECT_EQ(changed->count(), 1);
	EXPECT_EQ(visualUpdates, 0);
	view.reset();
	EXPECT_TRUE(reports.empty());
}

#include "test-properties-view.moc"
