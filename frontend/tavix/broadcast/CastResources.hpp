#pragma once

class QAbstractButton;

/* Registers the broadcast set-up's images (idempotent). */
void initCastResources();
/* Gives `button` the shared four-image on/off switch icon at 30 x 14. */
void applySwitchIcon(QAbstractButton *button);
