#pragma once

#include "tavix/records/GiftRankRecords.hpp"

#include <QDialog>
#include <QList>

class DownloadAssetManager;
class ElidedLabel;
class PaintedAreaShape;
class ProfileWidget;
class QFrame;
class QLabel;
class QSpacerItem;

/* The transparent, click-through banner of the live's three best donors by stars, over the studio's top-left. It is
 * cut to its boxes and on screen only while a ranking with entries is shown. */
class EffectBWidget : public QDialog {
	Q_OBJECT

public:
	/* `downloader` null: the process's downloader. */
	explicit EffectBWidget(QWidget *parent = nullptr, DownloadAssetManager *downloader = nullptr);

	/* Asks the service for the live's ranking; only the reply of the newest request is shown. */
	void Init();
	/* Shows a ranking reply of request `request` (ignored unless it is the newest); empty hides the banner. */
	void applyRanking(quint64 request, const QList<QSharedPointer<GiftStarRankItem>> &ranking);
	/* A failed request `request` hides the banner (unless a newer one was sent). */
	void applyFailure(quint64 request);
	/* Hides the banner; replies to the requests sent so far are dropped (the live ended). */
	void dismiss();
	/* Places the banner 10 pixels inside the top-left corner of `area` (global coordinates, the studio's), never
	 * reaching past the area. */
	void fitInto(const QRect &area);
	/* The part of the banner its boxes paint (banner coordinates); nothing else of it is on screen. */
	QRegion paintedArea() const;
	/* Fills box `index` (0-2). */
	void setInfo(int index, const QString &profileUrl, const QString &nick, int stars, const QString &giftIconUrl);
	/* The number of the newest request. */
	quint64 lastRequest() const { return requestCount; }

	QList<QFrame *> frames;
	QList<ProfileWidget *> profiles;
	QList<ElidedLabel *> nicks;
	QList<ElidedLabel *> points;
	QList<QLabel *> icons;

private:
	void fitToContents();

	DownloadAssetManager *downloader = nullptr;
	PaintedAreaShape *shape = nullptr;
	/* The room to the right of the boxes (owned by the layout). */
	QSpacerItem *trailer = nullptr;
	QRect room;
	quint64 requestCount = 0;
};
