/* The custom browser docks dialog edited through the keyboard, then applied to the main window. */

#include "fake-studio-context.hpp"
#include "test-docks-fixture.hpp"

#include "dialogs/ZOZExtraBrowsers.hpp"
#include "docks/BrowserDock.hpp"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace dockstest;

namespace {

// Starts with three docks, "Zero", "One" and "Two", at dock indexes 0 to 2, and an open dialog
// whose rows 0 to 2 match them. Row 3 is the empty row in which a new dock is typed.
class ExtraBrowsersTest : public MainWindowTest {
protected:
	// Without the module the browser panel stays null and SetUp would stop at its assertion.
	bool WithBrowserModule() const override { return true; }

	void SetUp() override
	{
		MainWindowTest::SetUp();
		// A fatal assertion in the base SetUp only leaves that function, so it has to be checked
		// here before main is used.
		if (HasFatalFailure())
			return;
		main->LoadBrowserDocks();
		ASSERT_NE(browserPanel, nullptr);
		for (const char *title : {"Zero", "One", "Two"})
			main->AddBrowserDock(title, QString("https://%1.example/").arg(title), "", false);

		dialog = new ZOZExtraBrowsers(*main, main.get());
		dialog->show();
		QApplication::processEvents(); /* the queued Init places the delete buttons */
		table = dialog->Table();
		model = dialog->Model();
	}
	void TearDown() override
	{
		// The dialog works on the main window, so it goes first. After a test in which the dialog
		// deleted itself the pointer is null and the delete does nothing.
		delete dialog.data();
		MainWindowTest::TearDown();
	}

	QModelIndex Current() { return table->selectionModel()->currentIndex(); }

	// Turns null by itself when the dialog is deleted, which the closing test relies on.
	QPointer<ZOZExtraBrowsers> dialog;
	QTableView *table = nullptr;
	ExtraBrowsersModel *model = nullptr;
};

/* The editor currently open in the table (there is at most one). */
static QLineEdit *EditorOf(QTableView *table)
{
	// Qt makes cell editors children of the viewport. One that has been closed can linger hidden
	// until its deferred deletion runs, so visibility picks the open one.
	for (QLineEdit *edit : table->viewport()->findChildren<QLineEdit *>()) {
		if (edit->isVisible())
			return edit;
	}
	return nullptr;
}

TEST_F(ExtraBrowsersTest, RowsAndDeleteButtons)
{
	EXPECT_EQ(model->rowCount(), 4);
	EXPECT_EQ(model->columnCount(), 3);
	for (int row = 0; row < 3; row++) {
		QWidget *button = table->indexWidget(model->index(row, int(ExtraBrowsersColumn::Delete)));
		ASSERT_NE(button, nullptr) << row;
		EXPECT_EQ(button->objectName(), "extraPanelDelete");
		EXPECT_EQ(button->property("class").toString(), "icon-trash");
		EXPECT_FALSE(static_cast<QPushButton *>(button)->icon().pixmap(16, 16).isNull()) << row;
		/* As high as the dock's name needs, and never below 20. */
		EXPECT_GE(table->rowHeight(row), 20);
		EXPECT_GE(table->rowHeight(row), table->fontMetrics().height() + 4) << row;
	}
	// The empty row has nothing to delete, so it gets no button.
	EXPECT_EQ(table->indexWidget(model->index(3, int(ExtraBrowsersColumn::Delete))), nullptr);
	EXPECT_EQ(model->index(1, 0).data().toString(), "One");
	EXPECT_EQ(model->index(3, 0).data().toString(), "");
	EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "URL");
	EXPECT_FALSE(model->flags(model->index(0, int(ExtraBrowsersColumn::Delete))) & Qt::ItemIsEditable);
	/* Placing the buttons sets row heights only: the fixed Delete column keeps the header's width even though the
	 * third button sits in row 2, the Delete column's number. */
	EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(int(ExtraBrowsersColumn::Delete)), QHeaderView::Fixed);
	EXPECT_EQ(table->columnWidth(int(ExtraBrowsersColumn::Delete)),
		  table->horizontalHeader()->defaultSectionSize());
}

