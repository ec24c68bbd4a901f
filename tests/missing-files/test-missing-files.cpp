/* The missing-files window: its rows and states, the folder walk, Apply, and a moved collection relinked through the
 * main window and saved. */

#include "collections-fixture.hpp"

#include "dialogs/ZOZMissingFiles.hpp"
#include "util/message-boxes.hpp"
#include "build-modules.hpp"

#include <zoz-missing-files.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QFileDialog>

#include <map>
#include <string>

namespace {

/* What the test sources' relink callbacks received, by source name. */
std::map<std::string, std::string> &Relinked()
{
	// One map for the whole process, because the callbacks are plain functions without a fixture.
	// SetUp empties it before each case of the model.
	static std::map<std::string, std::string> relinked;
	return relinked;
}

void Record(void *, const char *newPath, void *data)
{
	// A null path is written as "(null)" to keep it apart from the empty path that a cleared row
	// sends.
	Relinked()[static_cast<const char *>(data)] = newPath ? newPath : "(null)";
}

/* A list of missing files whose callbacks record the new path under the given key. */
zoz_missing_files_t *MakeList(const std::vector<std::pair<const char *, const char *>> &files)
{
	zoz_missing_files_t *list = zoz_missing_files_create();
	for (const auto &[path, key] : files) {
		// The key travels as the callback's data pointer and is read only on Apply, so it must
		// outlive the list; the callers pass string literals. There is no source behind the file,
		// which leaves the source column empty.
		zoz_missing_file_t *file =
			zoz_missing_file_create(path, Record, ZOZ_MISSING_FILE_SCRIPT, nullptr, (void *)key);
		zoz_missing_files_add_file(list, file);
	}
	return list;
}

void Touch(const QString &path)
{
	// Creates the parent folders first, since opening a file for writing does not. The file stays
	// empty because only names and places matter here.
	QDir().mkpath(QFileInfo(path).path());
	QFile file(path);
	ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

class MissingFilesModelTest : public testing::Test {
protected:
	void SetUp() override
	{
		Relinked().clear();
		ASSERT_TRUE(media.isValid());
		// outro.mp4 belongs to no row and serves as a replacement with another name. music.mp3
		// lies one folder deeper than the others.
		for (const char *name : {"intro.mp4", "outro.mp4", "logo.png", "sub/music.mp3"})
			Touch(media.path() + "/" + name);
		// Row 0 uses a Windows path to check the slashes. No file named gone.mov is created, so
		// row 3 cannot be found by a search.
		dialog = std::make_unique<ZOZMissingFiles>(MakeList({{"C:\\old\\intro.mp4", "Intro"},
								     {"/old/logo.png", "Logo"},
								     {"/old/music.mp3", "Music"},
								     {"/old/gone.mov", "Gone"}}));
		// Borrowed from the dialog and valid only while the dialog lives.
		model = dialog->model();
	}

	QModelIndex NewFile(int row) { return model->index(row, NewFileColumn); }
	RelinkState State(int row) { return model->entries()[row].state; }
	QString FoundText() { return dialog->form()->found->text(); }
	// Builds the expected label from the same translated text; 4 is the number of rows.
	QString NumFound(int found) { return TranslateQStr("MissingFiles.NumFound").arg(found).arg(4); }

	QTemporaryDir media;
	std::unique_ptr<ZOZMissingFiles> dialog;
	MissingFilesModel *model = nullptr;
};

TEST_F(MissingFilesModelTest, RowsFollowTheListAndStartMissing)
{
	ASSERT_EQ(model->rowCount(), 4);
	// The backslashes of the listed path have become forward slashes.
	EXPECT_EQ(model->entries()[0].missingPath, "C:/old/intro.mp4");
	EXPECT_EQ(model->data(model->index(0, MissingFileColumn), Qt::DisplayRole), "intro.mp4");
	EXPECT_EQ(model->data(model->index(0, MissingFileColumn), Qt::ToolTipRole), "C:/old/intro.mp4");
	EXPECT_EQ(model->data(model->index(1, SourceColumn), Qt::DisplayRole), "");
	EXPECT_FALSE(model->data(model->index(1, SourceColumn), Qt::DecorationRole).isValid());
	EXPECT_EQ(model->data(model->index(3, StateColumn), Qt::DisplayRole), TranslateQStr("MissingFiles.Missing"));
	EXPECT_TRUE(model->data(model->index(3, StateColumn), Qt::FontRole).value<QFont>().bold());
	EXPECT_EQ(FoundText(), NumFound(0));

	for (int column : {SourceColumn, MissingFileColumn, StateColumn})
		EXPECT_FALSE(model->flags(model->index(0, column)).testFlag(Qt::ItemIsEditable)) << column;
	EXPECT_TRUE(model->flags(NewFile(0)).testFlag(Qt::ItemIsEditable));
	// Row 9 does not exist, and the model answers with an invalid value instead of reading past
	// its entries.
	EXPECT_FALSE(model->data(model->index(9, 0), Qt::DisplayRole).isValid());
}

TEST_F(MissingFilesModelTest, HandPickedFileRelinksTheOthersInItsFolderAfterOneQuestion)
{
	dockstest::BoxAnswerer boxes(QStringLiteral("Yes"), true);
	// The value here is a list of paths under EditRole; other cases set a plain string under
	// DisplayRole.
	ASSERT_TRUE(model->setData(NewFile(0), QStringList{media.path() + "/intro.mp4"}, Qt::EditRole));
	EXPECT_EQ(boxes.asked, 1);
	// The new file has the same name as the missing one, which makes the state Found and not
	// Replaced.
	EXPECT_EQ(State(0), Found);
	EXPECT_EQ(State(1), Found);
	EXPECT_EQ(model->entries()[1].newPath, media.path() + "/logo.png");
	/* Only the folder itself is searched. */
	EXPECT_EQ(State(2), Missing);
	// gone.mov is in neither folder, so it stays missing in any search.
	EXPECT_EQ(State(3), Missing);
	EXPECT_EQ(FoundText(), NumFound(2));
}

TEST_F(MissingFilesModelTest, NoToTheQuestionKeepsOnlyTheHandPickedRow)
{
	dockstest::BoxAnswerer boxes(QStringLiteral("No"), true);
	/* Another name: replaced, and the walk still runs in its folder. */
	ASSERT_TRUE(model->setData(NewFile(0), media.path() + "/outro.mp4", Qt::DisplayRole));
	// logo.png lies beside outro.mp4, so there is something to ask about even though the chosen
	// name differs.
	EXPECT_EQ(boxes.asked, 1);
	EXPECT_EQ(State(0), Replaced);
	EXPECT_EQ(State(1), Missing);
	// A replaced row counts in the label just as a found one does.
	EXPECT_EQ(FoundText(), NumFound(1));
}

TEST_F(MissingFilesModelTest, StatesFromTheNewPathText)
{
	struct Case {
		QString text;
		RelinkState state;
	};
	/* Typed paths are taken as they are, without an existence check; names compare case-sensitively. */
	for (const Case &c : {Case{"/nowhere/Intro.MP4", Replaced},
			      {"/nowhere/intro.mp4", Found},
			      {TranslateQStr("MissingFiles.Clear"), Cleared},
			      {"", Missing}}) {
		// The same row is set again each time, so each state must follow from the new text alone
		// and not from the state before.
		model->setData(NewFile(0), c.text, Qt::DisplayRole);
		EXPECT_EQ(State(0), c.state) << c.text.toStdString();
	}
	/* Columns other than the new file are not set. */
	EXPECT_FALSE(model->setData(model->index(0, SourceColumn), "x", Qt::DisplayRole));
}

TEST_F(MissingFilesModelTest, SearchFolderAsksNothingAndApplySendsTheDecisions)
{
	dockstest::BoxRecorder boxes;
	// music.mp3 is only in the subfolder, so this search finds row 2 alone. The next one finds
	// rows 0 and 1 in the upper folder and leaves row 2 as it is.
	model->relinkFromFolder(model->entries(), media.path() + "/sub/", true);
	EXPECT_EQ(State(2), Found);
	model->relinkFromFolder(model->entries(), media.path() + "/", true);
	EXPECT_EQ(boxes.asked, 0);
	EXPECT_EQ(State(0), Found);
	EXPECT_EQ(State(1), Found);

	/* The clear button. */
	MissingFilesPathItemDelegate delegate(true, QString());
	QStyleOptionViewItem option;
	std::unique_ptr<QWidget> editor(delegate.createEditor(dialog->form()->tableView, option, NewFile(3)));
	QToolButton *clear = nullptr;
	for (QToolButton *button : editor->findChildren<QToolButton *>())
		if (button->text() == "X")
			clear = button;
	ASSERT_NE(clear, nullptr);
	// The editor was made without the view's own wiring, so the test passes the commit on to the
	// model. This must be connected before the click.
	QObject::connect(&delegate, &QAbstractItemDelegate::commitData,
			 [&](QWidget *widget) { delegate.setModelData(widget, model, NewFile(3)); });
	clear->click();
	EXPECT_EQ(State(3), Cleared);
	EXPECT_EQ(model->data(NewFile(3), Qt::DisplayRole), TranslateQStr("MissingFiles.Clear"));
	// Three rows are found and one is cleared. The cleared row is not counted.
	EXPECT_EQ(FoundText(), NumFound(3));

	/* An emptied row is skipped again. */
	model->setData(NewFile(1), QString(), Qt::DisplayRole);
	dialog->form()->doneButton->click();
	EXPECT_EQ(dialog->result(), QDialog::Accepted);
	// Logo is absent because its row was emptied, so its callback is not called. Gone receives an
	// empty path, which is how clearing reaches the source.
	std::map<std::string, std::string> expected{{"Intro", (media.path() + "/intro.mp4").toStdString()},
						    {"Music", (media.path() + "/sub/music.mp3").toStdString()},
						    {"Gone", ""}};
	EXPECT_EQ(Relinked(), expected);
}

TEST_F(MissingFilesModelTest, CancelSendsNothing)
{
	// The file set next has logo.png beside it, which brings up the question; the recorder is
	// there to take it.
	dockstest::BoxRecorder boxes;
	model->setData(NewFile(0), media.path() + "/intro.mp4", Qt::DisplayRole);
	dialog->form()->cancelButton->click();
	EXPECT_TRUE(Relinked().empty());
}

TEST_F(MissingFilesModelTest, Picture)
{
	/* Saved when REMUX_SHOTS_DIR names a folder. */
	model->setData(NewFile(2), media.path() + "/sub/music.mp3", Qt::DisplayRole);
	// No box helper is needed: sub holds none of the other files, and the clear text names no
	// folder to search.
	model->setData(NewFile(3), TranslateQStr("MissingFiles.Clear"), Qt::DisplayRole);
	dialog->show();
	// Lets the shown window handle its pending events before the picture is taken.
	QCoreApplication::processEvents();
	QImage picture = dialog->grab().toImage();
	ASSERT_FALSE(picture.isNull());
	const QString shots = qEnvironmentVariable("REMUX_SHOTS_DIR");
	if (!shots.isEmpty())
		EXPECT_TRUE(picture.save(shots + "/missing-files-dialog.png"));
}

/* A collection whose pictures were moved, loaded through the main window with the engine's image source. */
class MovedCollectionTest : public collectionstest::CollectionsTest {
protected:
	void StartEngine() override
	{
		// The base class starts the engine first, since the image source module is loaded into it.
		collectionstest::CollectionsTest::StartEngine();
		LoadBuildModules({"image-source"});
	}
};

TEST_F(MovedCollectionTest, FolderSearchRelinksEveryPictureAndTheSaveKeepsThem)
{
	QTemporaryDir moved;
	QImage picture(8, 8, QImage::Format_RGB32);
	picture.fill(Qt::red);
	for (const char *name : {"one.png", "two.png", "three.png"})
		ASSERT_TRUE(picture.save(moved.path() + "/" + name));

	QJsonArray sources;
	QJsonArray items;
	for (const char *name : {"one", "two", "three"}) {
		// The folder does not exist, but the file names match the moved pictures, and the search
		// goes by name.
		QJsonObject settings{{"file", QString("/gone/away/%1.png").arg(name)}};
		sources.append(QJsonObject{{"id", "image_source"},
					   {"versioned_id", "image_source"},
					   {"name", QString("Picture %1").arg(name)},
					   {"settings", settings}});
		// The size is read before the append, so the ids are 1, 2 and 3, in line with the scene's
		// id_counter of 3.
		items.append(QJsonObject{{"name", QString("Picture %1").arg(name)}, {"id", items.size() + 1}});
	}
	sources.append(QJsonObject{{"id", "scene"},
				   {"versioned_id", "scene"},
				   {"name", "Scene"},
				   {"settings", QJsonObject{{"items", items}, {"id_counter", 3}}}});
	QJsonObject collection{{"name", "Moved"},
			       {"current_scene", "Scene"},
			       {"current_program_scene", "Scene"},
			       {"sources", sources}};
	WriteAndActivate("moved.json", QJsonDocument(collection).toJson(), "Moved");
	// A fatal failure inside the helper only leaves the helper, so the case has to stop itself.
	if (HasFatalFailure())
		return;

	// The window opens some time after the collection is loaded, so the case waits for it.
	ASSERT_TRUE(dockstest::WaitFor([&] { return !main->missingFilesWindow.isNull(); }));
	auto *dialog = qobject_cast<ZOZMissingFiles *>(main->missingFilesWindow.data());
	ASSERT_NE(dialog, nullptr);
	EXPECT_TRUE(dialog->isVisible());
	ASSERT_EQ(dialog->model()->rowCount(), 3);

	/* The search button's folder dialog, answered with the folder the pictures moved to. */
	dockstest::ModalAnswerer<QFileDialog> folderDialog([&](QFileDialog *fileDialog) {
		fileDialog->setDirectory(moved.path());
		fileDialog->selectFile(moved.path());
		// accept is protected in QFileDialog but public in QDialog, hence the cast.
		static_cast<QDialog *>(fileDialog)->accept();
	});
	dialog->form()->browseButton->click();
	for (const MissingFileEntry &entry : dialog->model()->entries())
		EXPECT_EQ(entry.state, Found) << entry.sourceName.toStdString();
	dialog->form()->doneButton->click();
	// Lets work queued by Apply finish before the sources are read.
	Drain();

	for (const char *name : {"one", "two", "three"}) {
		// The lookup returns a reference that the caller must release; Adopt takes it over, as it
		// does for the settings below.
		ZOZSource source = ZOZSource::Adopt(zoz_get_source_by_name(QString("Picture %1").arg(name).toUtf8()));
		ASSERT_TRUE(source);
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		EXPECT_EQ(QString(zoz_data_get_string(settings, "file")), moved.path() + "/" + name + ".png");
	}

	main->SaveProjectNow();
	QFile file(Path("moved.json"));
	ASSERT_TRUE(file.open(QIODevice::ReadOnly));
	QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
	int checked = 0;
	for (const QJsonValue &value : saved["sources"].toArray()) {
		QJsonObject source = value.toObject();
		if (source["id"].toString() != "image_source")
			continue;
		// Takes the part after the first space, so "Picture one" gives "one" and the file one.png.
		QString name = source["name"].toString().section(' ', 1);
		EXPECT_EQ(source["settings"].toObject()["file"].toString(), moved.path() + "/" + name + ".png");
		checked++;
	}
	// Without this count the loop would also pass if the save had lost the pictures.
	EXPECT_EQ(checked, 3);

	/* Nothing is missing any more. */
	dockstest::BoxRecorder boxes;
	// Called by name and directly, so the slot has finished when the count is read. With nothing
	// missing, it shows one message box.
	QMetaObject::invokeMethod(main.get(), "on_actionShowMissingFiles_triggered", Qt::DirectConnection);
	EXPECT_EQ(boxes.asked, 1);
}

} // namespace
