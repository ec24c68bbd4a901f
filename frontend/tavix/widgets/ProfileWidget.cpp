/*
 * Shows a profile picture as a circle with a styled ring and optional overlays, all stacked in one
 * layout. Each Init variant raises the generation counter, chooses a ring template and then
 * requests the picture or, in the variants that check for an empty address, refreshes the view
 * directly. The download callback stores the local path and calls updateView, which applies
 * picture and ring together. Since radii are written into the style sheets as pixels, a resize
 * runs updateView again.
 */
#include "tavix/widgets/ProfileWidget.hpp"

#include "tavix/assets/DownloadAssetManager.hpp"

#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedLayout>
#include <QVBoxLayout>

// Q_INIT_RESOURCE must be used outside any namespace, so it sits in this global function and not
// in the anonymous namespace below.
static void initProfileQrc()
{
	Q_INIT_RESOURCE(profile);
}

namespace {

void initProfileResources()
{
	// The static's initialiser runs once per process, so every constructor that needs the images
	// can call this.
	static const bool done = [] {
		initProfileQrc();
		return true;
	}();
	(void)done;
}

// The only ring without a %1 for the radius; updateView checks for the placeholder before it calls
// arg().
const char *const plainRing = "#labelLine{\nborder: none;\nbackground: transparent;\n}\n";
const char *const plainRadiusRing = "#labelLine{\nborder-radius: %1px;\nborder: none;\nbackground: transparent;\n}\n";
const char *const redRing =
	"#labelLine{\nborder-radius: %1px;\nborder: 2px solid #F93B3B;\nbackground: transparent;\n}\n";
const char *const dottedGreyRing =
	"#labelLine{\nborder-radius: %1px;\nborder: 2px dotted #595959;\nbackground: transparent;\n}\n";
const char *const orangeRing =
	"#labelLine{\nborder-radius: %1px;\nborder: 2px solid #F66233;\nbackground: transparent;\n}\n";
const char *const darkGreyRing =
	"#labelLine{\nborder-radius: %1px;\nborder: 2px solid #444444;\nbackground: transparent;\n}\n";

/* The common form of the picture and the ring: a transparent frame with one label in a grid. */
QLabel *buildLayer(QFrame *frame, const char *name, const char *labelName)
{
	frame->setObjectName(QString::fromLatin1(name));
	frame->resize(100, 100);
	frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	frame->setMinimumSize(0, 0);
	frame->setMaximumSize(100, 100);
	// The #name selector keeps the transparent background from spreading to child widgets.
	frame->setStyleSheet(QStringLiteral("#%1{\n\tbackground: transparent;\n}").arg(QLatin1String(name)));
	auto *grid = new QGridLayout(frame);
	grid->setObjectName(QStringLiteral("gridLayout"));
	grid->setSpacing(0);
	grid->setContentsMargins(0, 0, 0, 0);
	auto *label = new QLabel(frame);
	label->setObjectName(QString::fromLatin1(labelName));
	label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	/* A large picture must not make the label ask for more room than the frame has. */
	label->setMinimumSize(1, 1);
	grid->addWidget(label, 0, 0);
	return label;
}

// Half the shorter side once the margin is taken off both ends: 60 x 80 with margin 5 gives (60 -
// 10) / 2 = 25.
int radiusOf(const QWidget *widget, int margin)
{
	return (std::min(widget->width(), widget->height()) - 2 * margin) / 2;
}

} // namespace

ProfileImageWidget::ProfileImageWidget(QWidget *parent) : QFrame(parent)
{
	frameProfile = buildLayer(this, "ProfileImageWidget", "frameProfile");
}

void ProfileImageWidget::setMargin(int value)
{
	// Stored as well as given to the layout, because radius() has to subtract the same margin. The
	// style sheet keeps its old radius until the next updateView.
	marginValue = value;
	layout()->setContentsMargins(value, value, value, value);
}

