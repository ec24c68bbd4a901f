/* The edit history: undo/redo walks, the 5000 bound, merging of repeatable edits, pausing and the menu actions. */

#include "undo/undo_stack.hpp"

#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include <string>
#include <vector>

namespace {

/* Menu texts as the running locale writes them: "Undo.Item.Undo" with the name, or the bare "Undo.Undo". */
QString Text(const char *key, const char *name = nullptr)
{
	return name ? QTStr(key).arg(name) : QTStr(key);
}
QString UndoText(const char *name = nullptr)
{
	return name ? Text("Undo.Item.Undo", name) : Text("Undo.Undo");
}
QString RedoText(const char *name = nullptr)
{
	return name ? Text("Undo.Item.Redo", name) : Text("Undo.Redo");
}

/* A form owner with the two Edit-menu actions, disabled as the form creates them, and a value edited through the
 * history: each recorded edit sets `value` from its undo or redo text. */
class UndoStackTest : public testing::Test {
protected:
	UndoStackTest()
	{
		undoAction = new QAction(&form);
		undoAction->setObjectName("actionMainUndo");
		undoAction->setEnabled(false);
		redoAction = new QAction(&form);
		redoAction->setObjectName("actionMainRedo");
		redoAction->setEnabled(false);
	}

	/* Records the edit `from` -> `to` under `name`, applying it as a caller does. */
	void Edit(const QString &name, const std::string &from, const std::string &to, bool repeatable = false)
	{
		value = to;
		history.add_action(name, set, set, from, to, repeatable);
	}

