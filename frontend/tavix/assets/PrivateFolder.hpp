#pragma once

#include <QString>

/* Creates `path` (with missing parents) as a folder of the current user only: a real directory (no symbolic link)
 * owned by this user, mode 0700. False, with the reason in `why` (may be null), when it cannot be made so. */
bool makePrivateFolder(const QString &path, QString *why = nullptr);
