/* The editable-list and frame-rate rows of the properties view. */

#include "properties-fixture.hpp"

#include "components/SpinBoxIgnoreScroll.hpp"
#include "properties/EditableItemDialog.hpp"
#include "properties/ZOZFrameRatePropertyWidget.hpp"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

using namespace propstest;

namespace {

/* A stored list element. */
ZOZData Element(const char *value, const char *uuid)
{
	ZOZData element = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(element, "value", value);
	// Without a uuid the key is left out altogether rather than stored empty, which gives the
	// tests an element that has never had one.
	if (uuid)
		zoz_data_set_string(element, "uuid", uuid);
	return element;
}

/* The stored list as "value" texts and as "uuid" texts. */
std::pair<QStringList, QStringList> Stored(zoz_data_t *settings, const char *name)
{
	// Both lists are filled in step, so the same index in each belongs to the same element.
	QStringList values, uuids;
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_get_array(settings, name));
	// The array is tested before it is counted, so a name without a stored array gives two empty
	// lists.
	for (size_t i = 0; array && i < zoz_data_array_count(array); i++) {
		ZOZData element = ZOZData::Adopt(zoz_data_array_item(array, i));
		values.append(QString::fromUtf8(zoz_data_get_string(element, "value")));
		uuids.append(QString::fromUtf8(zoz_data_get_string(element, "uuid")));
	}
	return {values, uuids};
}

QStringList Texts(QComboBox *combo)
{
	QStringList texts;
	for (int i = 0; i < combo->count(); i++)
		texts.append(combo->itemText(i));
	return texts;
}

} // namespace

// Stores a list, builds the view on it and then works the row as a user would: Select marks
// entries, Press clicks a tool button, and the outcome is read back from the settings.
class EditableListTest : public PropertiesViewTest {
protected:
	void MakeList(enum zoz_editable_list_type type, std::vector<std::pair<const char *, const char *>> elements)
	{
		// Kept in a member because the filler reaches it through this and may run again after
		// MakeList has returned.
		listType = type;
		build = [this](zoz_properties_t *props) {
			zoz_properties_add_editable_list(props, "items", "Items", listType, "Images (*.png)", "/start");
		};
		ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_array_create());
		for (const auto &[value, uuid] : elements)
			zoz_data_array_push_back(array, Element(value, uuid));
		// The array has to be stored before MakeView, since the row takes its entries from the
		// settings while it is built.
		zoz_data_set_array(settings, "items", array);
		MakeView();
		// The view owns this widget, so the pointer is good until the view is reset; MakeList
		// fetches it anew for each view.
		list = Row<QListWidget>();
		ASSERT_NE(list, nullptr);
	}

	void Select(std::initializer_list<int> rows)
	{
		list->clearSelection();
		for (int row : rows)
			list->item(row)->setSelected(true);
	}

	void Press(const char *tool)
	{
		QPushButton *button = Row<QPushButton>(tool);
		// A failed ASSERT leaves this helper alone; the calling test goes on with its next line.
		ASSERT_NE(button, nullptr) << tool;
		button->click();
	}

	enum zoz_editable_list_type listType = ZOZ_EDITABLE_LIST_TYPE_STRINGS;
	QListWidget *list = nullptr;
};

TEST_F(EditableListTest, MissingUuidsAreGivenOnceAndKept)
{
	MakeList(ZOZ_EDITABLE_LIST_TYPE_STRINGS, {{"a", "fixed-uuid"}, {"b", nullptr}});
	auto [values, uuids] = Stored(settings, "items");
	EXPECT_EQ(values, (QStringList{"a", "b"}));
	EXPECT_EQ(uuids[0], "fixed-uuid");
	// The usual text form of a uuid: 32 hexadecimal digits and 4 hyphens.
	EXPECT_EQ(uuids[1].size(), 36);
	EXPECT_EQ(changed->count(), 0) << "giving a uuid is no edit";
	QString given = uuids[1];

	// Has to exist before the button is pressed, because the click opens a modal dialog and does
	// not return until that is closed.
	dockstest::ModalAnswerer<QDialog> typing([](QDialog *dialog) {
		dialog->findChild<QLineEdit *>()->setText("c");
		dialog->accept();
	});
	Press("icon-plus");
	auto [after, afterUuids] = Stored(settings, "items");
	EXPECT_EQ(after, (QStringList{"a", "b", "c"}));
	// Adding an entry rewrites the array, so this shows that the uuids already given are carried
	// over and not made anew.
	EXPECT_EQ(afterUuids[1], given);
	EXPECT_EQ(afterUuids[2].size(), 36);
	EXPECT_NE(afterUuids[2], given);
	EXPECT_EQ(changed->count(), 1);
}

