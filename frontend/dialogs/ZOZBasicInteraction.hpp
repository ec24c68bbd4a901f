#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

/* The interaction window of one source. */
class ZOZBasicInteraction : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicInteraction(QWidget *parent, ZOZSource source);
	~ZOZBasicInteraction() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }

private:
	ZOZSource source;
};
