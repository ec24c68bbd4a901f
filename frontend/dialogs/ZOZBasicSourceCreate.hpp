#pragma once

#include "util/ZOZRef.hpp"

#include <QObject>
#include <QString>

class StudioContext;

/* Creates a source of type `id` named `name` in the current scene of `studio` with the settings "width", "height" and
 * "url"; the source and its item go to the out arguments; false when nothing was created. */
bool CreateSourceInCurrentScene(StudioContext &studio, const char *id, const char *name, bool visible, int width,
				int height, const char *url, ZOZSource &newSource, ZOZSceneItem &newItem);

/* Creates one overlay source in the current scene without a dialog, recorded as one undo entry. */
class ZOZBasicSourceCreate : public QObject {
	Q_OBJECT

public:
	/* Chooses a free name for a new source of type `id` in `studio`; creates nothing yet. */
	ZOZBasicSourceCreate(StudioContext &studio, const QString &id);

	/* Creates the source showing `url` at `width` x `height`; true when it was created, added and recorded. */
	bool exec(const QString &url, int width, int height);

	/* The name chosen at construction. */
	const QString &Name() const { return name; }

	/* The source made by exec; empty before and after a failed exec. */
	ZOZSource createdSource;

private:
	StudioContext &studio;
	QString id;
	QString name;
};
