#pragma once

#include <QString>

class QWidget;

/* The value in which every multitrack failure travels: critical (shown with OK), warning (offers streaming without
 * multitrack video) or cancel (the user already declined; nothing is shown). */
struct MultitrackVideoError {
	enum class Type {
		Critical = 0,
		Warning = 1,
		Cancel = 2,
	};

	/* An error shown with an OK button only. */
	static MultitrackVideoError critical(QString error);
	/* An error that offers to stream without multitrack video. */
	static MultitrackVideoError warning(QString error);
	/* The user declined in a dialog; nothing more is shown. */
	static MultitrackVideoError cancel();

	/* Shows the error on `parent` (UI thread); true when the user wants to stream again without multitrack
	 * video. */
	bool ShowDialog(QWidget *parent, const QString &multitrack_video_name) const;

	Type type = Type::Critical;
	QString error;
};

/* Whether "--enable-multitrack-video-dev" is one of the program's arguments (worked out once per process). */
bool MultitrackVideoDeveloperModeEnabled();
