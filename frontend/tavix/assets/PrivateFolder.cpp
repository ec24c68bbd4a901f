#include "tavix/assets/PrivateFolder.hpp"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool makePrivateFolder(const QString &path, QString *why)
{
	auto fail = [why](const QString &text) {
		if (why)
			*why = text;
		return false;
	};
	if (path.isEmpty())
		return fail(QStringLiteral("no folder"));
	QDir().mkpath(path);
	const QByteArray native = QFile::encodeName(path);
	struct stat st;
	if (lstat(native.constData(), &st) != 0)
		return fail(QStringLiteral("cannot be created"));
	if (!S_ISDIR(st.st_mode))
		return fail(QStringLiteral("is no directory"));
	/* A folder planted by someone else (or a link to one) would let them read or swap the files. */
	if (st.st_uid != geteuid())
		return fail(QStringLiteral("belongs to another user"));
	if ((st.st_mode & 07777) != 0700 && chmod(native.constData(), 0700) != 0)
		return fail(QStringLiteral("its mode cannot be set to 0700"));
	return true;
}
