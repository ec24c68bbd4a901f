/*
 * Makes the critical, warning and cancel forms of the multitrack error and shows them to the user,
 * and reads the developer switch from the command line. The error text is rendered as rich text,
 * so whoever creates an error must escape foreign content first.
 */
#include "MultitrackVideoError.hpp"

#include "util/message-boxes.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

MultitrackVideoError MultitrackVideoError::critical(QString error)
{
	return {Type::Critical, std::move(error)};
}

MultitrackVideoError MultitrackVideoError::warning(QString error)
{
	return {Type::Warning, std::move(error)};
}

MultitrackVideoError MultitrackVideoError::cancel()
{
	return {Type::Cancel, QString()};
}

bool MultitrackVideoError::ShowDialog(QWidget *parent, const QString &multitrack_video_name) const
{
	if (type == Type::Cancel)
		return false;

	QMessageBox box(parent);
	box.setTextFormat(Qt::RichText);
	/* The texts may carry markup from the configuration service: never open links from here. */
	box.setTextInteractionFlags(Qt::TextSelectableByMouse);
	box.setWindowTitle(QTStr("Output.StartStreamFailed"));

	if (type == Type::Critical) {
		box.setText(error);
		box.setIcon(QMessageBox::Critical);
		box.setStandardButtons(QMessageBox::Ok);
		box.exec();
		return false;
	}

	// The retry question is appended to the error text, and the name is escaped because it may
	// come from service settings.
	box.setText(
		error +
		QTStr("FailedToStartStream.WarningRetryNonMultitrackVideo").arg(multitrack_video_name.toHtmlEscaped()));
	box.setIcon(QMessageBox::Warning);
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.exec();
	// Closing the box in another way also yields false, since the result depends on the Yes button
	// itself.
	return box.clickedButton() == yes;
}

bool MultitrackVideoDeveloperModeEnabled()
{
	static std::once_flag once;
	static bool enabled = false;
	std::call_once(once, []() {
		enabled = QCoreApplication::arguments().contains(QStringLiteral("--enable-multitrack-video-dev"),
								 Qt::CaseSensitive);
	});
	return enabled;
}
