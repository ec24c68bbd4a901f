#pragma once

/* A label that shows an animation's frames as they are rendered. */

#include "tavix/effects/PagRenderer.hpp"

#include <QLabel>

class PAGLabel : public QLabel {
	Q_OBJECT

public:
	explicit PAGLabel(QWidget *parent = nullptr);
	~PAGLabel() override;

	pag::PAGRenderer *renderer() const { return pagRenderer; }

public slots:
	/* Shows `data` at its own size; a frame without pixels is ignored. */
	void onFrameReady(pag::FrameData data);

private:
	pag::PAGRenderer *pagRenderer = nullptr;
};
