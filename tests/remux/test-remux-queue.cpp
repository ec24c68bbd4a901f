/* The remux queue: target names, path lists, the insertion row around a run, removals and which cells edit. */

#include "remux-fixture.hpp"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QProgressBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolButton>

using namespace remuxtest;

namespace {

// Checks the queue model without a worker: the tests write paths into its cells, play a run by
// hand and read back states, targets and order. A played run calls startProcessing, then
// takeNextPending and markRunningFinished for each job, then finishProcessing. Empty files serve
// as recordings, since the model only needs them to exist. A further test looks at the delegates
// that make the cell editors, and the last one draws the whole dialog around a queue played in the
// same way.
class QueueTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(dir.isValid());
		// The tester follows the model's signals and aborts the program when rows change in a way
		// that breaks Qt's model rules, so every test here checks those rules too.
		tester = std::make_unique<QAbstractItemModelTester>(
			&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
	}

	/* Creates an empty file in the scratch folder and returns its path. */
	QString Touch(const QString &name)
	{
		QString path = dir.path() + "/" + name;
		// Lets a name contain folders, which are made first.
		QDir().mkpath(QFileInfo(path).path());
		QFile file(path);
		EXPECT_TRUE(file.open(QIODevice::WriteOnly));
		return path;
	}

	QModelIndex Source(int row) { return model.index(row, RemuxSourceColumn); }
	QModelIndex Target(int row) { return model.index(row, RemuxTargetColumn); }
	int State(int row) { return model.data(model.index(row, RemuxStateColumn), RemuxStateRole).toInt(); }
	QStringList Sources()
	{
		QStringList list;
		for (const RemuxEntry &entry : model.entryList())
			list << QFileInfo(entry.source).fileName();
		return list;
	}

