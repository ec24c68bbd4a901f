#pragma once

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class Ui_CastSet;
class VozoCategoryItem;
class ClickOverlayHelper;
class QKeyEvent;
class QLineEdit;

/* The broadcast dock's panel: the live counters, the quick live settings with Apply and Cancel, the gate the stream
 * button asks before a live, and the entry to the full live settings dialog. */
class CastSet : public QWidget {
	Q_OBJECT

public:
	explicit CastSet(QWidget *parent = nullptr);
	~CastSet() override;

	/* Requests the host's saved live settings and fills the panel from them. */
	void setCastInfo();
	/* Requests the host's favourites count and shows it. */
	void setFavoriteCount();
	/* Requests the honey earned on the current live and shows it (called on every donation). */
	void on_socket_Dn();
	/* Whether a live may start: settings stored on the service and no unsaved change; otherwise shows why. */
	bool checkStreamStart();
	/* Shows the live's viewer count (the frame calls it on the chat's channel-counter event). */
	void setViewerCount(int count);
	/* Puts a private password the host gave elsewhere into the four boxes (empty clears them). */
	void showPrivatePassword(const QString &password);

	/* Whether the last settings reply carried stored settings (or a full save succeeded since). */
	bool isSaved() const { return saved; }

signals:
	void setting();
	void itemClicked();
	void createStream();
	void destroyStream();

public slots:
	void on_currentIndexChanged_Topic(int index);
	void on_lineeditTextChanged_Title(const QString &text);
	void on_lineeditTextChanged_Pwd_1(const QString &text);
	void on_lineeditTextChanged_Pwd_2(const QString &text);
	void on_lineeditTextChanged_Pwd_3(const QString &text);
	void on_lineeditTextChanged_Pwd_4(const QString &text);
	void on_pushButtonClieck_Apply();
	void on_pushButtonClieck_Cancel();
	/* A live has started: locks the settings the live update does not carry. */
	void StreamingStart();
	/* A live has stopped: clears the counters, unlocks the settings and reloads them. */
	void StreamingStop();

protected:
	void keyPressEvent(QKeyEvent *event) override;

private:
	void setTopicInfo();
	void updateCastInfo();
	void vozoUpdateCastInfo();
	bool isCastInfoChanged() const;
	QString privatePassword() const;
	std::array<QLineEdit *, 4> passwordBoxes() const;
	QString themeCode() const;
	void togglePrivate();
	void openSettingsDialog();
	void onOverlayClicked(const QString &objectName);
	void onBookMarkChanged(int count);
	void storeSaved(const QString &themeCd, const QString &subject, bool privateOn, const QString &password);

	std::unique_ptr<Ui_CastSet> ui;
	QList<QSharedPointer<VozoCategoryItem>> topics;
	ClickOverlayHelper *overlay = nullptr;
	bool saved = false;
	bool saving = false;
};
