#pragma once

#include "tavix/records/GiftRankRecords.hpp"

#include <QDialog>
#include <QList>

class DownloadAssetManager;
class ElidedLabel;
class ProfileWidget;
class QFrame;
class QLabel;

/* The transparent, click-through banner of the live's three best donors by stars, over the studio's top-left. */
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
	DownloadAssetManager *downloader = nullptr;
	quint64 requestCount = 0;
};