	QTemporaryDir dir;
	RemuxQueueModel model;
	// Declared after the model, so it is destroyed before the model it watches.
	std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(QueueTest, TargetNamesFollowTheSourceSuffix)
{
	struct Case {
		const char *source;
		const char *target;
	};
	// The last suffix decides. One that starts with mp4 or mov in either case is kept, with
	// "remuxed" put before it so that the target is not the source; others become mp4, as does a
	// name without a suffix.
	for (Case c : {Case{"clip.mkv", "clip.mp4"},
		       {"clip.mp4", "clip.remuxed.mp4"},
		       {"clip.MOV", "clip.remuxed.MOV"},
		       {"a.b.flv", "a.b.mp4"},
		       {"list.m3u8", "list.mp4"},
		       {"noext", "noext.mp4"},
		       {"movie.mp4v", "movie.remuxed.mp4v"},
		       {"show.ts", "show.mp4"}}) {
		QString source = Touch(c.source);
		// Each source goes into the insertion row, which turns it into a new entry and moves the
		// insertion row down by one.
		ASSERT_TRUE(model.setData(Source(model.rowCount() - 1), source, Qt::EditRole)) << c.source;
		const RemuxEntry &entry = model.entryList().last();
		EXPECT_EQ(entry.state, Ready) << c.source;
		EXPECT_EQ(entry.target, dir.path() + "/" + c.target) << c.source;
	}
	/* The insertion row stays last and empty. */
	EXPECT_EQ(model.rowCount(), model.entryList().size() + 1);
	EXPECT_FALSE(model.data(Source(model.rowCount() - 1), Qt::DisplayRole).isValid());
}

TEST_F(QueueTest, MissingSourceKeepsItsTargetAndWarns)
{
	QString clip = Touch("clip.mkv");
	model.setData(Source(0), clip, Qt::EditRole);
	ASSERT_EQ(model.entryList()[0].target, dir.path() + "/clip.mp4");

	// A missing file changes the state but not the target, so clip.mp4 stays although the source
	// is now gone.mkv.
	model.setData(Source(0), dir.path() + "/gone.mkv", Qt::EditRole);
	EXPECT_EQ(State(0), SourceMissing);
	EXPECT_EQ(model.entryList()[0].target, dir.path() + "/clip.mp4");
	EXPECT_FALSE(model.data(model.index(0, RemuxStateColumn), Qt::DecorationRole).value<QIcon>().isNull());

	/* Pointed at an existing file again, it is ready with a new target. */
	model.setData(Source(0), Touch("other.flv"), Qt::EditRole);
	EXPECT_EQ(State(0), Ready);
	EXPECT_EQ(model.entryList()[0].target, dir.path() + "/other.mp4");
}

TEST_F(QueueTest, PathListsAppendOnTheInsertionRowAndGoAheadOnAnEntry)
{
	QStringList abc{Touch("a.mkv"), Touch("b.mkv"), Touch("c.mkv")};
	EXPECT_TRUE(model.setData(Source(0), abc, RemuxPathListRole));
	EXPECT_EQ(Sources(), (QStringList{"a.mkv", "b.mkv", "c.mkv"}));

	QStringList xyz{Touch("x.flv"), Touch("y.flv"), Touch("z.flv")};
	// Row 1 held b.mkv. The first path, x.flv, takes its place and the others go in ahead of it in
	// their own order, so y and z are rows 1 and 2, x is row 3 and c moves to row 4.
	EXPECT_TRUE(model.setData(Source(1), xyz, RemuxPathListRole));
	EXPECT_EQ(Sources(), (QStringList{"a.mkv", "y.flv", "z.flv", "x.flv", "c.mkv"}));
	for (int row = 0; row < 5; row++)
		EXPECT_EQ(State(row), Ready) << row;

	/* An empty list (the clear button) removes that row. */
	EXPECT_FALSE(model.setData(Source(0), QStringList(), RemuxPathListRole));
	EXPECT_EQ(Sources(), (QStringList{"y.flv", "z.flv", "x.flv", "c.mkv"}));

	/* An emptied source removes the row; an emptied target keeps the old one. */
	EXPECT_FALSE(model.setData(Source(0), QString(), Qt::EditRole));
	EXPECT_EQ(Sources(), (QStringList{"z.flv", "x.flv", "c.mkv"}));
	QString before = model.entryList()[0].target;
	EXPECT_FALSE(model.setData(Target(0), QString(), Qt::EditRole));
	EXPECT_EQ(model.entryList()[0].target, before);
	// A target may arrive as a list holding one path, and its folder does not have to exist.
	EXPECT_TRUE(model.setData(Target(0), QStringList{"/elsewhere/out.mp4"}, Qt::EditRole));
	EXPECT_EQ(model.entryList()[0].target, "/elsewhere/out.mp4");

	/* An empty text on the insertion row adds nothing. */
	EXPECT_FALSE(model.setData(Source(model.rowCount() - 1), QString(), Qt::EditRole));
	EXPECT_EQ(model.entryList().size(), 3);
}

TEST_F(QueueTest, RunTakesTheInsertionRowAwayAndQueuesReadyEntries)
{
	model.setData(Source(0), QStringList{Touch("a.mkv"), dir.path() + "/missing.mkv", Touch("b.mkv")},
		      RemuxPathListRole);
	// Three entries and the insertion row.
	ASSERT_EQ(model.rowCount(), 4);

	model.startProcessing();
	EXPECT_TRUE(model.isProcessing());
	// The insertion row is gone during a run, so row count and entry count are equal until the run
	// is over.
	EXPECT_EQ(model.rowCount(), 3);
	EXPECT_EQ(State(0), Queued);
	// Only ready entries are queued; the missing one keeps its state and would be passed over.
	EXPECT_EQ(State(1), SourceMissing);
	EXPECT_EQ(State(2), Queued);

	QString source, target;
	// Fills in both paths and marks the entry as running, which is how markRunningFinished later
	// finds it.
	ASSERT_TRUE(model.takeNextPending(source, target));
	EXPECT_EQ(QFileInfo(source).fileName(), "a.mkv");
	EXPECT_EQ(QFileInfo(target).fileName(), "a.mp4");
	EXPECT_EQ(State(0), Running);

	/* A source fixed during the run joins it. */
	model.setData(Source(1), Touch("c.mkv"), Qt::EditRole);
	EXPECT_EQ(State(1), Queued);

	model.markRunningFinished(false);
	EXPECT_EQ(State(0), Failed);
	ASSERT_TRUE(model.takeNextPending(source, target));
	// Entries are taken in row order, so the repaired row 1 comes before b.mkv in row 2, which had
	// been queued longer.
	EXPECT_EQ(QFileInfo(source).fileName(), "c.mkv");
	model.markRunningFinished(true);
	EXPECT_EQ(State(1), Succeeded);
	/* Without a running entry nothing changes. */
	model.markRunningFinished(true);
	EXPECT_EQ(State(2), Queued);

	model.finishProcessing();
	EXPECT_FALSE(model.isProcessing());
	EXPECT_EQ(model.rowCount(), 4);
	// An entry the run did not get to goes back to ready, so a later run can take it.
	EXPECT_EQ(State(2), Ready);
	EXPECT_TRUE(model.hasFailed());
	EXPECT_TRUE(model.hasSucceeded());
	// Row 2 is ready, but outside a run nothing counts as pending.
	EXPECT_FALSE(model.takeNextPending(source, target));
}

TEST_F(QueueTest, RemovalsKeepTheRightEntries)
{
	model.setData(Source(0), QStringList{Touch("s1.mkv"), Touch("f.mkv"), Touch("s2.mkv"), Touch("r.mkv")},
		      RemuxPathListRole);
	model.startProcessing();
	QString source, target;
	// Three results for four entries: s1 succeeds, f fails, s2 succeeds and r is never taken. The
	// succeeded rows 0 and 2 are not neighbours, so a removal has to cope with rows that shift.
	for (bool success : {true, false, true}) {
		ASSERT_TRUE(model.takeNextPending(source, target));
		model.markRunningFinished(success);
	}
	model.finishProcessing();

	model.removeSucceeded();
	EXPECT_EQ(Sources(), (QStringList{"f.mkv", "r.mkv"}));
	EXPECT_EQ(State(0), Failed);
	EXPECT_EQ(State(1), Ready);

	model.removeAll();
	EXPECT_TRUE(model.entryList().isEmpty());
	EXPECT_EQ(model.rowCount(), 1);
	int removals = 0;
	// Connected after the first removal, so it counts only the second, which finds an empty queue
	// and must not announce a range without rows.
	QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&]() { removals++; });
	model.removeAll();
	EXPECT_EQ(removals, 0);
}

