/*
 * Gives a dialog a translucent, frameless window and fills it with one styled frame. The caller
 * puts its own layout on the returned frame, since the dialog's layout is already taken.
 */
#include "tavix/widgets/PanelWindow.hpp"
#include "tavix/widgets/ScreenFit.hpp"

#include <QDialog>
#include <QFrame>
#include <QVBoxLayout>

QString DarkPanelStyle(const QString &name)
{
	return QStringLiteral("QFrame#%1 {\n   background-color: rgb(31, 36, 48);\n   border-radius: 9px;\n"
			      "   border: 1px solid #595959;\n}\n")
		.arg(name);
}

QFrame *MakePanelWindow(QDialog *dialog, QSize size, const char *name)
{
	dialog->resize(size);
	KeepInsideScreen(dialog);
	dialog->setAttribute(Qt::WA_TranslucentBackground);
	dialog->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
	auto *outer = new QVBoxLayout(dialog);
	outer->setSpacing(0);
	outer->setContentsMargins(0, 0, 0, 0);
	auto *panel = new QFrame(dialog);
	// The name must be set before the style is built, because its #name selector matches only this
	// frame.
	panel->setObjectName(QLatin1String(name));
	panel->setStyleSheet(DarkPanelStyle(panel->objectName()));
	outer->addWidget(panel);
	return panel;
}
