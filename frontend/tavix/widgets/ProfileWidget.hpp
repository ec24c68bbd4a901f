#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

/* The picture of a profile: a local picture file clipped to the circle of its centred square. */
class ProfileImageWidget : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ProfileImageWidget(QWidget *parent = nullptr);

	/* Shows the picture file at `path` clipped to a circle; "" shows the empty translucent disc. */
	void setImage(const QString &path);
	/* Sets the margin around the picture (the layout's contents margins). */
	void setMargin(int value);
	int margin() const { return marginValue; }
	/* Corner radius of the picture for the current size: (min(w, h) - 2 * margin) / 2. */
	int radius() const;

	QSize sizeHint() const override { return QSize(100, 100); }
	bool hasHeightForWidth() const override { return true; }
	int heightForWidth(int w) const override { return w; }

	QLabel *frameProfile = nullptr;

private:
	int marginValue = 0;
};

/* The ring around a profile picture: a label styled by a style sheet, or showing a ring picture. */
class ProfileLineWidget : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ProfileLineWidget(QWidget *parent = nullptr);

	/* Sets the margin around the ring (the layout's contents margins). */
	void setMargin(int value);
	int margin() const { return marginValue; }
	/* Corner radius of the ring for the current size: (min(w, h) - 2 * margin) / 2. */
	int radius() const;

	QSize sizeHint() const override { return QSize(100, 100); }
	bool hasHeightForWidth() const override { return true; }
	int heightForWidth(int w) const override { return w; }

	QLabel *labelLine = nullptr;

private:
	int marginValue = 0;
};

/* The delete button over a profile picture (manager lists). */
class ProfileDelWidget : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ProfileDelWidget(QWidget *parent = nullptr);

	QPushButton *btnClose = nullptr;

signals:
	void deleted();
};

/* The top-fan stickers over a profile picture: a header and a text picture per place. */
class ProfileFanStickerWidget : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ProfileFanStickerWidget(QWidget *parent = nullptr);

	/* Shows the stickers of top-fan place 1, 2 or 3; any other value shows none. */
	void setType(int type);

	QLabel *label = nullptr;
	QLabel *label_2 = nullptr;

signals:
	void deleted();
};

/* A user's profile picture as a circle inside a ring, with an optional delete button or top-fan stickers; the
 * picture comes through the asset downloader. */
class ProfileWidget : public QWidget {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ProfileWidget(QWidget *parent = nullptr);

	/* The picture at `url` with the plain ring. */
	void Init(const QString &url);
	/* Manager-list form: red ring when highlighted, dotted grey ring for an empty row, else a delete button. */
	void Init_Manager(const QString &url, bool highlighted);
	/* Name-card form: top-fan stickers and ring picture for place 1, 2 or 3. */
	void Init_NameCard(const QString &url, int type);
	/* Chat-row form: orange ring for chat role 2. */
	void Init_ChatItem(const QString &url, int type);
	/* Contest-MC form: orange ring for the selected MC, dark grey otherwise. */
	void Init_MC(const QString &url, int type);

	/* Redraws the picture and the ring for the current size. */
	void updateView();

	QString imagePath() const { return picturePath; }
	QString ringStyle() const { return ringTemplate; }
	ProfileImageWidget *picture() const { return image; }
	ProfileLineWidget *ring() const { return line; }
	ProfileDelWidget *deleteOverlay() const { return deleteWidget; }
	ProfileFanStickerWidget *fanStickerOverlay() const { return stickerWidget; }

signals:
	void deleted();

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	void requestPicture(const QString &url);
	void clearPicture();

	QString picturePath;
	QString ringTemplate;
	QStackedLayout *stack = nullptr;
	ProfileImageWidget *image = nullptr;
	ProfileLineWidget *line = nullptr;
	ProfileDelWidget *deleteWidget = nullptr;
	ProfileFanStickerWidget *stickerWidget = nullptr;
	/* Counts initialisations: a picture asked for by an earlier one is not shown. */
	quint64 generation = 0;
};
