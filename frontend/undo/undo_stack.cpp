/*
 * Keeps two queues of edits, newest at the front, and moves entries between them while their
 * callbacks replay the change. A new edit goes to the front of the undo queue and empties the redo
 * queue, since undone edits no longer follow from the present state. Pauses are counted, so
 * disable and enable pairs may nest, and while one lasts edits are neither recorded nor replayed.
 */
#include "undo/undo_stack.hpp"

#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QAction>
#include <QWidget>

undo_stack::undo_stack(QWidget *formOwner) : form(formOwner)
{
	repeat_timer.setSingleShot(true);
	repeat_timer.setInterval(REPEAT_INTERVAL_MS);
	connect(&repeat_timer, &QTimer::timeout, this, &undo_stack::reset_repeatable_state);
}

QAction *undo_stack::undo_action()
{
	// While the form has no such child the pointer stays null and the next call searches again, so
	// callers test for null.
	if (!undoAction && form)
		undoAction = form->findChild<QAction *>(QStringLiteral("actionMainUndo"));
	return undoAction;
}

QAction *undo_stack::redo_action()
{
	if (!redoAction && form)
		redoAction = form->findChild<QAction *>(QStringLiteral("actionMainRedo"));
	return redoAction;
}

static void name_action(QAction *action, const char *itemKey, const QString &name)
{
	if (action) {
		action->setText(QTStr(itemKey).arg(name));
		action->setEnabled(true);
	}
}

static void reset_action(QAction *action, const char *key)
{
	if (action) {
		action->setText(QTStr(key));
		action->setDisabled(true);
	}
}

void undo_stack::reset_repeatable_state()
{
	last_repeatable = false;
}

void undo_stack::add_action(const QString &name, const undo_callback &undo, const undo_callback &redo,
			    const std::string &undo_data, const std::string &redo_data, bool repeatable)
{
	if (!is_recording())
		return;

	/* The bound holds before the merge test too, so a merge on a full history still drops the oldest edit. */
	while (undo_queue.size() >= MAX_ENTRIES)
		undo_queue.pop_back();

	// Each start begins the 3000 ms anew: edits at 0, 2 and 4 seconds form one run.
	if (repeatable)
		repeat_timer.start();

	if (last_repeatable && repeatable && !undo_queue.empty() && name == undo_queue.front().name) {
		undo_entry &newest = undo_queue.front();
		// Only the redo side is replaced: moving a value from 1 to 2 and then to 3 leaves one
		// entry that undoes to 1 and redoes to 3. The redo queue needs no clearing here, because
		// last_repeatable is true only after an add that emptied it, and undo resets the flag.
		newest.redo = redo;
		newest.redo_data = redo_data;
		return;
	}

	undo_queue.push_front(undo_entry{name, undo_data, redo_data, undo, redo});
	last_repeatable = repeatable;
	redo_queue.clear();

	name_action(undo_action(), "Undo.Item.Undo", name);
	reset_action(redo_action(), "Undo.Redo");
}

void undo_stack::undo()
{
	if (undo_queue.empty() || !is_recording())
		return;

	// Keeps the next edit from merging into whichever entry becomes the newest after the replay.
	last_repeatable = false;

	/* Taken out before the callback runs: a callback that records an edit itself would otherwise make the pop
	 * below remove that new edit and leave this one in both queues. */
	const undo_entry entry = undo_queue.front();
	undo_queue.pop_front();
	entry.undo(entry.undo_data);
	redo_queue.push_front(entry);

	name_action(redo_action(), "Undo.Item.Redo", entry.name);
	if (!undo_queue.empty())
		name_action(undo_action(), "Undo.Item.Undo", undo_queue.front().name);
	else
		reset_action(undo_action(), "Undo.Undo");
}

void undo_stack::redo()
{
	if (redo_queue.empty() || !is_recording())
		return;

	last_repeatable = false;

	const undo_entry entry = redo_queue.front();
	redo_queue.pop_front();
	entry.redo(entry.redo_data);
	undo_queue.push_front(entry);

	name_action(undo_action(), "Undo.Item.Undo", entry.name);
	if (!redo_queue.empty())
		name_action(redo_action(), "Undo.Item.Redo", redo_queue.front().name);
	else
		reset_action(redo_action(), "Undo.Redo");
}

void undo_stack::clear()
{
	undo_queue.clear();
	redo_queue.clear();
	last_repeatable = false;
	reset_action(undo_action(), "Undo.Undo");
	reset_action(redo_action(), "Undo.Redo");
}

void undo_stack::disable()
{
	if (disable_count == 0 && enabled) {
		last_repeatable = false;
		if (QAction *action = undo_action())
			action->setDisabled(true);
		if (QAction *action = redo_action())
			action->setDisabled(true);
	}
	disable_count++;
}

void undo_stack::enable()
{
	/* An unpaired enable would leave the count negative and stop recording for good. */
	if (disable_count <= 0) {
		blog(LOG_WARNING, "undo_stack::enable called without a matching disable");
		disable_count = 0;
		return;
	}

	disable_count--;
	if (disable_count == 0 && enabled) {
		last_repeatable = false;
		// Read from the queues, since clear may have emptied them during the pause.
		if (QAction *action = undo_action())
			action->setEnabled(!undo_queue.empty());
		if (QAction *action = redo_action())
			action->setEnabled(!redo_queue.empty());
	}
}
