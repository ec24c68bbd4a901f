#pragma once

#include <QDialog>

class ProfileWidget;
class QFrame;
class QLabel;
class QPushButton;

/* The signed-in host's popup menu: picture, nick and id, the chat, beauty-camera and live-settings dock toggles,
 * the item window (live only), the studio's scripts and logout. It acts only by signals. */
class MyInfoWindow : public QDialog {
	Q_OBJECT

public:
	explicit MyInfoWindow(QWidget *parent = nullptr);

	/* Fills the header with the host's picture, nick and id (shown as plain text). */
	void setMember(const QString &profileUrl, const QString &nick, const QString &profileId);
	/* Checks the dock entries whose dock is visible. */
	void setDockStates(bool chatVisible, bool vedeVisible, bool castSetVisible);
	/* Enables the scripts entry only when the studio has a scripts window to open. */
	void setScriptsAvailable(bool available);

	QPushButton *entry(const char *objectName) const;
	QLabel *nickLabel() const { return lbNick; }
	QLabel *idLabel() const { return lbID; }
	QFrame *menuFrame() const { return frame; }

signals:
	void logout();

private:
	QPushButton *addEntry(QWidget *parent, const char *objectName, const char *text, const char *icon,
			      bool checkable, bool withTip);

	QFrame *frame = nullptr;
	ProfileWidget *widgetProfile = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbID = nullptr;
};
