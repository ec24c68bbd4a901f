/* The scenes list widget: grid maths, list and grid layouts, and in-place renaming. */

#include "window/SceneRenameDelegate.hpp"
#include "window/SceneTree.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The width is divided by the tile width and rounded up: 300 / 150 gives 2, and one pixel more
// gives 3. A width or tile width of zero or less gives 0 columns, which the drop index below
// answers with -1.
TEST(SceneTreeMaths, ColumnsRoundUpAndNeedRoom)
{
	struct Case {
		int width, itemWidth, columns;
	} cases[] = {
		{399, 150, 3}, {300, 150, 2}, {301, 150, 3}, {150, 150, 1}, {1, 150, 1},
		{0, 150, 0},   {-20, 150, 0}, {399, 0, 0},   {399, -5, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.itemWidth));
		EXPECT_EQ(SceneTree::GridColumnCount(c.width, c.itemWidth), c.columns);
	}
}

// Each column is width / columns wide, 133 pixels here, so x 133 is already in column 1. top is
// added to y before the row is worked out: y 0 with top 48 is row 2 of 24 pixel tiles, index 2 * 3
// + 0 = 6. Without columns, width or tile height there is no slot and the result is -1.
TEST(SceneTreeMaths, DropIndexIsRowTimesColumnsPlusColumn)
{
	struct Case {
		int x, y, top, width, columns, height, index;
	} cases[] = {
		{0, 0, 0, 399, 3, 24, 0},    {140, 0, 0, 399, 3, 24, 1},  {398, 0, 0, 399, 3, 24, 2},
		{10, 24, 0, 399, 3, 24, 3},  {140, 30, 0, 399, 3, 24, 4}, {10, 0, 48, 399, 3, 24, 6},
		{133, 23, 0, 399, 3, 24, 1}, {10, 10, 0, 399, 0, 24, -1}, {10, 10, 0, 0, 3, 24, -1},
		{10, 10, 0, 399, 3, 0, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
		EXPECT_EQ(SceneTree::GridDropIndex(c.x, c.y, c.top, c.width, c.columns, c.height), c.index);
	}
}

TEST(SceneTreeMaths, PreviewSlotsMakeRoomAtTheDropIndex)
{
	/* Five tiles; the selected one (row 1) hovers over slot d; expected slots of rows 0, 2, 3, 4. */
	struct Case {
		int drop;
		int expected[4];
	} cases[] = {
		{0, {1, 2, 3, 4}}, {1, {0, 2, 3, 4}}, {2, {0, 1, 3, 4}}, {3, {0, 2, 2, 4}}, {4, {0, 2, 3, 3}},
	};
	const int rows[4] = {0, 2, 3, 4};
	for (const Case &c : cases) {
		SCOPED_TRACE("drop at " + std::to_string(c.drop));
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(SceneTree::GridPreviewSlot(rows[i], c.drop, 1), c.expected[i]) << "row " << rows[i];
	}
}

namespace {

// Four entries in a frameless list of 400 by 300, sizes on which the tile numbers in the tests
// depend. The tree needs a parent because grid mode also sets that widget's class property; the
// parent owns the tree and deletes it.
class SceneTreeLayout : public testing::Test {
protected:
	void SetUp() override
	{
		parent = std::make_unique<QWidget>();
		tree = new SceneTree(parent.get());
		tree->setFrameShape(QFrame::NoFrame);
		tree->resize(400, 300);
		for (int i = 0; i < 4; i++)
			tree->addItem(QString("Scene %1").arg(i + 1));
	}

	std::unique_ptr<QWidget> parent;
	SceneTree *tree = nullptr;
};

} // namespace

// One pixel is kept back from the 400, then 399 / 150 rounds up to 3 columns of 399 / 3 = 133.
TEST_F(SceneTreeLayout, GridOf400PixelsHasThreeColumnsOf133By24)
{
	tree->SetGridMode(true);
	EXPECT_TRUE(tree->GetGridMode());
	EXPECT_EQ(parent->property("class").toString(), "list-grid");
	EXPECT_EQ(tree->viewMode(), QListView::IconMode);
	// The four tiles take two rows, 48 of 300 pixels, so no scroll bar is needed.
	EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
	EXPECT_EQ(tree->gridSize(), QSize(133, 24));
	for (int i = 0; i < tree->count(); i++)
		EXPECT_EQ(tree->item(i)->sizeHint(), QSize(133, 24));

	/* A new entry gets the tile size at once. */
	tree->addItem("Late");
	EXPECT_EQ(tree->item(tree->count() - 1)->sizeHint(), QSize(133, 24));
	// Qt's setViewMode also changes the movement and drag settings, so the drag mode is checked
	// after each switch.
	EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::InternalMove);

	tree->SetGridMode(false);
	EXPECT_EQ(parent->property("class").toString(), "");
	EXPECT_EQ(tree->viewMode(), QListView::ListMode);
	EXPECT_FALSE(tree->gridSize().isValid());
	// The hints must be cleared, not just changed, or the entries would keep their tile size in
	// the plain list.
	for (int i = 0; i < tree->count(); i++)
		EXPECT_FALSE(tree->item(i)->data(Qt::SizeHintRole).isValid());
	EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::InternalMove);
}