	QWidget form;
	QAction *undoAction;
	QAction *redoAction;
	undo_stack history{&form};
	std::string value = "0";
	undo_callback set = [this](const std::string &data) { value = data; };
};

TEST_F(UndoStackTest, UndoAndRedoWalkThroughTheStates)
{
	Edit("Move", "0", "1");
	Edit("Resize", "1", "2");
	Edit("Rename", "2", "3");

	/* Each step: action, expected value, undo text/enabled, redo text/enabled. */
	struct Step {
		bool undo;
		const char *value;
		QString undoText;
		bool undoEnabled;
		QString redoText;
		bool redoEnabled;
	};
	const Step steps[] = {
		{true, "2", UndoText("Resize"), true, RedoText("Rename"), true},
		{true, "1", UndoText("Move"), true, RedoText("Resize"), true},
		{true, "0", UndoText(), false, RedoText("Move"), true},
		{true, "0", UndoText(), false, RedoText("Move"), true}, /* empty undo queue: nothing happens */
		{false, "1", UndoText("Move"), true, RedoText("Resize"), true},
		{false, "2", UndoText("Resize"), true, RedoText("Rename"), true},
		{false, "3", UndoText("Rename"), true, RedoText(), false},
		{false, "3", UndoText("Rename"), true, RedoText(), false},
	};
	int index = 0;
	for (const Step &step : steps) {
		SCOPED_TRACE(index++);
		if (step.undo)
			history.undo();
		else
			history.redo();
		EXPECT_EQ(value, step.value);
		EXPECT_EQ(undoAction->text(), step.undoText);
		EXPECT_EQ(undoAction->isEnabled(), step.undoEnabled);
		EXPECT_EQ(redoAction->text(), step.redoText);
		EXPECT_EQ(redoAction->isEnabled(), step.redoEnabled);
	}
}

TEST_F(UndoStackTest, NewEditAfterUndoDropsTheRedoQueue)
{
	Edit("A", "0", "1");
	Edit("B", "1", "2");
	history.undo();
	ASSERT_EQ(history.redo_count(), 1u);

	Edit("C", "1", "5");
	EXPECT_EQ(history.redo_count(), 0u);
	EXPECT_FALSE(redoAction->isEnabled());
	EXPECT_EQ(redoAction->text(), RedoText());
	EXPECT_EQ(undoAction->text(), UndoText("C"));
	history.redo();
	EXPECT_EQ(value, "5");
}

TEST_F(UndoStackTest, HistoryKeepsAtMostFiveThousandEditsAlsoOnAMergingAdd)
{
	for (int i = 0; i < 5001; i++)
		Edit(QString("Edit %1").arg(i), std::to_string(i), std::to_string(i + 1));
	EXPECT_EQ(history.undo_count(), 5000u);

	/* The oldest edit (0 -> 1) is gone: undoing everything stops at 1. */
	for (int i = 0; i < 5001; i++)
		history.undo();
	EXPECT_EQ(value, "1");

	/* A full history whose newest edit absorbs a repeat still loses its oldest entry. */
	history.clear();
	for (int i = 0; i < 4999; i++)
		Edit("Fill", "x", "y");
	Edit("Drag", "a", "b", true);
	ASSERT_EQ(history.undo_count(), 5000u);
	Edit("Drag", "b", "c", true);
	EXPECT_EQ(history.undo_count(), 4999u);
	history.undo();
	EXPECT_EQ(value, "a");
}

TEST_F(UndoStackTest, RepeatableEditsOfOneNameMergeUntilTheRunEnds)
{
	Edit("Volume", "0", "1", true);
	Edit("Volume", "1", "2", true);
	Edit("Volume", "2", "3", true);
	EXPECT_EQ(history.undo_count(), 1u);

	history.undo();
	EXPECT_EQ(value, "0"); /* the state before the first edit of the run */
	history.redo();
	EXPECT_EQ(value, "3"); /* the state after the last one */

	/* What ends a run: the repeat timer, another name, or a plain edit in between. */
	history.clear();
	Edit("Volume", "0", "1", true);
	history.reset_repeatable_state();
	Edit("Volume", "1", "2", true);
	EXPECT_EQ(history.undo_count(), 2u);

	Edit("Balance", "2", "3", true);
	EXPECT_EQ(history.undo_count(), 3u);

	Edit("Rename", "3", "4");
	Edit("Balance", "4", "5", true);
	EXPECT_EQ(history.undo_count(), 5u);
}

TEST_F(UndoStackTest, MergingAddLeavesTheRedoQueueAlone)
{
	Edit("Other", "0", "1");
	Edit("Drag", "1", "2", true);
	history.undo();
	history.redo();
	ASSERT_EQ(history.redo_count(), 0u);

	Edit("Drag", "2", "3", true);
	Edit("Drag", "3", "4", true);
	history.undo();
	EXPECT_EQ(history.redo_count(), 1u);
	Edit("Drag", "2", "6", true); /* undo ended the run: a new entry, the redo queue is dropped */
	EXPECT_EQ(history.redo_count(), 0u);
}

TEST_F(UndoStackTest, PausedHistoryRecordsAndReplaysNothing)
{
	Edit("A", "0", "1");
	Edit("B", "1", "2");
	history.undo();

	history.disable();
	history.disable();
	EXPECT_FALSE(undoAction->isEnabled());
	EXPECT_FALSE(redoAction->isEnabled());

	Edit("C", "1", "9");
	history.undo();
	history.redo();
	EXPECT_EQ(value, "9");
	EXPECT_EQ(history.undo_count(), 1u);

	history.enable();
	EXPECT_FALSE(history.is_recording());
	history.enable();
	EXPECT_TRUE(history.is_recording());
	EXPECT_TRUE(undoAction->isEnabled());
	EXPECT_TRUE(redoAction->isEnabled());
}

TEST_F(UndoStackTest, EnableWithoutDisableIsIgnoredAndEmptyQueuesStayDisabled)
{
	history.enable(); /* unpaired: must not leave recording off for good */
	EXPECT_TRUE(history.is_recording());

	history.disable();
	history.enable();
	EXPECT_FALSE(undoAction->isEnabled());
	EXPECT_FALSE(redoAction->isEnabled());

	Edit("A", "0", "1");
	EXPECT_EQ(history.undo_count(), 1u);
}

TEST_F(UndoStackTest, ClearWhilePausedKeepsThePause)
{
	Edit("A", "0", "1");
	history.disable();
	history.clear();
	EXPECT_EQ(history.undo_count(), 0u);
	EXPECT_EQ(undoAction->text(), UndoText());
	EXPECT_FALSE(history.is_recording());
	history.enable();
	EXPECT_TRUE(history.is_recording());
}

TEST_F(UndoStackTest, CallbackMayRecordWhileBeingReplayed)
{
	/* A callback that records another edit (as some editors do) must not corrupt the entry being moved. */
	undo_callback nested = [this](const std::string &data) {
		value = data;
		history.add_action("Nested", set, set, "n0", "n1", false);
	};
	history.add_action("Outer", nested, set, "u", "r", false);
	history.undo();
	EXPECT_EQ(value, "u");
	EXPECT_EQ(history.undo_count(), 1u);
	EXPECT_EQ(undoAction->text(), UndoText("Nested"));
	history.undo();
	EXPECT_EQ(value, "n0");
	EXPECT_EQ(history.undo_count(), 0u);
}

} // namespace
