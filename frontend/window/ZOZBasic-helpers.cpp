/* Small helpers of the main window: the edit menu state, the title, the name prompt and the monitor actions. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "ZOZProjector.hpp"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "dialogs/NameDialog.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "util/text-utils.hpp"
#include "util/user-ini-keys.hpp"

#include <desktop-features.hpp>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

// Keeps parts of the main window in step with its state and offers small services to the rest of
// the program. The edit menu is recomputed from the selected rows and the source clipboard, which
// is also cleared of sources that no longer exist. The title is rebuilt whole from mode flags and
// the user configuration. The name prompt repeats its dialog until the caller's check accepts a
// name or the user cancels, and the monitor actions give one shared slot an index to tell them
// apart.
void ZOZBasic::UpdateEditMenu()
{
	QModelIndexList rows = ui->sources->selectionModel()->selectedRows();
	int count = rows.size();
	size_t filterCount = 0;
	// Filters are copied from one source at a time, so with no row or several rows the count stays
	// 0 and copying filters is disabled.
	if (count == 1) {
		zoz_sceneitem_t *item = ui->sources->Get(rows.first().row());
		if (item)
			filterCount = zoz_source_filter_count(zoz_sceneitem_get_source(item));
	}

	bool allowPastingDuplicate = !sourceClipboard.empty();
	// Runs from the end so that an erase shifts only entries already visited. With three entries
	// and the middle one gone, i = 3 checks index 2, i = 2 erases index 1 and i = 1 checks index
	// 0.
	for (size_t i = sourceClipboard.size(); i > 0; i--) {
		size_t idx = i - 1;
		ZOZSource source = ZOZGetStrongRef(sourceClipboard[idx].weak_source);
		if (!source) {
			sourceClipboard.erase(sourceClipboard.begin() + (std::ptrdiff_t)idx);
			continue;
		}
		// One source that forbids duplication is enough to rule it out for the whole clipboard.
		if (allowPastingDuplicate && (zoz_source_get_output_flags(source) & ZOZ_SOURCE_DO_NOT_DUPLICATE))
			allowPastingDuplicate = false;
	}

	int videoCount = 0;
	bool canTransformMultiple = false;
	for (const QModelIndex &index : rows) {
		zoz_sceneitem_t *item = ui->sources->Get(index.row());
		if (!item)
			continue;
		if (zoz_source_get_output_flags(zoz_sceneitem_get_source(item)) & ZOZ_SOURCE_VIDEO) {
			videoCount++;
			// One unlocked video item is enough: with two selected and one locked, the transform
			// actions stay enabled.
			if (!zoz_sceneitem_locked(item))
				canTransformMultiple = true;
		}
	}

	// Both counts are needed: an audio row and a video row give videoCount 1 but count 2, so the
	// single-item transform actions stay off.
	bool singleVideo = count == 1 && videoCount == 1;
	zoz_sceneitem_t *first = count > 0 ? ui->sources->Get(rows.first().row()) : nullptr;
	bool locked = first && zoz_sceneitem_locked(first);
	// The copied filters are known only through a weak reference, so pasting is offered only while
	// their source still exists.
	ZOZSource filtersSource = ZOZGetStrongRef(copyFiltersSource);

	ui->actionCopySource->setEnabled(count > 0);
	ui->actionEditTransform->setEnabled(singleVideo && !locked);
	ui->actionCopyTransform->setEnabled(singleVideo);
	ui->actionPasteTransform->setEnabled(canTransformMultiple && hasCopiedTransform && videoCount > 0);
	ui->actionCopyFilters->setEnabled(filterCount > 0);
	ui->actionPasteFilters->setEnabled(filtersSource && count > 0);
	ui->actionPasteRef->setEnabled(!sourceClipboard.empty());
	ui->actionPasteDup->setEnabled(allowPastingDuplicate);

	for (QAction *action : {ui->actionMoveUp, ui->actionMoveDown, ui->actionMoveToTop, ui->actionMoveToBottom})
		action->setEnabled(count > 0);

	for (QAction *action :
	     {ui->actionResetTransform, ui->actionRotate90CW, ui->actionRotate90CCW, ui->actionRotate180,
	      ui->actionFlipHorizontal, ui->actionFlipVertical, ui->actionFitToScreen, ui->actionStretchToScreen,
	      ui->actionCenterToScreen, ui->actionVerticalCenter, ui->actionHorizontalCenter})
		action->setEnabled(canTransformMultiple);
}

void ZOZBasic::UpdateTitleBar()
{
	std::string text = "ZOZ ";
	if (studioModeActive)
		text += "Studio ";
	text += GetAppVersionString(false);
	if (launchOptions.safeMode)
		text += std::string(" (") + Str("TitleBar.SafeMode") + ")";
	if (launchOptions.portableMode)
		text += std::string(" - ") + Str("TitleBar.PortableMode");

	config_t *userConfig = App()->GetUserConfig();
	// A missing configuration or value becomes an empty string further down, because appending a
	// null pointer to a std::string is undefined. The label is still shown.
	const char *profile = userConfig ? cfg::get_string(userConfig, user_ini::Basic::Profile) : nullptr;
	const char *collection = userConfig ? cfg::get_string(userConfig, user_ini::Basic::SceneCollection) : nullptr;
	text += std::string(" - ") + Str("TitleBar.Profile") + ": " + (profile ? profile : "");
	text += std::string(" - ") + Str("TitleBar.Scenes") + ": " + (collection ? collection : "");

	setWindowTitle(QString::fromUtf8(text.c_str()));
}

// Null before the application exists, and also when the main window is missing or of another
// class, so callers have to check the result.
ZOZBasic *ZOZBasic::Instance()
{
	ZOZApp *app = App();
	return app ? qobject_cast<ZOZBasic *>(app->GetMainWindow()) : nullptr;
}

// On an error the last good text is kept.
void ZOZBasic::UpdatePatronJson(const QString &text, const QString &error)
{
	if (error.isEmpty())
		patronJson = text.toStdString();
}

void ZOZBasic::ApplyCaptureExclusion(QWindow *window)
{
	/* Nothing on a system without capture exclusion; the setting is still stored. */
	if (!window || !IsCaptureExclusionSupported())
		return;
}