TEST_F(QueueTest, EditorsOnlyWhereTheStateAllowsThem)
{
	// Declared before the editors, so it is destroyed after them. They are children of its
	// viewport, and the view would otherwise delete them a second time.
	QTableView view;
	view.setModel(&model);
	RemuxEntryPathItemDelegate sourceDelegate(false, dir.path());
	RemuxEntryPathItemDelegate targetDelegate(true, dir.path());
	QStyleOptionViewItem option;

	// A null pointer means that the cell cannot be edited. The others belong to the caller, and
	// the unique_ptr deletes them.
	auto editor = [&](bool target, int row) -> std::unique_ptr<QWidget> {
		RemuxEntryPathItemDelegate &delegate = target ? targetDelegate : sourceDelegate;
		return std::unique_ptr<QWidget>(
			delegate.createEditor(view.viewport(), option, target ? Target(row) : Source(row)));
	};
	auto buttons = [](QWidget *widget) {
		QStringList texts;
		for (QToolButton *button : widget->findChildren<QToolButton *>())
			texts << button->text();
		return texts;
	};

	/* The insertion row: a source editor without a clear button, no target editor. */
	auto insertion = editor(false, 0);
	ASSERT_NE(insertion, nullptr);
	EXPECT_EQ(buttons(insertion.get()), QStringList{"..."});
	EXPECT_EQ(editor(true, 0), nullptr);

	// Row 0 will succeed, row 1 will fail, and row 2 names a file that does not exist.
	model.setData(Source(0), QStringList{Touch("ok.mkv"), Touch("bad.mkv"), dir.path() + "/gone.mkv"},
		      RemuxPathListRole);
	auto ready = editor(false, 0);
	ASSERT_NE(ready, nullptr);
	EXPECT_EQ(buttons(ready.get()), (QStringList{"...", "X"}));
	EXPECT_NE(editor(true, 0), nullptr);
	// A missing source can be corrected, but its target cannot be edited until the source is
	// found.
	EXPECT_NE(editor(false, 2), nullptr);
	EXPECT_EQ(editor(true, 2), nullptr);

	model.startProcessing();
	QString source, target;
	ASSERT_TRUE(model.takeNextPending(source, target));
	// During the run neither the running row 0 nor the queued row 1 offers an editor.
	EXPECT_EQ(editor(false, 0), nullptr);
	EXPECT_EQ(editor(false, 1), nullptr);
	model.markRunningFinished(true);
	ASSERT_TRUE(model.takeNextPending(source, target));
	model.markRunningFinished(false);
	model.finishProcessing();

	// A finished job is closed to editing on both sides, while a failed one can still be given
	// another source.
	EXPECT_EQ(editor(false, 0), nullptr);
	EXPECT_EQ(editor(true, 0), nullptr);
	auto failed = editor(false, 1);
	ASSERT_NE(failed, nullptr);
	EXPECT_EQ(buttons(failed.get()), (QStringList{"...", "X"}));
	EXPECT_EQ(editor(true, 1), nullptr);

	/* The clear button's empty list removes the row through the editor's commit. */
	failed->setProperty("pathList", QStringList());
	sourceDelegate.setModelData(failed.get(), &model, Source(1));
	EXPECT_EQ(Sources(), (QStringList{"ok.mkv", "gone.mkv"}));

	/* Path column texts and headers. */
	EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant(QString()));
	EXPECT_TRUE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).isValid());
	EXPECT_FALSE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
	EXPECT_FALSE(model.flags(Target(model.rowCount() - 1)).testFlag(Qt::ItemIsEditable));
	EXPECT_TRUE(model.flags(Source(model.rowCount() - 1)).testFlag(Qt::ItemIsEditable));
}

} // namespace