TEST_F(ExtraBrowsersTest, TypingANewRowThenApplying)
{
	// Making a cell current is enough to open its editor; no double click or edit key is sent.
	table->setCurrentIndex(model->index(3, int(ExtraBrowsersColumn::Title)));
	QLineEdit *edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	QTest::keyClicks(edit, "  Four  ");
	QTest::keyClick(edit, Qt::Key_Tab);
	// Tab commits the trimmed title and moves on, but a title alone makes no row yet: it waits in
	// pendingTitle until the address is committed too.
	EXPECT_EQ(Current(), model->index(3, int(ExtraBrowsersColumn::Url)));
	EXPECT_EQ(model->pendingTitle, "Four");

	edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	QTest::keyClicks(edit, "https://four.example/");
	QTest::keyClick(edit, Qt::Key_Return);

	EXPECT_EQ(model->rowCount(), 5);
	EXPECT_EQ(model->rows.last().title, "Four");
	// -1 marks a row that has no dock yet; Apply creates the dock and puts its index, 3, here.
	EXPECT_EQ(model->rows.last().dockIndex, -1);
	EXPECT_TRUE(model->pendingTitle.isEmpty());
	EXPECT_TRUE(model->pendingUrl.isEmpty());
	EXPECT_NE(table->indexWidget(model->index(3, int(ExtraBrowsersColumn::Delete))), nullptr);
	EXPECT_EQ(main->browserDocks.size(), 3) << "nothing reaches the window before Apply";

	dialog->on_apply_clicked();
	ASSERT_EQ(main->browserDocks.size(), 4);
	EXPECT_EQ(main->browserDockTitles.last(), "Four");
	EXPECT_EQ(main->browserDockUrls.last(), "https://four.example/");
	EXPECT_TRUE(main->browserDocks.last()->isFloating());
	EXPECT_EQ(main->browserDocks.last()->property("uuid").toString().size(), 32);
	EXPECT_EQ(model->rows.last().dockIndex, 3);
}

TEST_F(ExtraBrowsersTest, DuplicateTitlesIgnoringCaseAreRefused)
{
	table->setCurrentIndex(model->index(1, int(ExtraBrowsersColumn::Title)));
	QLineEdit *edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	// "ZERO" equals the title of row 0 apart from case, so the model keeps "One" and the editor
	// text is put back.
	edit->setText("ZERO");
	QTest::keyClick(edit, Qt::Key_Return);
	EXPECT_EQ(model->rows[1].title, "One");
	EXPECT_EQ(edit->text(), "One");

	// The comparison has to leave out the row being edited, otherwise "ONE" would clash with its
	// own "One".
	edit->setText("ONE");
	QTest::keyClick(edit, Qt::Key_Return);
	EXPECT_EQ(model->rows[1].title, "ONE") << "a change of letter case of its own title is fine";

	edit->setText("   ");
	QTest::keyClick(edit, Qt::Key_Return);
	EXPECT_EQ(model->rows[1].title, "ONE") << "an existing row keeps its title when emptied";

	dialog->on_apply_clicked();
	// A rename has to reach the title list, the object name built from the title, the menu action
	// and the dock's own copy.
	EXPECT_EQ(main->browserDockTitles[1], "ONE");
	EXPECT_EQ(main->browserDocks[1]->objectName(), "ONE_extraBrowser");
	EXPECT_EQ(main->browserDocks[1]->toggleViewAction()->text(), "ONE");
	EXPECT_EQ(static_cast<BrowserDock *>(main->browserDocks[1].get())->dockTitle, "ONE");
}

TEST_F(ExtraBrowsersTest, EditedAddressReachesThePanel)
{
	table->setCurrentIndex(model->index(2, int(ExtraBrowsersColumn::Url)));
	QLineEdit *edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	edit->setText("https://changed.example/");
	// Key_Enter is the keypad key, which Qt reports separately from Key_Return; both commit.
	QTest::keyClick(edit, Qt::Key_Enter);
	dialog->on_apply_clicked();
	EXPECT_EQ(main->browserDockUrls[2], "https://changed.example/");
	QCefWidget *panel = static_cast<BrowserDock *>(main->browserDocks[2].get())->browserWidget;
	ASSERT_NE(panel, nullptr);
	EXPECT_EQ(panel->property("url").toString(), "https://changed.example/");
}

TEST_F(ExtraBrowsersTest, DeletedRowsAreRemovedLastFirst)
{
	// An ASSERT in here leaves the lambda, not the test.
	auto clickDelete = [this](int row) {
		auto *button = qobject_cast<QPushButton *>(
			table->indexWidget(model->index(row, int(ExtraBrowsersColumn::Delete))));
		ASSERT_NE(button, nullptr) << row;
		button->click();
	};
	clickDelete(2);
	clickDelete(0);
	// The clicks came as 2, then 0, but the indexes are kept ascending so that Apply can walk them
	// from the end. Removing dock 0 first would move "Two" to index 1 and leave 2 pointing past
	// the end.
	EXPECT_EQ(model->removedDockIndexes, (QList<int>{0, 2}));
	EXPECT_EQ(model->rowCount(), 2);

	// Watches the dock object, so that the check after Apply proves "One" was left in place and
	// not made anew.
	QPointer<QDockWidget> one = main->browserDocks[1].get();
	dialog->on_apply_clicked();
	EXPECT_EQ(main->browserDockTitles, QStringList{"One"});
	ASSERT_EQ(main->browserDocks.size(), 1);
	EXPECT_EQ(main->browserDocks[0].get(), one.data());
	EXPECT_TRUE(model->removedDockIndexes.isEmpty());

	clickDelete(0);
	dialog->on_apply_clicked();
	EXPECT_TRUE(main->browserDocks.isEmpty());
	EXPECT_FALSE(main->browserDockSeparator) << "the next browser dock makes a new separator";
}

