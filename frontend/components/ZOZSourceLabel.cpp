#include "ZOZSourceLabel.hpp"

#include <callback/calldata.h>

#include <QPointer>

ZOZSourceLabel::ZOZSourceLabel(const zoz_source_t *source, QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
	zoz_source_t *src = const_cast<zoz_source_t *>(source);
	if (!src)
		return;
	setText(QString::fromUtf8(zoz_source_get_name(src)));
	signal_handler_t *handler = zoz_source_get_signal_handler(src);
	renamedSignal = ZOZSignal(handler, "rename", &ZOZSourceLabel::SourceRenamed, this);
	removedSignal = ZOZSignal(handler, "remove", &ZOZSourceLabel::SourceRemoved, this);
	destroyedSignal = ZOZSignal(handler, "destroy", &ZOZSourceLabel::SourceDestroyed, this);
}

ZOZSourceLabel::~ZOZSourceLabel()
{
	renamedSignal.Disconnect();
	removedSignal.Disconnect();
	destroyedSignal.Disconnect();
}

void ZOZSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
	auto *label = static_cast<ZOZSourceLabel *>(data);
	const char *name = calldata_string(params, "new_name");
	QString text = QString::fromUtf8(name ? name : "");
	/* The signal may come from any thread; the text is applied on the label's own thread. */
	QMetaObject::invokeMethod(label, [label, text]() {
		label->setText(text);
		QByteArray utf8 = text.toUtf8();
		emit label->Renamed(utf8.constData());
	});
}

void ZOZSourceLabel::SourceRemoved(void *data, calldata_t *)
{
	auto *label = static_cast<ZOZSourceLabel *>(data);
	QMetaObject::invokeMethod(label, [label]() { emit label->Removed(); });
}

void ZOZSourceLabel::SourceDestroyed(void *data, calldata_t *)
{
	auto *label = static_cast<ZOZSourceLabel *>(data);
	/* The handler dies with its source: forget it instead of disconnecting from it later. */
	label->renamedSignal.handler = nullptr;
	label->removedSignal.handler = nullptr;
	label->destroyedSignal.handler = nullptr;
	QMetaObject::invokeMethod(label, [label]() { emit label->Destroyed(); });
}