namespace {

/* The dialog with a queue in every state; saved as a picture when REMUX_SHOTS_DIR names a folder. */
TEST(RemuxPicture, DialogWithAQueue)
{
	QTemporaryDir dir;
	QStringList paths;
	for (const char *name : {"2026-12-17 20-14-03.mkv", "2026-12-17 21-40-55.flv", "stream highlights.mov",
				 "2026-12-18 01-02-10.ts"}) {
		paths << dir.path() + "/" + name;
		QFile file(paths.last());
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	}
	// No file is made for this path, so its row shows the missing state.
	paths << dir.path() + "/moved away.mkv";

	ZOZRemux dialog(dir.path().toUtf8().constData(), nullptr, false);
	RemuxQueueModel *model = dialog.model();
	model->setData(model->index(0, RemuxSourceColumn), paths, RemuxPathListRole);
	// The run is played on the model alone and no worker starts. It leaves the rows succeeded,
	// failed, running, queued and missing, from top to bottom.
	model->startProcessing();
	QString source, target;
	model->takeNextPending(source, target);
	model->markRunningFinished(true);
	model->takeNextPending(source, target);
	model->markRunningFinished(false);
	model->takeNextPending(source, target);
	// Shown by hand, as the run did not begin with the dialog's button.
	dialog.form()->progressBar->setVisible(true);
	dialog.updateProgress(37.46f);
	// The bar counts tenths of a percent and cuts off the rest: 37.46 gives 374.6 and so 374, not
	// 375.
	EXPECT_EQ(dialog.form()->progressBar->value(), 374);

	dialog.show();
	QCoreApplication::processEvents();
	QImage picture = dialog.grab().toImage();
	ASSERT_FALSE(picture.isNull());
	const QString shots = qEnvironmentVariable("REMUX_SHOTS_DIR");
	if (!shots.isEmpty())
		EXPECT_TRUE(picture.save(shots + "/remux-dialog.png"));
	// Ends the played run, so the dialog is not destroyed while its model still counts as
	// processing.
	model->markRunningFinished(true);
	model->finishProcessing();
}

} // namespace
