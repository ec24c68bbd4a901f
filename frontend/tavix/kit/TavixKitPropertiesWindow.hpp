#pragma once

#include "window/ZOZRef.hpp"

#include <QDialog>

#include <memory>

class ZOZPropertiesView;
struct ZOZSignal;

/* The service's own editor of one kit source: the source's settings (page address and size) in a non-modal window
 * that frees itself when closed, and closes when its source is removed. */
class TavixKitPropertiesWindow : public QDialog {
	Q_OBJECT

public:
	/* Opens for `source`, keeping a strong reference to it while the window lives. */
	TavixKitPropertiesWindow(QWidget *parent, ZOZSource source);
	~TavixKitPropertiesWindow() override;

	/* The source this window edits (borrowed). */
	zoz_source_t *Source() const { return source; }
	/* The embedded settings editor (borrowed). */
	ZOZPropertiesView *View() const { return view; }

private:
	ZOZSource source;
	ZOZPropertiesView *view = nullptr;
	std::unique_ptr<ZOZSignal> removed;
};
