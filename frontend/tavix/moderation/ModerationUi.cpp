/*
 * Gives the moderation popups their shared basics: the host and live keys for requests, the
 * frameless window setup, plain-text labels and translated texts.
 */
#include "tavix/moderation/ModerationUi.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/widgets/FrameLess.hpp"
#include "util/message-boxes.hpp"

#include <QLabel>

qint64 moderationHostKey()
{
	const ServiceState *state = ServiceState::instance();
	return state->member ? state->member->user_key : 0;
}

qint64 moderationVodKey()
{
	return ServiceState::instance()->vodKey;
}

void installModerationFrame(QWidget *window)
{
	new FrameLess(window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

QLabel *plainTextLabel(QLabel *label)
{
	// Qt's default AutoText would render a nick that looks like markup as rich text.
	label->setTextFormat(Qt::PlainText);
	return label;
}

QString moderationText(const char *text)
{
	return TranslateQStr(text);
}
