#pragma once

#include <QString>
#include <QtGlobal>

class QLabel;
class QWidget;

/* The signed-in host's user key, or 0 before sign-in. */
qint64 moderationHostKey();
/* The current live's vod key, or 0 without a live. */
qint64 moderationVodKey();
/* Gives a moderation popup the movable frameless tool-window behaviour (kept above the studio). */
void installModerationFrame(QWidget *window);
/* Makes `label` show outside text as plain text and returns it. */
QLabel *plainTextLabel(QLabel *label);
/* The locale text of a Korean source text (the text itself when no translation exists). */
QString moderationText(const char *text);
