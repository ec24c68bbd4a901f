#pragma once

#include "tavix/records/ChatRecords.hpp"

#include <QWidget>

class QFrame;
class QLabel;
class ProfileWidget;

/* The strip over a playing effect: the sender's picture and nick, and the donated count with its combo badge or
 * the item sentence. Every text from the chat server is shown as plain text. */
class EffectLabelWidget : public QWidget {
	Q_OBJECT

public:
	explicit EffectLabelWidget(QWidget *parent = nullptr);

	/* Fills the strip from one donation or item gift; the caller shows it. */
	void setMessage(const ChatMessage &message);

	ProfileWidget *profile = nullptr;
	QLabel *lbNick = nullptr;
	QLabel *lbName = nullptr;
	QLabel *lbName2 = nullptr;
	QLabel *lbItem = nullptr;
	QLabel *lbPoint = nullptr;
	QFrame *frameCombo = nullptr;
	QLabel *lbCombo = nullptr;
	/* The resource shown in lbItem (":/tavix/point_ic.png" or ":/tavix/item_ic.png"). */
	QString itemIcon;
};

/* Makes the icons of the effect strips and gift rows available. */
void initEffectResources();

/* Whether the held live settings are of a versus or excel broadcast (kind "9" or "10"). */
bool liveNamesRecipient();
