#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

/* The properties window of one source; it may refuse to close while unsaved changes wait for an answer. */
class ZOZBasicProperties : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicProperties(QWidget *parent, ZOZSource source);
	~ZOZBasicProperties() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }

private:
	ZOZSource source;
};
