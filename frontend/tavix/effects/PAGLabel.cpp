/*
 * Copies frames from a renderer it owns into its pixmap, resizing itself to match.
 */
#include "tavix/effects/PAGLabel.hpp"

#include <QPixmap>

PAGLabel::PAGLabel(QWidget *parent) : QLabel(parent), pagRenderer(new pag::PAGRenderer(this))
{
	connect(pagRenderer, &pag::PAGRenderer::frameReady, this, &PAGLabel::onFrameReady);
}

PAGLabel::~PAGLabel()
{
	pagRenderer->stopPlayback();
}

void PAGLabel::onFrameReady(pag::FrameData data)
{
	if (!data.data || data.width < 1 || data.height < 1)
		return;
	// The picture must own its pixels: the renderer overwrites its buffer with the next frame.
	const QPixmap picture = QPixmap::fromImage(data.toImage());
	setPixmap(picture);
	setFixedSize(picture.size());
	repaint();
}
