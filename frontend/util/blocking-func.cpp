/*
 * Runs work on a worker thread while the caller waits in a nested event loop, either a plain one
 * or a message box's. The worker ends that loop with a queued call, and the caller then joins the
 * thread. The counter stays raised throughout, so nested waits add up.
 */
#include "util/blocking-func.hpp"

#include <QEventLoop>
#include <QMessageBox>

#include <memory>

std::atomic<int> blocking_func_count{0};
bool threaded_message_boxes_enabled = false;

QThread *MakeQuickThread(std::function<void()> work)
{
	return new QuickThread(std::move(work));
}

void ExecuteFuncSafeBlock(std::function<void()> work)
{
	QEventLoop loop;
	blocking_func_count++;
	std::unique_ptr<QThread> thread(MakeQuickThread([&]() {
		work();
		// Queued, so a worker that finishes before exec() starts still ends the loop once it runs.
		QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
	}));
	thread->start();
	loop.exec();
	// The worker uses this function's locals, so it must have ended before they are destroyed.
	thread->wait();
	blocking_func_count--;
}

void ExecuteFuncSafeBlockMsgBox(std::function<void()> work, const QString &title, const QString &text)
{
	if (!threaded_message_boxes_enabled) {
		ExecuteFuncSafeBlock(std::move(work));
		return;
	}

	QMessageBox box;
	box.setWindowFlags(box.windowFlags() & ~Qt::WindowCloseButtonHint);
	box.setWindowTitle(title);
	box.setText(text);
	box.setStandardButtons(QMessageBox::NoButton);

	blocking_func_count++;
	std::unique_ptr<QThread> thread(MakeQuickThread([&]() {
		work();
		QMetaObject::invokeMethod(&box, "accept", Qt::QueuedConnection);
	}));
	thread->start();
	box.exec();
	thread->wait();
	blocking_func_count--;
}

void SetThreadedMessageBoxesEnabled(bool enabled)
{
	threaded_message_boxes_enabled = enabled;
}
