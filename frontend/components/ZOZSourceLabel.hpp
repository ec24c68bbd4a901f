#pragma once

#include "window/ZOZBasic.hpp"

#include <QLabel>

/* A label that shows a source's name and follows its "rename", "remove" and "destroy" signals. */
class ZOZSourceLabel : public QLabel {
	Q_OBJECT

public:
	/* Shows the name of `source` (borrowed; no reference is kept) and connects its signals. */
	ZOZSourceLabel(const zoz_source_t *source, QWidget *parent = nullptr,
		       Qt::WindowFlags flags = Qt::WindowFlags());
	~ZOZSourceLabel() override;

signals:
	void Renamed(const char *name);
	void Removed();
	void Destroyed();

protected:
	static void SourceRenamed(void *data, calldata_t *params);
	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceDestroyed(void *data, calldata_t *params);

private:
	ZOZSignal renamedSignal;
	ZOZSignal removedSignal;
	ZOZSignal destroyedSignal;
};
