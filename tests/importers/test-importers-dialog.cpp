/* The import table's rows and roles, the import dialog writing checked rows as new collections, and the collections
 * it wrote loading in the main window. */

#include "importers-test-util.hpp"

#include "collections-fixture.hpp"

#include "dialogs/ImporterEntryPathItemDelegate.hpp"
#include "dialogs/ImporterModel.hpp"
#include "dialogs/ZOZImporter.hpp"
#include "util/message-boxes.hpp"

#include <util/config-file.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace importertest;

namespace {

QString FixtureQ(const char *relative)
{
	return QString::fromStdString(Fixture(relative));
}

// Reads one column of the entry rows. The model keeps a blank input row at the end, so the loop
// stops one short of rowCount(): a table of 4 rows gives 3 values, and one with the input row
// alone gives an empty list.
QStringList Column(const QAbstractItemModel &model, int column, int role = Qt::DisplayRole)
{
	QStringList values;
	for (int row = 0; row + 1 < model.rowCount(); row++)
		values << model.index(row, column).data(role).toString();
	return values;
}

} // namespace

// One model goes through all the blocks in turn, so the row numbers in each block rest on the rows
// the blocks before it left behind.
TEST(ImporterModelTest, RowsFollowThePathsGiven)
{
	InitImporterRegistry();
	ImporterModel model;
	ASSERT_EQ(model.rowCount(), 1);
	ASSERT_EQ(model.columnCount(), 4);
	// A plain QModelIndex does not follow its row when rows are inserted. This one is good for the
	// first append, while row 0 is still the input row; later blocks ask the model for a new
	// index.
	QModelIndex input = model.index(0, 2);
	EXPECT_TRUE(input.data(IsEmptyRole).toBool());
	EXPECT_TRUE(model.flags(input) & Qt::ItemIsEditable);
	EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
	EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

	/* Browsing three files on the input row appends them in order, checked. */
	QString a = FixtureQ("classic/small.xconfig"), b = FixtureQ("streamlabs/small.json"),
		c = FixtureQ("xsplit/small.bpres");
	model.setData(input, QStringList{a, b, c}, PathListRole);
	EXPECT_EQ(Column(model, 2), (QStringList{a, b, c}));
	EXPECT_EQ(Column(model, 1), (QStringList{"small", "Small SL", "XSplit Import"}));
	EXPECT_EQ(Column(model, 3),
		  (QStringList{QTStr("ZOZClassic"), QTStr("Streamlabs"), QTStr("XSplitBroadcaster")}));
	for (int row = 0; row < 3; row++)
		EXPECT_EQ(model.index(row, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

	/* Three files chosen on an existing row: the others go above it, the row itself takes the first. */
	QString d = FixtureQ("studio/small.json"), e = FixtureQ("classic/rich.xconfig"),
		f = FixtureQ("streamlabs/show.json");
	// Row 1 held b. The paths e and f are inserted above it and d replaces b, so the row that was
	// edited moves from 1 to 3, which is where the next check looks for d's name.
	model.setData(model.index(1, 2), QStringList{d, e, f}, PathListRole);
	EXPECT_EQ(Column(model, 2), (QStringList{a, e, f, d, c}));
	EXPECT_EQ(model.index(3, 1).data().toString(), "Tiny");

	/* A found path starts unchecked; an unrecognised file keeps its check box and is named "Null". */
	model.setData(model.index(model.rowCount() - 1, 2), FixtureQ("damaged/broken.json"), AutoPathRole);
	// The path went into the last row, which became an entry, and a new input row was added below
	// it. The entry is therefore second from the end: five entries before this step make seven
	// rows now, and found is 5.
	int found = model.rowCount() - 2;
	EXPECT_EQ(model.index(found, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
	EXPECT_EQ(model.index(found, 1).data().toString(), "Null");
	EXPECT_EQ(model.index(found, 3).data().toString(), QTStr("Null"));
	model.setData(model.index(model.rowCount() - 1, 2), FixtureQ("damaged/not-root.json"), Qt::EditRole);
	EXPECT_EQ(model.index(model.rowCount() - 2, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

	/* A name the user typed gives way to the importer's proposal when the path changes. */
	model.setData(model.index(0, 1), "Mine", Qt::EditRole);
	EXPECT_EQ(model.index(0, 1).data().toString(), "Mine");
	model.setData(model.index(0, 2), c, Qt::EditRole);
	EXPECT_EQ(model.index(0, 1).data().toString(), "XSplit Import");

	/* Clearing a path keeps a blank, unchecked row; an empty path list removes it. */
	model.setData(model.index(0, 2), QString(), Qt::EditRole);
	EXPECT_TRUE(model.index(0, 2).data(IsEmptyRole).toBool());
	EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
	// Clearing by an empty string kept the row, so this count still includes it. The empty path
	// list that follows has to bring it down by exactly one.
	int rows = model.rowCount();
	model.setData(model.index(0, 2), QStringList(), PathListRole);
	EXPECT_EQ(model.rowCount(), rows - 1);
	// On the input row neither way of clearing does anything: there is no entry to remove, and the
	// table must not lose the row that takes new paths.
	model.setData(model.index(model.rowCount() - 1, 2), QStringList(), PathListRole);
	model.setData(model.index(model.rowCount() - 1, 2), QString(), Qt::EditRole);
	EXPECT_EQ(model.rowCount(), rows - 1);
}

// Drives the delegate without an edit session of the view. The test creates and fills the editors
// itself and passes commitData on to setModelData, which a view would otherwise do.
TEST(ImporterModelTest, PathEditorCommitsTypedPathsAndClearsRows)
{
	InitImporterRegistry();
	ImporterModel model;
	QTableView view;
	view.setModel(&model);
	ImporterEntryPathItemDelegate delegate;
	// The commit handler captures this by reference, so a commit goes to the row opened last. An
	// editor opened earlier would write to the newer row as well.
	QModelIndex editing;
	QObject::connect(&delegate, &QAbstractItemDelegate::commitData,
			 [&](QWidget *editor) { delegate.setModelData(editor, &model, editing); });
	// The editor is a child of the view's viewport but owned by the returned pointer. The pointers
	// are declared after the view, so the editors are destroyed first and the viewport has no
	// child left to delete a second time.
	auto open = [&](int row) {
		editing = model.index(row, 2);
		std::unique_ptr<QWidget> editor(
			delegate.createEditor(view.viewport(), QStyleOptionViewItem(), editing));
		delegate.setEditorData(editor.get(), editing);
		return editor;
	};
	auto buttons = [](QWidget *editor) {
		QStringList texts;
		for (QToolButton *button : editor->findChildren<QToolButton *>())
			texts << button->text();
		return texts;
	};
	const QString a = FixtureQ("classic/small.xconfig"), b = FixtureQ("streamlabs/small.json");

	/* The input row has nothing to clear; a typed path is committed when editing finishes and appends a row. */
	std::unique_ptr<QWidget> input = open(0);
	EXPECT_EQ(buttons(input.get()), QStringList{"..."});
	auto *text = input->findChild<QLineEdit *>("text");
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(input->focusProxy(), text);
	// Setting the text from code does not make a QLineEdit emit editingFinished, so the signal is
	// sent by hand, here and below.
	text->setText(a);
	emit text->editingFinished();
	EXPECT_EQ(Column(model, 2), QStringList{a});

	/* An entry row shows its path; a list left from an earlier browse does not outlive new editor data. */
	std::unique_ptr<QWidget> entry = open(0);
	EXPECT_EQ(buttons(entry.get()), (QStringList{"...", "X"}));
	text = entry->findChild<QLineEdit *>("text");
	EXPECT_EQ(text->text(), a);
	// The stale list has two paths, so a commit that still used it could not pass for the single
	// path b expected below.
	entry->setProperty("pathList", QStringList{a, a});
	delegate.setEditorData(entry.get(), editing);
	text->setText(b);
	emit text->editingFinished();
	EXPECT_EQ(Column(model, 2), QStringList{b});

	/* The clear button removes the row. */
	for (QToolButton *button : entry->findChildren<QToolButton *>())
		if (button->text() == "X")
			button->click();
	EXPECT_EQ(model.rowCount(), 1);
}

namespace {

// Runs the dialog against the main window and collection folder of the base fixture, with the
// importers registered and the search settings fixed.
class ImportDialogTest : public collectionstest::CollectionsTest {
protected:
	void SetUp() override
	{
		collectionstest::CollectionsTest::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so the failure has to
		// be checked before the application's configuration is used.
		if (HasFatalFailure())
			return;
		InitImporterRegistry();
		// With the question marked as asked and the search turned off, the dialog opens no message
		// box and adds no found files. Otherwise the row counts in these tests would depend on the
		// machine.
		config_set_bool(App()->GetUserConfig(), "General", "AutoSearchPrompt", true);
		config_set_bool(App()->GetUserConfig(), "General", "AutomaticCollectionSearch", false);
	}

	// QDir::Name without IgnoreCase sorts by character code: Small_SL.json comes before small.json
	// because of its capital, and small.json before small_2.json because a dot sorts before an
	// underscore. Expected lists have to be written in that order.
	QStringList JsonFiles() const { return QDir(folder).entryList({"*.json"}, QDir::Files, QDir::Name); }

	ImportJson ReadCollection(const QString &file) const
	{
		QFile in(Path(file));
		EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
		return ImportJson::parse(in.readAll().toStdString());
	}
};

} // namespace

TEST_F(ImportDialogTest, CheckedRowsBecomeCollectionsWithUniqueNames)
{
	WriteTextFile(Path("small.json"), R"({"name":"small","current_scene":"","sources":[]})");
	// The main window has to learn of the file just written, so that "small" counts as taken when
	// the importer picks its names.
	main->RefreshSceneCollections(true);
	ASSERT_TRUE(main->sceneCollections.count("small"));

	ZOZImporter importer(*main, main.get());
	importer.addCollectionPath(FixtureQ("classic/small.xconfig"), false);
	importer.addCollectionPath(FixtureQ("classic/small.xconfig"), false);
	importer.addCollectionPath(FixtureQ("streamlabs/small.json"), false);
	importer.addCollectionPath(FixtureQ("xsplit/small.bpres"), true);
	importer.addCollectionPath(FixtureQ("damaged/broken.bpres"), false);
	// Five paths and the input row. The flag true marks a path as found by the search, which
	// leaves its row unchecked.
	ASSERT_EQ(importer.model()->rowCount(), 6);

	QString warning;
	// The warning is a modal box that would hold up importCollections() until someone closed it,
	// so the answerer has to exist before the call. It keeps the text for the check on the damaged
	// file's path.
	dockstest::ModalAnswerer<QMessageBox> answer([&](QMessageBox *box) {
		warning = box->text();
		box->accept();
	});
	importer.importCollections();

	/* The unchecked found row is left; the damaged one is reported, not written. */
	EXPECT_EQ(JsonFiles(), (QStringList{"Small_SL.json", "small.json", "small_2.json", "small_3.json"}));
	EXPECT_EQ(ReadCollection("small_2.json")["name"], "small 2");
	EXPECT_EQ(ReadCollection("small_3.json")["name"], "small 3");
	EXPECT_EQ(ReadCollection("Small_SL.json"), Expected("streamlabs/small.expected.json"));
	EXPECT_TRUE(warning.contains(FixtureQ("damaged/broken.bpres"))) << warning.toStdString();
	EXPECT_FALSE(importer.isVisible());

	main->RefreshSceneCollections(true);
	EXPECT_TRUE(main->sceneCollections.count("small 2"));
	EXPECT_TRUE(main->sceneCollections.count("small 3"));
}

// Each key gets a dialog of its own. The path must be committed just once: one entry and the input
// row make the two rows expected, while a second commit would append the path again.
TEST_F(ImportDialogTest, ATypedPathAndReturnAddOneRow)
{
	const QString path = FixtureQ("classic/small.xconfig");
	for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
		SCOPED_TRACE(key);
		ZOZImporter importer(*main, main.get());
		importer.show();
		QLineEdit *text = nullptr;
		// The dialog opens the input row's editor by itself some time after show(), so the test
		// keeps events running until the line edit turns up under the table's viewport, where item
		// editors live.
		ASSERT_TRUE(QTest::qWaitFor(
			[&] {
				text = importer.findChild<QTableView *>()->viewport()->findChild<QLineEdit *>("text");
				return text != nullptr;
			},
			5000))
			<< "the input row's path editor did not open";
		QTest::keyClicks(text, path);
		QTest::keyClick(text, key);
		Drain();
		EXPECT_EQ(Column(*importer.model(), 2), QStringList{path});
		EXPECT_EQ(importer.model()->rowCount(), 2);
	}
}

TEST_F(ImportDialogTest, NamesWithoutSafeCharactersStillGetVisibleFiles)
{
	QTemporaryDir scratch;
	QString odd = scratch.path() + "/odd.json";
	WriteTextFile(odd, R"({"name":"?!","current_scene":"","sources":[]})");
	QString empty = scratch.path() + "/empty.json";
	WriteTextFile(empty, R"({"name":"","current_scene":"","sources":[]})");
	/* A classic file called only by its extension has an empty name, from which no file name can be made. */
	QString nameless = scratch.path() + "/.xconfig";
	WriteTextFile(nameless, "scenes : {\r\n}\r\n");

	ZOZImporter importer(*main, main.get());
	importer.addCollectionPath(odd, false);
	importer.addCollectionPath(empty, false);
	importer.addCollectionPath(nameless, false);
	importer.importCollections();
	// JsonFiles() does not ask for hidden files, so a collection written as ".json" would be
	// missing from this list. Three rows must give three visible names.
	EXPECT_EQ(JsonFiles(), (QStringList{"Untitled.json", "ZOZ_Studio_Import.json", "characters_only.json"}));
	EXPECT_EQ(ReadCollection("Untitled.json")["name"], "Untitled");
}

TEST_F(ImportDialogTest, FirstOpeningAsksOnceAboutTheSearch)
{
	// Removing both values, which SetUp had set, restores the state of a user who never opened the
	// dialog.
	config_remove_value(App()->GetUserConfig(), "General", "AutoSearchPrompt");
	config_remove_value(App()->GetUserConfig(), "General", "AutomaticCollectionSearch");
	int asked = 0;
	{
		dockstest::ModalAnswerer<QMessageBox> answer([&](QMessageBox *box) {
			asked++;
			// The count goes up before the box is answered, and a box without a No button is
			// rejected, so an unexpected box is counted too and cannot block the test.
			if (QAbstractButton *no = box->button(QMessageBox::No))
				no->click();
			else
				box->reject();
		});
		ZOZImporter first(*main, main.get());
		ZOZImporter second(*main, main.get());
	}
	EXPECT_EQ(asked, 1);
	// Answering No still stores that the question was asked, which is what keeps the second dialog
	// silent.
	EXPECT_TRUE(config_get_bool(App()->GetUserConfig(), "General", "AutoSearchPrompt"));
	EXPECT_FALSE(config_get_bool(App()->GetUserConfig(), "General", "AutomaticCollectionSearch"));
	// SetUp had already filled the registry. It still holds four importers after two dialogs, so
	// none has been listed twice.
	EXPECT_EQ(ImporterRegistry().size(), 4u);
}

TEST_F(ImportDialogTest, ImportedFixturesLoadAsCollections)
{
	const struct {
		const char *fixture;
		QStringList scenes;
	} cases[] = {
		{"classic/rich.xconfig", {"Main Scene", "Second Scene"}},
		{"streamlabs/show.json", {"Game(1)", "Intermission", "Empty"}},
		{"xsplit/Placements.bpres", {"Live", "BRB"}},
		{"studio/export.json", {"Main"}},
	};
	int n = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fixture);
		ImportJson result;
		ASSERT_EQ(ImportFixture(c.fixture, result), ImportResult::Success);
		std::string collection = "Imported " + std::to_string(n);
		// The document gets the name that is then activated. The counter gives each case its own
		// pair, "Imported 0" with imported0.json and so on, so no case can load the collection of
		// the one before.
		result["name"] = collection;
		WriteAndActivate(QString("imported%1.json").arg(n++), QByteArray::fromStdString(DumpImportJson(result)),
				 collection);
		QStringList scenes = SceneNames();
		// Both lists are sorted because only the set of scenes is compared, not their order.
		scenes.sort();
		QStringList expected = c.scenes;
		expected.sort();
		EXPECT_EQ(scenes, expected);
		EXPECT_FALSE(SourceRows().isEmpty());
	}
}

TEST_F(ImportDialogTest, Screenshot)
{
	QString shots = qEnvironmentVariable("IMPORTER_SHOT_DIR");
	if (shots.isEmpty())
		GTEST_SKIP() << "IMPORTER_SHOT_DIR not set";
	ZOZImporter importer(*main, main.get());
	importer.addCollectionPath(FixtureQ("classic/rich.xconfig"), false);
	importer.addCollectionPath(FixtureQ("streamlabs/show.json"), false);
	importer.addCollectionPath(FixtureQ("xsplit/Placements.bpres"), true);
	importer.addCollectionPath(FixtureQ("studio/export.json"), false);
	importer.addCollectionPath(FixtureQ("damaged/not-root.json"), false);
	importer.show();
	Drain();
	// Saving an image does not create folders, so the target folder is made first.
	QDir().mkpath(shots);
	EXPECT_TRUE(importer.grab().save(shots + "/importer-dialog.png"));
}