int ProfileImageWidget::radius() const
{
	return radiusOf(this, marginValue);
}

// Loads the file and restyles the label for the current size. An empty path and a file that cannot
// be loaded both leave just the translucent round background. The radius is fixed at the time of
// the call, so this has to run again after a resize.
void ProfileImageWidget::setImage(const QString &path)
{
	const int r = radius();
	if (path.isEmpty()) {
		frameProfile->setPixmap(QPixmap());
		frameProfile->repaint();
		frameProfile->setStyleSheet(QStringLiteral("#frameProfile {\n\tborder-radius: %1px;\n\tborder: "
							   "none;\n\tbackground-color: #00000080;\n }")
						    .arg(r));
		return;
	}
	frameProfile->setStyleSheet(
		QStringLiteral(
			"#frameProfile {\n\tborder-radius: %1px;\n\tborder: none;\n\tbackground-color:#00000080;\n }")
			.arg(r));
	const QPixmap source(path);
	if (source.isNull()) {
		frameProfile->setPixmap(QPixmap());
		return;
	}
	/* The centred square of the picture, clipped to its inscribed circle. */
	const int side = std::min(source.width(), source.height());
	QPixmap round(side, side);
	// A new pixmap has undefined content; without this the corners outside the circle would show
	// it.
	round.fill(Qt::transparent);
	{
		// The scope ends the painter before the pixmap is handed to the label.
		QPainter painter(&round);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setRenderHint(QPainter::SmoothPixmapTransform);
		QPainterPath circle;
		circle.addEllipse(0, 0, side, side);
		painter.setClipPath(circle);
		// A 300 x 200 source has side 200, so the copy starts at x = 50, y = 0 and drops 50 pixels
		// on the left and right.
		painter.drawPixmap(0, 0, source, (source.width() - side) / 2, (source.height() - side) / 2, side, side);
	}
	// The label stretches the square to its own size, so the circle stays round only while the
	// label is square.
	frameProfile->setScaledContents(true);
	frameProfile->setPixmap(round);
}

ProfileLineWidget::ProfileLineWidget(QWidget *parent) : QFrame(parent)
{
	labelLine = buildLayer(this, "ProfileLineWidget", "labelLine");
	labelLine->setScaledContents(true);
}

void ProfileLineWidget::setMargin(int value)
{
	marginValue = value;
	layout()->setContentsMargins(value, value, value, value);
}

int ProfileLineWidget::radius() const
{
	return radiusOf(this, marginValue);
}

