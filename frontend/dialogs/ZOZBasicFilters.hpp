#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

/* The filters window of one source. */
class ZOZBasicFilters : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	ZOZBasicFilters(QWidget *parent, ZOZSource source);
	~ZOZBasicFilters() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }

private:
	ZOZSource source;
};
