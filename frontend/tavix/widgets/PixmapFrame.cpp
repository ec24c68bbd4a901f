/*
 * Applies style sheets that show images, either at once or after a download has supplied a local
 * path, and builds two label badges on top of that. setImage stores the template, then hands a
 * callback to the installed fetcher or, if there is none, to the asset manager. The fetcher is
 * shared by all frames of the process.
 */
#include "PixmapFrame.hpp"

#include "tavix/assets/DownloadAssetManager.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>

// A function-local static is constructed on first use. It starts as an empty std::function, which
// tests false in setImage and so selects the asset manager.
static PixmapFrame::Fetcher &CurrentFetcher()
{
	static PixmapFrame::Fetcher fetcher;
	return fetcher;
}

void PixmapFrame::setFetcher(Fetcher fetcher)
{
	CurrentFetcher() = std::move(fetcher);
}

PixmapFrame::PixmapFrame() : QFrame(nullptr) {}

void PixmapFrame::setImage(const QString &stylesheet, const QString &file, int path)
{
	address = file;
	// Any non-zero path means that the style sheet is a template waiting for a file.
	if (path == 0) {
		setStyleSheet(stylesheet);
		return;
	}
	styleTemplate = stylesheet;
	/* The download may end after the frame is gone, and the template may have changed meanwhile. */
	QPointer<PixmapFrame> self(this);
	// Reads styleTemplate on arrival instead of capturing the style sheet, so the newest template
	// receives the path.
	auto apply = [self](const QString &localPath) {
		if (self)
			self->setStyleSheet(self->styleTemplate.arg(localPath));
	};
	if (CurrentFetcher())
		CurrentFetcher()(file, apply);
	else
		DownloadAssetManager::instance()->request(file, PlainAsset, apply);
}

static QFont BoldFont(int pointSize)
{
	QFont font;
	font.setPointSize(pointSize);
	font.setBold(true);
	font.setWeight(QFont::Bold);
	return font;
}

MLevelFrame::MLevelFrame()
{
	setFrameShape(QFrame::NoFrame);
	setFrameShadow(QFrame::Raised);
	auto *horizontalLayout_9 = new QHBoxLayout(this);
	horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
	horizontalLayout_9->setSpacing(0);
	horizontalLayout_9->setContentsMargins(3, 1, 3, 1);

	label = new QLabel(this);
	label->setObjectName(QStringLiteral("label"));
	label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	label->setMaximumSize(30, 14);
	label->setFont(BoldFont(8));
	label->setStyleSheet(QStringLiteral("background-color: white; color: white;"));
	label->setScaledContents(true);
	label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	label->setMargin(0);
	horizontalLayout_9->addWidget(label);
}

FLevelFrame::FLevelFrame()
{
	setFrameShape(QFrame::NoFrame);
	setFrameShadow(QFrame::Raised);
	auto *stack = new QStackedLayout(this);
	// StackAll keeps both labels visible at the same time; the default mode would show only the
	// current one.
	stack->setStackingMode(QStackedLayout::StackAll);
	stack->setSpacing(0);
	stack->setContentsMargins(0, 0, 0, 0);

	label_pixmap = new QLabel(this);
	label_pixmap->setObjectName(QStringLiteral("label_pixmap"));
	label_pixmap->setFixedSize(36, 16);

	label_level = new QLabel(this);
	label_level->setObjectName(QStringLiteral("label_level"));
	label_level->setFixedSize(36, 16);
	label_level->setMargin(-1);
	label_level->setFont(BoldFont(7));
	label_level->setStyleSheet(QStringLiteral("background-color: white; color: white;"));
	label_level->setScaledContents(true);
	label_level->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	// The text is right-aligned, so this keeps it 6 pixels off the right edge.
	label_level->setContentsMargins(0, 0, 6, 0);

	/* The level text is painted over the picture. */
	stack->addWidget(label_level);
	stack->addWidget(label_pixmap);
	stack->setCurrentWidget(label_level);
	label_level->raise();
}
