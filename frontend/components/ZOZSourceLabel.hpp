#pragma once

#include <zoz.h>

#include <QLabel>

#include <functional>

/* A label that shows a source's name and follows its "rename", "remove" and "destroy" signals. */
class ZOZSourceLabel : public QLabel {
	Q_OBJECT

public:
	/* Shows the name of `source` (borrowed; only a weak reference is kept) and connects its signals. */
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
	/* What the source's handlers reach instead of the label: the label and the source end on different
	 * threads, so whichever of the two goes last frees it. */
	struct Link;
	static void Notify(Link *link, std::function<void(ZOZSourceLabel *)> action);

	Link *link = nullptr;
	zoz_weak_source_t *weakSource = nullptr;
};
