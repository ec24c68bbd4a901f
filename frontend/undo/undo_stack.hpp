#pragma once

/* The studio's single undo and redo history behind the Edit menu's Undo and Redo actions. */

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

class QAction;
class QWidget;

/* Replays one side of an edit from its data text. */
using undo_callback = std::function<void(const std::string &data)>;

/* One recorded edit: its name and the two callbacks with their data texts. */
struct undo_entry {
	QString name;
	std::string undo_data;
	std::string redo_data;
	undo_callback undo;
	undo_callback redo;
};

/* Bounded history of edits; UI thread only. The actions "actionMainUndo" and "actionMainRedo" are looked up among
 * the children of the form owner when they are first needed, so the history may be built before the form. */
class undo_stack : public QObject {
	Q_OBJECT

public:
	/* Most entries the undo queue keeps after an add. */
	static constexpr size_t MAX_ENTRIES = 5000;
	/* Longest pause between two repeatable edits of one name that still merge them. */
	static constexpr int REPEAT_INTERVAL_MS = 3000;

	/* Builds an empty history whose menu actions are children of `formOwner` (borrowed). */
	explicit undo_stack(QWidget *formOwner);

	/* Records one edit unless recording is paused; repeatable edits of one name merge within the repeat interval.
	 */
	void add_action(const QString &name, const undo_callback &undo, const undo_callback &redo,
			const std::string &undo_data, const std::string &redo_data, bool repeatable);
	/* Undoes the newest edit. */
	void undo();
	/* Redoes the newest undone edit. */
	void redo();
	/* Forgets both queues, whatever the pause state. */
	void clear();
	/* Pauses recording and replay; pairs with enable. */
	void disable();
	/* Ends one disable; an enable without a matching disable is ignored with a warning. */
	void enable();

	/* Number of edits that can be undone. */
	size_t undo_count() const { return undo_queue.size(); }
	/* Number of edits that can be redone. */
	size_t redo_count() const { return redo_queue.size(); }
	/* Whether add, undo and redo currently act. */
	bool is_recording() const { return disable_count == 0 && enabled; }

public slots:
	/* Ends the current run of repeatable edits. */
	void reset_repeatable_state();

private:
	QAction *undo_action();
	QAction *redo_action();

	QWidget *form;
	QPointer<QAction> undoAction;
	QPointer<QAction> redoAction;
	std::deque<undo_entry> undo_queue;
	std::deque<undo_entry> redo_queue;
	int32_t disable_count = 0;
	bool enabled = true;
	bool last_repeatable = false;
	QTimer repeat_timer;
};