// 64 tiles in three columns need 22 rows, or 528 pixels, more than the 300 there are.
TEST_F(SceneTreeLayout, ScrollBarIsShownAndCountedOnlyWhenTilesOverflow)
{
	for (int i = 0; i < 60; i++)
		tree->addItem(QString("More %1").arg(i));
	tree->SetGridMode(true);
	tree->SetGridMode(true);
	EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
	// The bar's width depends on the style, so the expected size is worked out here. A bar of 15
	// pixels would leave 384, still 3 columns, of 128 each.
	int width = 399 - tree->verticalScrollBar()->sizeHint().width();
	int columns = SceneTree::GridColumnCount(width, 150);
	EXPECT_EQ(tree->gridSize(), QSize(width / columns, 24));
}

TEST_F(SceneTreeLayout, NoRoomOrNoTileHeightLeavesTheGridAlone)
{
	tree->SetGridMode(true);
	// Width 0 gives no columns; the earlier grid size is kept and nothing is divided by zero.
	tree->resize(0, 300);
	tree->SetGridMode(true);
	EXPECT_EQ(tree->gridSize(), QSize(133, 24));

	// Gives the room back first, so that the tile height is the only thing missing.
	tree->resize(400, 300);
	tree->setProperty("gridItemHeight", 0);
	tree->SetGridMode(true);
	EXPECT_EQ(tree->gridSize(), QSize(133, 24));

	tree->setProperty("gridItemHeight", 30);
	tree->setProperty("gridItemWidth", 200);
	// Calling it again while already in grid mode lays out anew with the changed properties: 399 /
	// 200 rounds up to 2 columns of 199.
	tree->SetGridMode(true);
	EXPECT_EQ(tree->gridSize(), QSize(199, 30));
}

TEST_F(SceneTreeLayout, DropFromAnotherWidgetEmitsNoReorder)
{
	QSignalSpy reordered(tree, &SceneTree::scenesReordered);
	QMimeData data;
	data.setText("Scene 9");
	// A hand-made event outside a real drag has no source widget, so the tree cannot take it for a
	// move of its own entries.
	QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(tree->viewport(), &drop);
	// wait returns false once 300 ms pass without the signal, so a reorder emitted late through
	// the event loop is caught too.
	EXPECT_FALSE(reordered.wait(300));
	EXPECT_EQ(tree->count(), 4);
}

namespace {

struct EditorRun {
	QString closedText;
	int closes = 0;
	QAbstractItemDelegate::EndEditHint hint = QAbstractItemDelegate::NoHint;
};

} // namespace

TEST_F(SceneTreeLayout, EscapeBringsBackTheOriginalNameAndTabDoesNotMoveOn)
{
	parent->show();
	// A view does not take ownership of its delegate, so the tree is made its parent.
	auto *delegate = new SceneRenameDelegate(tree);
	tree->setItemDelegate(delegate);

	struct KeyCase {
		// closedText is compared only where closes is true.
		const char *name;
		const char *typed;
		Qt::Key key;
		bool closes;
		const char *closedText;
	} cases[] = {
		{"escape after several edits", "abc", Qt::Key_Escape, true, "Scene 1"},
		{"escape without edits", "", Qt::Key_Escape, true, "Scene 1"},
		{"tab", "xy", Qt::Key_Tab, false, ""},
		{"backtab", "xy", Qt::Key_Backtab, false, ""},
	};
	for (const KeyCase &c : cases) {
		SCOPED_TRACE(c.name);
		EditorRun run;
		auto connection = QObject::connect(delegate, &QAbstractItemDelegate::closeEditor,
						   [&run](QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
							   run.closes++;
							   // Read at the moment of closing, which shows that the editor itself
							   // went back to the old name and not just the entry.
							   run.closedText = qobject_cast<QLineEdit *>(editor)->text();
							   run.hint = hint;
						   });
		QListWidgetItem *entry = tree->item(0);
		// Entries of a QListWidget are not editable by default, and editItem would open no editor.
		entry->setFlags(entry->flags() | Qt::ItemIsEditable);
		tree->setCurrentItem(entry);
		tree->editItem(entry);
		auto *editor = tree->findChild<QLineEdit *>();
		ASSERT_NE(editor, nullptr);
		// The whole name starts out selected. End drops that selection, so the backspace takes off
		// only the "1", and typing "abc" makes "Scene abc".
		EXPECT_EQ(editor->selectedText(), "Scene 1");

		/* Several edit steps: a backspace, then typing. */
		QTest::keyClick(editor, Qt::Key_End);
		QTest::keyClick(editor, Qt::Key_Backspace);
		QTest::keyClicks(editor, c.typed);
		QTest::keyClick(editor, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

		if (c.closes) {
			EXPECT_EQ(run.closes, 1);
			EXPECT_EQ(run.closedText, c.closedText);
			EXPECT_EQ(tree->item(0)->text(), "Scene 1");
		} else {
			// Puts the name back for the next case, whatever the key did to the entry.
			tree->item(0)->setText("Scene 1");
			EXPECT_NE(run.hint, QAbstractItemDelegate::EditNextItem);
			EXPECT_NE(run.hint, QAbstractItemDelegate::EditPreviousItem);
			if (QLineEdit *open = tree->findChild<QLineEdit *>())
				QTest::keyClick(open, Qt::Key_Escape);
		}
		// The lambda refers to run, which ends with this pass, so the connection must not outlive
		// it.
		QObject::disconnect(connection);
		// Closed editors are deleted later; doing it now keeps findChild from returning the old
		// one in the next pass.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	}
}
