#pragma once

#include "tavix/records/ChatEntities.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QWidget>

class ClipPlayer;
class DownloadAssetManager;
class PaintedAreaShape;
class ProfileWidget;
class QFrame;
class QLabel;
class QMediaPlayer;
class QMovie;
class QScrollArea;
class QVBoxLayout;

/* One gift in the gift list: the sender, the gift or its recipient, the count, its animated picture and the combo.
 * It goes away when its display time runs out after its last gift. */
class GifEffectItem : public QWidget {
	Q_OBJECT

public:
	explicit GifEffectItem(QWidget *parent = nullptr);
	~GifEffectItem() override;

	/* Fills the row and restarts its display time. */
	void setGift(const QString &pictureUrl, const QString &nick, const QString &recipient, const QString &giftName,
		     const QString &animationPath, int count, int combo, int displayMs);

	/* The gift key the row was made for. */
	QString key;
	int displayMs() const { return displayTimer.interval(); }
	bool isCounting() const { return displayTimer.isActive(); }

	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbName = nullptr;
	QLabel *lbName2 = nullptr;
	QLabel *lbPoint = nullptr;
	QLabel *lbGif = nullptr;
	QFrame *frameCombo = nullptr;
	QLabel *lbCombo = nullptr;

signals:
	/* The display time ran out. */
	void timeOut();

protected:
	void resizeEvent(QResizeEvent *event) override;

private:
	QTimer displayTimer;
	QPointer<QMovie> animation;
};

/* The transparent, click-through list of the live's gifts marked for it, over the studio. At most 3 gifts (1 with
 * text-to-speech) are started while earlier ones are in play; the others wait in arrival order. The window is cut to
 * its rows and is on screen only while it is on air and has a row to show. */
class EffectLWindow : public QDialog {
	Q_OBJECT

public:
	/* A row stays at least this long. */
	static constexpr int defaultMinimumDisplayMs = 5000;

	/* `downloader` null: the process's downloader. */
	explicit EffectLWindow(QWidget *parent = nullptr, DownloadAssetManager *downloader = nullptr);
	~EffectLWindow() override;

	/* One donation event of the chat; a gift marked for the list is queued and started when the limit allows. */
	void addDonation(const QString &payload, const User &user, const UserChannel &channel);
	/* Starts pending gifts while fewer than the row limit are in play. */
	void showEffect();
	/* On air, the window shows whenever it has rows; off air it stays hidden (rows and pending gifts stay). */
	void setOnAir(bool on);
	bool onAir() const { return airing; }
	/* Lays the window over `area` (global coordinates, the studio's), its rows at the area's bottom left. */
	void placeOver(const QRect &area);
	/* The part of the window its rows paint (window coordinates); nothing else of it is on screen. */
	QRegion paintedArea() const;
	/* Text-to-speech on: voices are played and one gift runs at a time; off: three. */
	void setTextToSpeech(bool on);
	bool textToSpeech() const { return ttsMode; }
	int rowLimit() const { return limit; }
	int giftsInPlay() const { return inPlay; }
	int pendingCount() const { return pending.size(); }
	/* The rows on screen in list order. */
	QList<GifEffectItem *> rows() const;
	GifEffectItem *row(const QString &key) const { return rowsByKey.value(key); }
	/* The floor of a row's display time (ms); lowered by tests. */
	void setMinimumDisplayMs(int ms) { minimumDisplayMs = ms; }
	/* The clips' media players, made now if they played nothing yet. */
	QMediaPlayer *soundPlayer();
	QMediaPlayer *voicePlayer();

private:
	void enqueue(ChatMessagePtr message);
	void onAnimationReady(ChatMessagePtr message, const QString &path);
	void removeRow(GifEffectItem *item);
	void playClip(ClipPlayer *player, const QString &address);
	void releaseOne();
	void updateVisibility();

	DownloadAssetManager *downloader = nullptr;
	PaintedAreaShape *shape = nullptr;
	bool airing = false;
	QScrollArea *scrollArea = nullptr;
	QVBoxLayout *list = nullptr;
	QQueue<ChatMessagePtr> pending;
	ClipPlayer *sound = nullptr;
	ClipPlayer *voice = nullptr;
	bool ttsMode = false;
	int limit = 3;
	int inPlay = 0;
	int minimumDisplayMs = defaultMinimumDisplayMs;
	QHash<QString, QPointer<GifEffectItem>> rowsByKey;
};