TEST_F(EditableListTest, UpAndDownMoveSelectedEntriesOneStep)
{
	struct Case {
		const char *tool;
		std::initializer_list<int> selected;
		QStringList order;
	};
	// Entries already at the edge stay put and the others move one place. Up with 0, 1 and 3
	// selected moves 3 above 2; down with 3 and 4 changes nothing; down with 1 and 3 swaps 1 with
	// 2 and 3 with 4.
	const Case cases[] = {
		{"icon-up", {0, 1, 3}, {"0", "1", "3", "2", "4"}},
		{"icon-down", {3, 4}, {"0", "1", "2", "3", "4"}},
		{"icon-down", {1, 3}, {"0", "2", "1", "4", "3"}},
		{"icon-up", {4}, {"0", "1", "2", "4", "3"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.tool);
		view.reset();
		MakeList(ZOZ_EDITABLE_LIST_TYPE_STRINGS,
			 {{"0", "u0"}, {"1", "u1"}, {"2", "u2"}, {"3", "u3"}, {"4", "u4"}});
		Select(c.selected);
		Press(c.tool);
		auto [values, uuids] = Stored(settings, "items");
		EXPECT_EQ(values, c.order);
		// Each uuid was chosen as "u" plus its value, so a move that swapped the texts but not the
		// whole elements would show here.
		for (int i = 0; i < values.size(); i++)
			EXPECT_EQ(uuids[i], "u" + values[i]);
		// One report for each press, even in the case where no entry could move.
		EXPECT_EQ(changed->count(), 1);
	}
}

TEST_F(EditableListTest, RemoveAndDragRewriteTheList)
{
	MakeList(ZOZ_EDITABLE_LIST_TYPE_STRINGS, {{"a", "ua"}, {"b", "ub"}, {"c", "uc"}});
	list->clearSelection();
	Press("icon-trash");
	EXPECT_EQ(Stored(settings, "items").first, (QStringList{"a", "b", "c"}));
	EXPECT_EQ(changed->count(), 1) << "removing nothing still rewrites and reports";

	Select({1});
	Press("icon-trash");
	EXPECT_EQ(Stored(settings, "items").first, (QStringList{"a", "c"}));

	/* a drag moves rows through the model */
	list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
	EXPECT_EQ(Stored(settings, "items").first, (QStringList{"c", "a"}));
	// One report each for the empty removal, the removal of "b" and the drag.
	EXPECT_EQ(changed->count(), 3);
}

TEST_F(EditableListTest, FilesAreAddedAndEditedWithThePickers)
{
	// The folder exists on disk while the test runs and the second entry's path does not, which is
	// what leads the edit button to the folder picker for one and the file picker for the other.
	QTemporaryDir folder;
	MakeList(ZOZ_EDITABLE_LIST_TYPE_FILES,
		 {{folder.path().toUtf8().constData(), "u0"}, {"/no/such/file.png", "u1"}});

	QString pickerStart, pickerFilter, pickerKind;
	GetPropertyDialogs().getExistingDirectory = [&](QWidget *, const QString &, const QString &dir,
							QFileDialog::Options) {
		pickerKind = "dir";
		pickerStart = dir;
		return QStringLiteral("/picked/dir");
	};
	GetPropertyDialogs().getOpenFileName = [&](QWidget *, const QString &, const QString &dir,
						   const QString &filter) {
		pickerKind = "file";
		pickerStart = dir;
		pickerFilter = filter;
		// An empty text is what the file dialog returns when it is cancelled.
		return QString();
	};

	Select({0});
	Press("icon-gear");
	EXPECT_EQ(pickerKind, "dir");
	EXPECT_EQ(pickerStart, folder.path());
	EXPECT_EQ(Stored(settings, "items").first[0], "/picked/dir");
	// Editing replaces the value and keeps the entry's uuid.
	EXPECT_EQ(Stored(settings, "items").second[0], "u0");

	Select({1});
	Press("icon-gear");
	EXPECT_EQ(pickerKind, "file");
	EXPECT_EQ(pickerFilter, "Images (*.png)");
	EXPECT_EQ(Stored(settings, "items").first[1], "/no/such/file.png") << "a cancelled picker changes nothing";
	EXPECT_EQ(changed->count(), 1);
}

class FrameRateTest : public PropertiesViewTest {
protected:
	void MakeRate(std::vector<std::pair<media_frames_per_second, media_frames_per_second>> ranges,
		      std::vector<const char *> options = {})
	{
		// The filler reads ranges and options through this, so they are moved into members that
		// outlive the call.
		rateRanges = std::move(ranges);
		rateOptions = std::move(options);
		build = [this](zoz_properties_t *props) {
			zoz_property_t *p = zoz_properties_add_frame_rate(props, "fps", "FPS");
			for (const auto &[min, max] : rateRanges)
				zoz_property_frame_rate_fps_range_add(p, min, max);
			for (const char *option : rateOptions)
				zoz_property_frame_rate_option_add(p, option, option);
		};
		MakeView();
		widget = Row<ZOZFrameRatePropertyWidget>();
		ASSERT_NE(widget, nullptr);
		name = nullptr;
		// The exact text is needed: the frame rate row has a label of its own that starts with
		// "FPS: ".
		for (QLabel *label : view->widget()->findChildren<QLabel *>())
			if (label->text() == "FPS")
				name = label;
		ASSERT_NE(name, nullptr);
	}

	void Store(media_frames_per_second fps, const char *option = nullptr)
	{
		// Puts an item under the name, so that the lookup on the next line has one to fill with
		// the rate.
		zoz_data_set_obj(settings, "fps", nullptr);
		zoz_data_item_t *item = zoz_data_item_byname(settings, "fps");
		zoz_data_item_set_frames_per_second(&item, fps, option);
		zoz_data_item_release(&item);
	}

	std::pair<media_frames_per_second, std::string> Stored()
	{
		media_frames_per_second fps{};
		const char *option = nullptr;
		zoz_data_item_t *item = zoz_data_item_byname(settings, "fps");
		// Doubles as a check: reading fails the test if the settings hold no frame rate.
		EXPECT_TRUE(zoz_data_item_get_frames_per_second(item, &fps, &option));
		zoz_data_item_release(&item);
		return {fps, option ? option : ""};
	}

	std::vector<std::pair<media_frames_per_second, media_frames_per_second>> rateRanges;
	std::vector<const char *> rateOptions;
	ZOZFrameRatePropertyWidget *widget = nullptr;
	QLabel *name = nullptr;
};

TEST_F(FrameRateTest, CommonRatesOfferedByTheRanges)
{
	MakeRate({{{1, 1}, {60, 1}}});
	// The first item is empty and stands for no common rate. Fractions are shown as rounded
	// decimals, so 60000/1001 reads 59.94 and 24000/1001 reads 23.976.
	EXPECT_EQ(Texts(widget->simpleFPS),
		  (QStringList{"", "60", "59.94", "50", "48", "30", "29.97", "25", "24", "23.976", "1"}));

	view.reset();
	// A range with equal ends leaves one rate besides the empty item, and its item data holds the
	// exact fraction 30/1.
	MakeRate({{{30, 1}, {30, 1}}});
	EXPECT_EQ(Texts(widget->simpleFPS), (QStringList{"", "30"}));
	QVariant value = widget->simpleFPS->itemData(1);
	EXPECT_EQ(value.value<media_frames_per_second>().numerator, 30u);
	EXPECT_EQ(value.value<media_frames_per_second>().denominator, 1u);
}

TEST_F(FrameRateTest, StoredRatePicksThePage)
{
	// 30000/1001 is about 29.97, a common rate inside the range, so the simple page (0) opens and
	// the name label stays unmarked.
	Store({30000, 1001});
	MakeRate({{{1, 1}, {60, 1}}});
	EXPECT_EQ(widget->modeDisplay->currentIndex(), 0);
	EXPECT_EQ(widget->simpleFPS->currentText(), "29.97");
	EXPECT_NE(name->objectName(), "errorLabel");
	EXPECT_EQ(name->property("class").toString(), "");

	view.reset();
	// 61 lies above the range's 60, so the fraction page (1) opens with the value kept as stored,
	// and the name label is marked as an error.
	Store({61, 1});
	MakeRate({{{1, 1}, {60, 1}}});
	EXPECT_EQ(widget->modeDisplay->currentIndex(), 1);
	EXPECT_EQ(widget->numEdit->value(), 61);
	EXPECT_EQ(widget->denEdit->value(), 1);
	EXPECT_EQ(widget->fpsRange->currentIndex(), 0);
	EXPECT_EQ(widget->minLabel->text(), "Min FPS: 1/1");
	EXPECT_EQ(widget->maxLabel->text(), "Max FPS: 60/1");
	// isHidden tells whether the label itself was hidden, so the check does not depend on the
	// window being on screen.
	EXPECT_FALSE(widget->minLabel->isHidden());
	EXPECT_EQ(widget->currentFPS->text(), "FPS: 61");
	EXPECT_EQ(name->property("class").toString(), "text-danger");
	EXPECT_EQ(name->objectName(), "errorLabel");
}

TEST_F(FrameRateTest, OptionsAndModeSwitches)
{
	Store({0, 0}, "auto");
	MakeRate({{{1, 1}, {60, 1}}}, {"auto", "match"});
	// Page 2 belongs to the options. The mode box counts differently: "match" is found there at
	// index 4.
	EXPECT_EQ(widget->modeDisplay->currentIndex(), 2);
	EXPECT_EQ(widget->modeSelect->currentText(), "auto");

	/* back to the simple list: its current (empty) item is stored without option */
	widget->modeSelect->setCurrentIndex(0);
	auto [fps, option] = Stored();
	EXPECT_EQ(fps.numerator, 0u);
	EXPECT_EQ(fps.denominator, 0u);
	EXPECT_EQ(option, "");
	EXPECT_EQ(changed->count(), 1);

	/* another option is stored by name */
	widget->modeSelect->setCurrentIndex(4);
	EXPECT_EQ(Stored().second, "match");

	/* a typed fraction, then a zero numerator: stored as typed, the simple list falls back to its empty item */
	widget->modeSelect->setCurrentIndex(1);
	widget->numEdit->setValue(30);
	widget->denEdit->setValue(1);
	EXPECT_EQ(Stored().first.numerator, 30u);
	// 30/1 is a common rate inside the range, so the simple list follows the typed fraction
	// although its page is not the one chosen.
	EXPECT_EQ(widget->simpleFPS->currentText(), "30");
	widget->numEdit->setValue(0);
	EXPECT_EQ(Stored().first.numerator, 0u);
	EXPECT_EQ(Stored().first.denominator, 1u);
	EXPECT_EQ(widget->simpleFPS->currentIndex(), 0);
	// The time per frame is the inverse of the rate, and 0/1 has none, so a dash takes the place
	// of a number.
	EXPECT_TRUE(widget->timePerFrame->text().contains(QStringLiteral("\u2014"))) << "no interval for 0 frames";
}
