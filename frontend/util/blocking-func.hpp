#pragma once

/* Work that must finish before the interface goes on, run on a worker thread while the interface keeps handling
 * events. */

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

/* Non-zero while a blocking call waits inside its own event loop; changed only by atomic increment and decrement. */
extern std::atomic<int> blocking_func_count;

/* Whether ExecuteFuncSafeBlockMsgBox shows its waiting box (interface thread only). */
extern bool threaded_message_boxes_enabled;

/* A thread that runs one piece of work once. */
class QuickThread : public QThread {
public:
	explicit QuickThread(std::function<void()> work) : work(std::move(work)) {}

protected:
	void run() override { work(); }

private:
	std::function<void()> work;
};

/* A new thread (not started, no parent) that runs `work` once; the caller deletes it. */
QThread *MakeQuickThread(std::function<void()> work);

/* Runs `work` on a worker thread and returns when it has finished, handling events meanwhile. */
void ExecuteFuncSafeBlock(std::function<void()> work);

/* Like ExecuteFuncSafeBlock, behind a box without buttons that shows `title` and `text` when threaded message
 * boxes are enabled. */
void ExecuteFuncSafeBlockMsgBox(std::function<void()> work, const QString &title, const QString &text);

/* Switches the waiting box of ExecuteFuncSafeBlockMsgBox on or off. */
void SetThreadedMessageBoxesEnabled(bool enabled);
