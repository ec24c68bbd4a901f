#pragma once

#include <QString>

#include <array>

class QAbstractButton;
class QLineEdit;
class QWidget;
class UserStreamingInfo;

/* Registers the broadcast set-up's images (idempotent). */
void initCastResources();
/* Gives `button` the shared four-image on/off switch icon at 30 x 14. */
void applySwitchIcon(QAbstractButton *button);
/* "Y" or "N", as the service's switches are sent. */
QString yesNo(bool on);
/* A stored Y/N flag as it is sent back: "N" when it is empty. */
QString flagOrNo(const QString &flag);
/* Takes the private mode of the host's stored live settings into the service state: private when they carry a
 * password, with that password when it has the four characters the set-up windows save. */
void takePrivateSetting(const UserStreamingInfo &info);
/* Shows a self-closing notice with the given rows (empty rows are hidden). */
void castToast(QWidget *parent, const QString &title, const QString &subTitle, const QString &reason);
/* Shows a modal information box with the given rows (empty rows are hidden). */
void failureBox(QWidget *parent, const QString &title, const QString &reason, const QString &desc);
/* Shows why a save failed (as failureBox does); a save the service did not answer in time is not called failed, since
 * the service may still store it: the box says that it is not known and how to look. */
void saveFailureBox(QWidget *parent, const QString &title, const QString &reason, const QString &message);
/* The private password held by the four one-character boxes. */
QString joinedPassword(const std::array<QLineEdit *, 4> &boxes);
/* Spreads a four-character password over the boxes; any other length leaves them as they are. */
void fillPasswordBoxes(const std::array<QLineEdit *, 4> &boxes, const QString &password);
/* Moves the focus after box `index` changed: to the next box once filled, to the previous one once emptied. */
void movePasswordFocus(const std::array<QLineEdit *, 4> &boxes, int index, const QString &text);
/* Enables the four private-password boxes (focus on the first) or disables and empties them. */
void setPasswordBoxesEnabled(const std::array<QLineEdit *, 4> &boxes, bool on);
/* Asks before a live with an active item 1-3 turns private (the item ends); true to go on. */
bool confirmPrivateOverItems(QWidget *parent);
