#include "ZOZSourceLabel.hpp"

#include <callback/calldata.h>
#include <callback/signal.h>

#include <QThread>

#include <mutex>

struct ZOZSourceLabel::Link {
	std::mutex mutex;
	ZOZSourceLabel *label = nullptr;
	bool destroyed = false;
};

static const char *const labelSignals[] = {"rename", "remove", "destroy"};

ZOZSourceLabel::ZOZSourceLabel(const zoz_source_t *source, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
	zoz_source_t *src = const_cast<zoz_source_t *>(source);
	if (!src)
		return;
	setText(QString::fromUtf8(zoz_source_get_name(src)));

	link = new Link;
	link->label = this;
	weakSource = zoz_source_get_weak_source(src);
	signal_handler_t *handler = zoz_source_get_signal_handler(src);
	const signal_callback_t callbacks[] = {SourceRenamed, SourceRemoved, SourceDestroyed};
	for (size_t i = 0; i < std::size(labelSignals); i++)
		signal_handler_connect(handler, labelSignals[i], callbacks[i], link);
}

ZOZSourceLabel::~ZOZSourceLabel()
{
	if (!link)
		return;

	bool destroyed;
	{
		std::lock_guard<std::mutex> lock(link->mutex);
		link->label = nullptr;
		destroyed = link->destroyed;
	}

	if (destroyed) {
		/* The source has gone and its handler with it: nothing to disconnect. */
		delete link;
	} else if (zoz_source_t *source = zoz_weak_source_get_source(weakSource)) {
		/* Held alive, the source cannot be destroyed while its handlers are taken off. */
		signal_handler_t *handler = zoz_source_get_signal_handler(source);
		const signal_callback_t callbacks[] = {SourceRenamed, SourceRemoved, SourceDestroyed};
		for (size_t i = 0; i < std::size(labelSignals); i++)
			signal_handler_disconnect(handler, labelSignals[i], callbacks[i], link);
		zoz_source_release(source);
		delete link;
	}
	/* Otherwise the source is being destroyed; its "destroy" handler frees the link. */
	zoz_weak_source_release(weakSource);
}

/* Runs `action` with the label while it lives: at once on the label's own thread, queued from any other. */
void ZOZSourceLabel::Notify(Link *link, std::function<void(ZOZSourceLabel *)> action)
{
	std::unique_lock<std::mutex> lock(link->mutex);
	ZOZSourceLabel *label = link->label;
	if (!label)
		return;
	if (QThread::currentThread() == label->thread()) {
		lock.unlock();
		action(label);
		return;
	}
	QMetaObject::invokeMethod(
		label, [label, action]() { action(label); }, Qt::QueuedConnection);
}

void ZOZSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
	const char *name = calldata_string(params, "new_name");
	QString text = QString::fromUtf8(name ? name : "");
	Notify(static_cast<Link *>(data), [text](ZOZSourceLabel *label) {
		label->setText(text);
		QByteArray utf8 = text.toUtf8();
		emit label->Renamed(utf8.constData());
	});
}

void ZOZSourceLabel::SourceRemoved(void *data, calldata_t *)
{
	Notify(static_cast<Link *>(data), [](ZOZSourceLabel *label) { emit label->Removed(); });
}

void ZOZSourceLabel::SourceDestroyed(void *data, calldata_t *)
{
	auto *link = static_cast<Link *>(data);
	bool orphaned;
	{
		std::lock_guard<std::mutex> lock(link->mutex);
		link->destroyed = true;
		orphaned = !link->label;
		/* The label cannot go while the lock is held; its own thread learns of the end queued. */
		if (!orphaned) {
			ZOZSourceLabel *label = link->label;
			QMetaObject::invokeMethod(
				label, [label]() { emit label->Destroyed(); }, Qt::QueuedConnection);
		}
	}
	if (orphaned)
		delete link;
}