ProfileDelWidget::ProfileDelWidget(QWidget *parent) : QFrame(parent)
{
	initProfileResources();
	setObjectName(QStringLiteral("ProfileDelWidget"));
	resize(100, 110);
	setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	setMinimumSize(0, 0);
	setMaximumSize(100, 110);
	setStyleSheet(QStringLiteral("#ProfileDelWidget{\n\tbackground: transparent;\n}"));
	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout"));
	grid->setSpacing(0);
	grid->setContentsMargins(0, 0, 0, 0);
	// This spacer and the one below the button take up the spare room, which pushes the button
	// into the top right corner.
	grid->addItem(new QSpacerItem(549, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
	btnClose = new QPushButton(this);
	btnClose->setObjectName(QStringLiteral("btnClose"));
	btnClose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	btnClose->setMinimumSize(16, 16);
	btnClose->setMaximumSize(16, 16);
	btnClose->setStyleSheet(QStringLiteral("#btnClose{\n\tbackground: transparent;\n}"));
	btnClose->setCursor(Qt::PointingHandCursor);
	btnClose->setIcon(QIcon(QStringLiteral(":/tavix/svg/delete_ic.svg")));
	btnClose->setIconSize(QSize(16, 16));
	grid->addWidget(btnClose, 0, 1);
	grid->addItem(new QSpacerItem(0, 445, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 1);
	// The click is only passed on as a signal; removing the picture is left to whoever receives
	// it.
	connect(btnClose, &QPushButton::clicked, this, &ProfileDelWidget::deleted);
}

ProfileFanStickerWidget::ProfileFanStickerWidget(QWidget *parent) : QFrame(parent)
{
	initProfileResources();
	setObjectName(QStringLiteral("ProfileFanStickerWidget"));
	resize(100, 110);
	setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
	setMinimumSize(0, 0);
	setMaximumSize(100, 110);
	setStyleSheet(QStringLiteral("#ProfileFanStickerWidget{\n\tbackground: transparent;\n}"));
	auto *grid = new QGridLayout(this);
	grid->setObjectName(QStringLiteral("gridLayout_2"));
	grid->setSpacing(0);
	grid->setContentsMargins(0, 0, 0, 0);
	grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
	auto *column = new QVBoxLayout();
	column->setObjectName(QStringLiteral("verticalLayout"));
	column->setContentsMargins(5, 0, 5, 0);
	column->setSpacing(0);
	label = new QLabel(this);
	label->setObjectName(QStringLiteral("label"));
	label->setMaximumSize(16, 9);
	label->setScaledContents(true);
	column->addWidget(label, 0, Qt::AlignHCenter);
	column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
	label_2 = new QLabel(this);
	label_2->setObjectName(QStringLiteral("label_2"));
	label_2->setMaximumSize(28, 11);
	label_2->setScaledContents(true);
	column->addWidget(label_2, 0, Qt::AlignHCenter);
	grid->addLayout(column, 0, 1);
	grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2);
}

// Type 1 shows the header and the text picture, types 2 and 3 only the text (type 3 loads
// fan_sticker_text_3.png), and any other value hides both. Labels are shown again explicitly
// because an earlier type may have hidden them.
void ProfileFanStickerWidget::setType(int type)
{
	switch (type) {
	case 1:
		label->setPixmap(QPixmap(QStringLiteral(":/tavix/fan_sticker_header_1.png")));
		label_2->setPixmap(QPixmap(QStringLiteral(":/tavix/fan_sticker_text_1.png")));
		label->show();
		label_2->show();
		break;
	case 2:
	case 3:
		label->hide();
		label_2->setPixmap(QPixmap(QStringLiteral(":/tavix/fan_sticker_text_%1.png").arg(type)));
		label_2->show();
		break;
	default:
		label->hide();
		label_2->hide();
		break;
	}
}

ProfileWidget::ProfileWidget(QWidget *parent) : QWidget(parent)
{
	initProfileResources();
	image = new ProfileImageWidget(this);
	line = new ProfileLineWidget(this);
	stack = new QStackedLayout();
	stack->addWidget(image);
	stack->addWidget(line);
	stack->setContentsMargins(0, 0, 0, 0);
	stack->setCurrentWidget(line);
	// In this mode all layers stay visible and the current widget is merely raised, so
	// setCurrentWidget decides what lies on top.
	stack->setStackingMode(QStackedLayout::StackAll);
	setLayout(stack);
	setContentsMargins(0, 0, 0, 0);
}

// Starts a download whose answer counts only while no later Init has run. If it is asked at
// generation 4 and another Init raises the counter to 5, the late answer is dropped instead of
// replacing the newer picture. Callers must therefore raise the counter before calling this.
void ProfileWidget::requestPicture(const QString &url)
{
	QPointer<ProfileWidget> self(this);
	const quint64 asked = generation;
	DownloadAssetManager::instance()->request(url, PlainAsset, [self, asked](QString path) {
		// The null test comes first: the widget may have been destroyed while the download ran.
		if (!self || self->generation != asked)
			return;
		self->picturePath = path;
		self->updateView();
	});
}

void ProfileWidget::clearPicture()
{
	// Both are needed: the path alone would leave the old picture on screen, and the pixmap alone
	// would come back at the next updateView.
	picturePath.clear();
	image->frameProfile->setPixmap(QPixmap());
}

// The previous picture is not cleared here, so it stays visible until the new one arrives.
void ProfileWidget::Init(const QString &url)
{
	++generation;
	/* The ring is set first: a cached picture is shown inside the request, with the ring of this call. */
	ringTemplate = QString::fromLatin1(plainRing);
	requestPicture(url);
}

void ProfileWidget::Init_Manager(const QString &url, bool highlighted)
{
	++generation;
	clearPicture();
	// The delete layer is rebuilt on each call, since only one of the three cases below has it.
	// The ring becomes the top layer again in the meantime.
	if (deleteWidget) {
		stack->removeWidget(deleteWidget);
		stack->setCurrentWidget(line);
		// Deferred deletion keeps the button alive if this call comes from a handler of its own
		// deleted signal.
		deleteWidget->deleteLater();
		deleteWidget = nullptr;
	}
	// Highlighting wins over an empty address, and the delete button appears only for a picture
	// that is not highlighted.
	if (highlighted) {
		ringTemplate = QString::fromLatin1(redRing);
	} else if (url.isEmpty()) {
		ringTemplate = QString::fromLatin1(dottedGreyRing);
	} else {
		deleteWidget = new ProfileDelWidget(this);
		connect(deleteWidget, &ProfileDelWidget::deleted, this, &ProfileWidget::deleted);
		stack->addWidget(deleteWidget);
		stack->setCurrentWidget(deleteWidget);
		ringTemplate = QString::fromLatin1(plainRing);
	}
	// With no address there is no callback to refresh the view, so the new ring must be applied
	// here.
	if (url.isEmpty())
		updateView();
	else
		requestPicture(url);
}

void ProfileWidget::Init_NameCard(const QString &url, int type)
{
	++generation;
	picturePath.clear();
	image->setMargin(5);
	line->setMargin(5);
	image->frameProfile->setPixmap(QPixmap());
	// The sticker layer is created once and reused; later calls only change its type.
	if (!stickerWidget) {
		stickerWidget = new ProfileFanStickerWidget(this);
		stack->addWidget(stickerWidget);
		stack->setCurrentWidget(stickerWidget);
	}
	stickerWidget->setType(type);
	ringTemplate = QString::fromLatin1(plainRadiusRing);
	if (type >= 1 && type <= 3) {
		const QString resource = QStringLiteral(":/tavix/fan_sticker_ring_%1.png").arg(type);
		if (!QFile::exists(resource)) {
			qWarning() << "sticker Exists:" << false;
		} else {
			const QPixmap ringPicture(resource);
			if (ringPicture.isNull())
				qWarning() << "sticker IsNull:" << true;
			else
				line->labelLine->setPixmap(ringPicture);
		}
	} else {
		// Removes the ring picture that an earlier call with type 1 to 3 may have left.
		line->labelLine->setPixmap(QPixmap());
	}
	if (url.isEmpty())
		updateView();
	else
		requestPicture(url);
}

void ProfileWidget::Init_ChatItem(const QString &url, int type)
{
	++generation;
	image->setMargin(5);
	line->setMargin(5);
	// Only type 2 gets the orange ring here, whereas Init_MC gives it to every non-zero type.
	ringTemplate = QString::fromLatin1(type == 2 ? orangeRing : plainRing);
	requestPicture(url);
}

// Unlike the name card and chat forms, this leaves the margins as they are.
void ProfileWidget::Init_MC(const QString &url, int type)
{
	++generation;
	ringTemplate = QString::fromLatin1(type != 0 ? orangeRing : darkGreyRing);
	requestPicture(url);
}

void ProfileWidget::updateView()
{
	image->setImage(picturePath);
	const QString style =
		ringTemplate.contains(QLatin1String("%1")) ? ringTemplate.arg(line->radius()) : ringTemplate;
	line->labelLine->setStyleSheet(style);
}

void ProfileWidget::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	// Reloads the picture from its local path as well, so each resize decodes the file again.
	updateView();
}