TEST_F(ExtraBrowsersTest, KeyboardEdges)
{
	/* Backtab in the first title does nothing. */
	table->setCurrentIndex(model->index(0, int(ExtraBrowsersColumn::Title)));
	QLineEdit *edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	QTest::keyClick(edit, Qt::Key_Backtab);
	EXPECT_EQ(Current(), model->index(0, int(ExtraBrowsersColumn::Title)));

	/* Backtab elsewhere goes to the previous row's address; Tab from an address to the next title. */
	table->setCurrentIndex(model->index(1, int(ExtraBrowsersColumn::Title)));
	// Each move opens another editor, so it is looked up again for the next key.
	QTest::keyClick(EditorOf(table), Qt::Key_Backtab);
	EXPECT_EQ(Current(), model->index(0, int(ExtraBrowsersColumn::Url)));
	QTest::keyClick(EditorOf(table), Qt::Key_Tab);
	EXPECT_EQ(Current(), model->index(1, int(ExtraBrowsersColumn::Title)));

	/* Tab in the address of the empty row does nothing. */
	table->setCurrentIndex(model->index(3, int(ExtraBrowsersColumn::Url)));
	QTest::keyClick(EditorOf(table), Qt::Key_Tab);
	EXPECT_EQ(Current(), model->index(3, int(ExtraBrowsersColumn::Url)));

	/* Escape restores the model's text and is left to the editor. */
	table->setCurrentIndex(model->index(2, int(ExtraBrowsersColumn::Title)));
	edit = EditorOf(table);
	ASSERT_NE(edit, nullptr);
	edit->setText("Scribble");
	// The event goes straight to the filter so its result can be read: false means the key is not
	// consumed and the editor still gets it.
	QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
	ExtraBrowsersDelegate *delegate =
		static_cast<ExtraBrowsersDelegate *>(table->itemDelegateForColumn(int(ExtraBrowsersColumn::Title)));
	EXPECT_FALSE(delegate->eventFilter(edit, &escape));
	EXPECT_EQ(edit->text(), "Two");
	EXPECT_EQ(model->rows[2].title, "Two");
}

TEST_F(ExtraBrowsersTest, ClosingAppliesAndDeletesTheDialog)
{
	main->browserDocksDialog = dialog.data();
	model->rows[0].title = "Renamed";
	dialog->close();
	// Closing only schedules the deletion, and processEvents leaves deferred deletions alone at
	// this level, so they are sent explicitly.
	QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_FALSE(dialog);
	EXPECT_FALSE(main->browserDocksDialog);
	EXPECT_EQ(main->browserDockTitles[0], "Renamed");

	main->ManageBrowserDocks();
	ASSERT_TRUE(main->browserDocksDialog);
	QPointer<QWidget> first = main->browserDocksDialog;
	main->ManageBrowserDocks();
	EXPECT_EQ(main->browserDocksDialog, first) << "one dialog at a time";
	// This dialog is not the one the fixture tracks, so TearDown would not delete it first.
	delete first.data();
}

/* Without a main window: what Apply asks of the studio comes in an order that keeps every index valid (the edits
 * first, then the removals from the last dock down). */
TEST(ExtraBrowsersStudio, AppliedEditsReachTheStudioBeforeRemovalsLastFirst)
{
	FakeStudio studio;
	for (const char *title : {"Zero", "One", "Two"}) {
		studio.dockTitles << title;
		studio.dockUrls << QString("https://%1.example/").arg(title);
	}
	QWidget parent;
	auto *dialog = new ZOZExtraBrowsers(studio, &parent);
	QApplication::processEvents(); /* the queued Init places the delete buttons */
	ExtraBrowsersModel *model = dialog->Model();
	auto deleteRow = [&](int row) {
		auto *button = qobject_cast<QPushButton *>(
			dialog->Table()->indexWidget(model->index(row, int(ExtraBrowsersColumn::Delete))));
		ASSERT_NE(button, nullptr) << row;
		button->click();
	};
	// Removes "Zero", which moves "One" to row 0 and "Two" to row 1.
	deleteRow(0);
	deleteRow(1); /* "Two", now in the second row */
	ASSERT_EQ(model->rows.size(), 1);
	model->rows[0].title = "Uno";
	EXPECT_TRUE(studio.dockCalls.isEmpty()) << "nothing reaches the studio before Apply";

	dialog->on_apply_clicked();
	// The kept row still carries dock index 1, so its edit has to run while "One" is at 1. Then 2
	// goes before 0, and "Uno" ends at index 0.
	EXPECT_EQ(studio.dockCalls, QStringList({"update 1 Uno https://One.example/", "remove 2", "remove 0"}));
	EXPECT_EQ(studio.dockTitles, QStringList({"Uno"}));
	ASSERT_EQ(model->rows.size(), 1);
	EXPECT_EQ(model->rows[0].dockIndex, 0) << "the rows are read again from the studio";
	delete dialog;
}

} // namespace