// Each round builds a new dialog from the prompt, so a rejected name is not carried over.
// Cancelling returns before the name and the accepted flag are set.
NamePromptResult ZOZBasic::PromptForName(QWidget *parent, const NamePrompt &prompt,
					 const std::function<bool(const NamePromptResult &)> &accept)
{
	for (;;) {
		NamePromptResult result;
		bool withCheckBox = prompt.checkBoxPresent && !prompt.checkBoxText.empty();
		// Preset so that a cancelled prompt, or one without a check box, returns the state it was
		// given.
		result.checkBoxState = prompt.checkBoxState;

		NameDialog dialog(parent);
		dialog.setWindowTitle(QString::fromStdString(prompt.title));
		dialog.label->setText(QString::fromStdString(prompt.text));
		dialog.userText->setMaxLength(170);
		dialog.userText->setText(QString::fromStdString(prompt.initialText));
		if (withCheckBox) {
			dialog.checkBox->setText(QString::fromStdString(prompt.checkBoxText));
			dialog.checkBox->setChecked(prompt.checkBoxState);
			dialog.checkBox->show();
		} else {
			dialog.checkBox->hide();
			// Selected so that typing replaces the suggested name at once.
			dialog.userText->selectAll();
		}

		if (dialog.exec() != QDialog::Accepted)
			return result;

		result.name = dialog.userText->text().toStdString();
		// Stripped before the empty test, so a name made only of spaces is refused as empty.
		StripSpacesAndTabs(result.name);
		if (withCheckBox)
			result.checkBoxState = dialog.checkBox->isChecked();
		result.accepted = true;

		if (result.name.empty()) {
			QMessageBox::warning(parent, TranslateQStr("NoNameEntered.Title"),
					     TranslateQStr("NoNameEntered.Text"));
			continue;
		}
		// The caller decides whether the name can be used; false is reported as a name that
		// already exists and the prompt starts again.
		if (accept(result))
			return result;
		QMessageBox::warning(parent, TranslateQStr("NameExists.Title"), TranslateQStr("NameExists.Text"));
	}
}

// All actions call the same slot, so the "monitor" property carries the choice: the second label
// gets 1. The member string has to come from the SLOT or SIGNAL macro, since Qt connects it by
// name at run time.
void ZOZBasic::AddMonitorActions(QMenu *menu, QObject *target, const char *member)
{
	const QStringList labels = ProjectorMonitorLabels();
	for (int i = 0; i < labels.size(); i++) {
		QAction *action = menu->addAction(labels[i], target, member);
		action->setProperty("monitor", i);
	}
}
