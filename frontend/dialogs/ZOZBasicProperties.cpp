/*
 * Lets the user edit one source's settings beside a live preview and settles on closing whether
 * the edits stay. The constructor stores a snapshot in oldSettings before the view can change
 * anything, and OK, Cancel and the closing question work against that snapshot. OK, Cancel and the
 * window's close button meet in reject(), which asks about changes unless acceptClicked or
 * settingsRestored says the matter is settled. Transitions are demonstrated by a private clone
 * running between two small scenes. Cleanup and the destructor both detach the draw callbacks,
 * because those hold a raw pointer to the window.
 */
#include "dialogs/ZOZBasicProperties.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "dialogs/source-preview.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "undo/undo_stack.hpp"
#include "components/ZOZQTDisplay.hpp"
#include "util/global-ini-keys.hpp"

#include <zoz-scene.h>
#include <zoz-source.h>
#include <zoz-transition.h>
#include <graphics/vec2.h>
#include <util/config-file.h>

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns an owned string, so the text stays valid after the data object is released; null data or
// a failed conversion gives "".
std::string SettingsJson(zoz_data_t *data)
{
	const char *json = data ? zoz_data_get_json(data) : nullptr;
	return json ? json : "";
}

/* A copy of the source's current settings (new object). */
ZOZData CopySettings(zoz_source_t *source)
{
	// The values go into a separate object because zoz_source_get_settings hands out the source's
	// own settings, which change as the user edits.
	ZOZData copy = ZOZData::Adopt(zoz_data_create());
	ZOZData current = ZOZData::Adopt(zoz_source_get_settings(source));
	zoz_data_apply(copy, current);
	return copy;
}

/* Fills a private demonstration scene with a coloured background and a large letter. */
void FillDemoScene(zoz_scene_t *scene, const char *letter, uint32_t color)
{
	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	// Without video the zeroed structure would give a 0 x 0 scene; the lower bound of 1 keeps the
	// sizes below usable.
	uint32_t cx = std::max(ovi.base_width, 1u);
	uint32_t cy = std::max(ovi.base_height, 1u);

	ZOZData colorSettings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_int(colorSettings, "width", cx);
	zoz_data_set_int(colorSettings, "height", cy);
	zoz_data_set_int(colorSettings, "color", color);
	ZOZSource background = ZOZSource::Adopt(zoz_source_create_private("color_source", "background", colorSettings));
	if (background)
		zoz_scene_add(scene, background);

	ZOZData font = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(font, "face", "Arial");
	zoz_data_set_int(font, "flags", 1);
	// The font size is capped by the canvas height: a 1080 high canvas gives 300, a 200 high one
	// gives 200.
	zoz_data_set_int(font, "size", std::min(cy, 300u));
	ZOZData textSettings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_obj(textSettings, "font", font);
	std::string text = std::string(" ") + letter + " ";
	zoz_data_set_string(textSettings, "text", text.c_str());
	zoz_data_set_bool(textSettings, "outline", false);
	// A type that is not registered has no display name, so this picks the text source available
	// on the running platform.
	const char *textType = zoz_source_get_display_name("text_gdiplus") ? "text_gdiplus" : "text_ft2_source";
	ZOZSource label = ZOZSource::Adopt(zoz_source_create_private(textType, letter, textSettings));
	if (!label)
		return;
	zoz_sceneitem_t *item = zoz_scene_add(scene, label);
	if (!item)
		return;
	vec2 size;
	vec2_set(&size, float(cx), float(cy));
	// The bounds span the whole canvas and the inner scaling keeps the letter's proportions, so it
	// fills the scene as far as it can without being cropped.
	zoz_sceneitem_set_bounds_type(item, ZOZ_BOUNDS_SCALE_INNER);
	zoz_sceneitem_set_bounds(item, &size);
}

} // namespace

ZOZBasicProperties::ZOZBasicProperties(StudioContext &studio_, QWidget *parent, ZOZSource source_)
    : QDialog(parent), studio(studio_), source(std::move(source_))
{
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	// Source signals may arrive on another thread. Going through invokeMethod with AutoConnection
	// runs the slot directly on the window's thread and queues it from any other, so widgets are
	// touched on their own thread.
	signals_.push_back(std::make_unique<ZOZSignal>(
		handler, "remove",
		[](void *data, calldata_t *) {
			QMetaObject::invokeMethod(static_cast<ZOZBasicProperties *>(data), "close", Qt::AutoConnection);
		},
		this));
	signals_.push_back(std::make_unique<ZOZSignal>(
		handler, "rename",
		[](void *data, calldata_t *params) {
			QString title = QTStr("Basic.PropertiesWindow")
						.arg(QString::fromUtf8(calldata_string(params, "new_name")));
			QMetaObject::invokeMethod(static_cast<ZOZBasicProperties *>(data), "setWindowTitle",
						  Qt::AutoConnection, Q_ARG(QString, title));
		},
		this));

	config_t *global = App()->GetGlobalConfig();
	int cx = global ? (int)cfg::get_int(global, global_ini::PropertiesWindow::cx) : 0;
	int cy = global ? (int)cfg::get_int(global, global_ini::PropertiesWindow::cy) : 0;
	enum zoz_source_type type = zoz_source_get_type(source);

	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	/* The form. */
	setObjectName(QStringLiteral("ZOZBasicProperties"));
	resize(720, 580);
	setSizeGripEnabled(true);
	auto *verticalLayout = new QVBoxLayout(this);
	verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
	auto *splitter = new QSplitter(Qt::Vertical, this);
	splitter->setObjectName(QStringLiteral("windowSplitter"));
	splitter->setMinimumHeight(400);
	splitter->setChildrenCollapsible(false);
	verticalLayout->addWidget(splitter);

	QSizePolicy framePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
	framePolicy.setVerticalStretch(1);
	auto *previewFrame = new QFrame(splitter);
	previewFrame->setObjectName(QStringLiteral("previewFrame"));
	previewFrame->setFrameShape(QFrame::NoFrame);
	previewFrame->setSizePolicy(framePolicy);
	auto *previewLayout = new QVBoxLayout(previewFrame);
	previewLayout->setObjectName(QStringLiteral("verticalLayout_7"));
	previewLayout->setContentsMargins(0, 0, 0, 0);
	previewLayout->setSpacing(0);
	preview = new ZOZQTDisplay(previewFrame);
	preview->setObjectName(QStringLiteral("preview"));
	QSizePolicy displayPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	displayPolicy.setVerticalStretch(1);
	preview->setSizePolicy(displayPolicy);
	preview->setMinimumSize(20, 150);
	previewLayout->addWidget(preview);

	auto *propertiesFrame = new QFrame(splitter);
	propertiesFrame->setObjectName(QStringLiteral("propertiesFrame"));
	propertiesFrame->setFrameShape(QFrame::NoFrame);
	propertiesFrame->setSizePolicy(framePolicy);
	propertiesLayout = new QVBoxLayout(propertiesFrame);
	propertiesLayout->setObjectName(QStringLiteral("propertiesLayout"));
	propertiesLayout->setContentsMargins(0, 0, 0, 0);
	splitter->addWidget(previewFrame);
	splitter->addWidget(propertiesFrame);

	buttonBox = new QDialogButtonBox(
		QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
	buttonBox->setObjectName(QStringLiteral("buttonBox"));
	verticalLayout->addWidget(buttonBox, 0, Qt::AlignBottom);
	// Connects on_buttonBox_clicked by its name, so the button box must already be a child of this
	// window and be named "buttonBox"; renaming either one breaks the buttons.
	QMetaObject::connectSlotsByName(this);

	buttonBox->button(QDialogButtonBox::Ok)->setFocus();
	setWindowIcon(QIcon());
	// A saved size counts when both sides exceed 400. With nothing stored both are 0 and the 720 x
	// 580 from above stays; 900 x 400 is ignored too.
	if (cx > 400 && cy > 400)
		resize(cx, cy);

	// Must come before the view exists, since this is the state that Cancel, Discard and the undo
	// step go back to.
	oldSettings = CopySettings(source);

	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
	// Both callbacks receive the source pointer as obj: the first builds the property list, the
	// second pushes edited settings into the source.
	view = new ZOZPropertiesView(
		settings, source.Get(),
		[](void *obj) { return zoz_source_properties(static_cast<zoz_source_t *>(obj)); }, nullptr,
		[](void *obj, zoz_data_t *settings) { zoz_source_update(static_cast<zoz_source_t *>(obj), settings); });
	view->setMinimumHeight(150);
	propertiesLayout->addWidget(view);
	// The button sits inside the view's widget, so it is added on each refresh instead of once
	// here; connect before the view is shown.
	if (type == ZOZ_SOURCE_TYPE_TRANSITION)
		connect(view, &ZOZPropertiesView::PropertiesRefreshed, this, &ZOZBasicProperties::AddPreviewButton);
	view->show();

	installEventFilter(CreateShortcutFilter());

	const char *name = zoz_source_get_name(source);
	setWindowTitle(QTStr("Basic.PropertiesWindow").arg(QString::fromUtf8(name ? name : "")));

	// Balanced by zoz_source_dec_showing in the destructor.
	zoz_source_inc_showing(source);
	// Connected apart from the other two signals because its handler uses dialog->view, which has
	// to exist by then.
	signals_.push_back(std::make_unique<ZOZSignal>(
		handler, "update_properties",
		[](void *data, calldata_t *) {
			auto *dialog = static_cast<ZOZBasicProperties *>(data);
			QMetaObject::invokeMethod(dialog->view, "ReloadProperties", Qt::AutoConnection);
		},
		this));

	bool hasVideo = (zoz_source_get_output_flags(source) & ZOZ_SOURCE_VIDEO) != 0;
	if (hasVideo && (type == ZOZ_SOURCE_TYPE_INPUT || type == ZOZ_SOURCE_TYPE_SCENE)) {
		// The display is created later than the widget, so the callback is registered when
		// DisplayCreated reports it; connecting before show() keeps that signal from being missed.
		connect(preview, &ZOZQTDisplay::DisplayCreated, this, [this](ZOZQTDisplay *display) {
			zoz_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
		});
		preview->show();
	} else if (type == ZOZ_SOURCE_TYPE_TRANSITION) {
		sourceA = ZOZScene::Adopt(zoz_scene_create_private("sourceA"));
		sourceB = ZOZScene::Adopt(zoz_scene_create_private("sourceB"));
		FillDemoScene(sourceA, "A", 0xFFB26F52);
		FillDemoScene(sourceB, "B", 0xFF6FB252);

		ZOZData transitionSettings = ZOZData::Adopt(zoz_source_get_settings(source));
		// The demonstration runs on a private clone, so previewing does not start the transition
		// being edited. The clone starts out on scene A, matching the initial direction of true.
		sourceClone = ZOZSource::Adopt(
			zoz_source_create_private(zoz_source_get_id(source), "clone", transitionSettings));
		if (sourceClone) {
			// Paired with zoz_source_dec_active in the destructor, which has to run before the
			// clone is released.
			zoz_source_inc_active(sourceClone);
			zoz_transition_set(sourceClone, zoz_scene_get_source(sourceA));
		}

		// Each edit is copied to the clone and the demonstration starts over. If a run had ended
		// on B with direction false, the clone is put back on A and direction becomes true, so the
		// next click runs A to B again.
		connect(view, &ZOZPropertiesView::Changed, this, [this]() {
			if (!sourceClone)
				return;
			ZOZData current = ZOZData::Adopt(zoz_source_get_settings(source));
			zoz_source_update(sourceClone, current);
			zoz_transition_clear(sourceClone);
			zoz_transition_set(sourceClone, zoz_scene_get_source(sourceA));
			zoz_transition_force_stop(sourceClone);
			direction = true;
		});
		connect(preview, &ZOZQTDisplay::DisplayCreated, this, [this](ZOZQTDisplay *display) {
			zoz_display_add_draw_callback(display->GetDisplay(), DrawTransitionPreview, this);
		});
		preview->show();
	} else {
		preview->hide();
	}
}

// Saves the project and refreshes the context bar however the window ended. The counters are
// lowered while the references are still held; `source` itself is released after this body.
ZOZBasicProperties::~ZOZBasicProperties()
{
	/* A window deleted without closing still must not leave a draw callback behind. */
	if (preview && preview->GetDisplay()) {
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawTransitionPreview, this);
	}
	if (sourceClone)
		zoz_source_dec_active(sourceClone);
	zoz_source_dec_showing(source);
	studio.SaveProjectChanges();
	studio.RefreshContextBar();
	sourceClone.reset();
	sourceA.reset();
	sourceB.reset();
	oldSettings.reset();
	signals_.clear();
}

// Adds the button that plays the demonstration. When the view's widget has no layout the button is
// still its child, just not placed by a layout.
void ZOZBasicProperties::AddPreviewButton()
{
	auto *button = new QPushButton(QTStr("PreviewTransition"), view->widget());
	button->setObjectName(QStringLiteral("previewTransitionButton"));
	button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	if (QLayout *layout = view->widget() ? view->widget()->layout() : nullptr)
		layout->addWidget(button);

	connect(button, &QPushButton::clicked, this, [this]() {
		if (!sourceClone)
			return;
		// With direction true the clone runs from A to B and the flag flips, so the next click
		// runs from B to A. The duration is read at each click and follows the studio's current
		// setting.
		zoz_source_t *from = zoz_scene_get_source(direction ? sourceA : sourceB);
		zoz_source_t *to = zoz_scene_get_source(direction ? sourceB : sourceA);
		int duration = studio.TransitionDurationMs();
		zoz_transition_set(sourceClone, from);
		zoz_transition_start(sourceClone, ZOZ_TRANSITION_MODE_AUTO, (uint32_t)duration, to);
		direction = !direction;
	});
}

// Static because the step can run long after the window is gone: the JSON itself names its source
// under "undo_uuid". Unreadable JSON or a source that no longer exists makes the step do nothing.
void ZOZBasicProperties::UndoRedo(const std::string &json, const std::string &sceneUuid, StudioContext *studio)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	if (!data)
		return;
	ZOZSource target = ZOZSource::Adopt(zoz_get_source_by_uuid(zoz_data_get_string(data, "undo_uuid")));
	if (!target)
		return;
	zoz_source_reset_settings(target, data);
	zoz_source_update_properties(target);

	// The uuid is empty if no scene was current when OK was clicked; the settings are then
	// restored without switching scenes.
	ZOZSource scene = ZOZSource::Adopt(sceneUuid.empty() ? nullptr : zoz_get_source_by_uuid(sceneUuid.c_str()));
	if (scene && studio)
		studio->SwitchToScene(scene, true);
}

// Needed only for views that hold edits back; otherwise each edit has reached the source already.
void ZOZBasicProperties::ApplyDeferred()
{
	if (view && view->UpdatesDeferred())
		view->CommitSettings();
}

void ZOZBasicProperties::on_buttonBox_clicked(QAbstractButton *button)
{
	QDialogButtonBox::ButtonRole role = buttonBox->buttonRole(button);

	if (role == QDialogButtonBox::AcceptRole) {
		zoz_source_t *currentScene = studio.CurrentSceneSource();
		// Copied into a string because the undo step keeps it after this call.
		std::string sceneUuid = currentScene ? zoz_source_get_uuid(currentScene) : "";

		ZOZData newSettings = CopySettings(source);
		const char *uuid = zoz_source_get_uuid(source);
		// Both sides get the same uuid, so each JSON can find its source and the comparison below
		// still reflects the settings alone.
		zoz_data_set_string(newSettings, "undo_uuid", uuid);
		zoz_data_set_string(oldSettings, "undo_uuid", uuid);
		std::string undoData = SettingsJson(oldSettings);
		std::string redoData = SettingsJson(newSettings);

		if (undoData != redoData) {
			/* The step lives on the studio's own undo stack, so the studio outlives it. */
			auto apply = [sceneUuid, main = &studio](const std::string &data) {
				UndoRedo(data, sceneUuid, main);
			};
			const char *name = zoz_source_get_name(source);
			studio.UndoStack().add_action(QTStr("Undo.Properties").arg(QString::fromUtf8(name ? name : "")),
						      apply, apply, undoData, redoData, false);
		}

		// Must be set before close(), which reaches reject() through closeEvent. Otherwise the
		// user would be asked about changes just accepted, and oldSettings, now carrying
		// "undo_uuid", could look different even without edits.
		acceptClicked = true;
		close();
		ApplyDeferred();
	} else if (role == QDialogButtonBox::RejectRole) {
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		// Clearing first drops keys added while the window was open: starting from {a:1} and
		// edited to {a:2, b:3}, it becomes {} and then {a:1}. With deferred updates filling the
		// settings object is enough, because the source was not told of the edits.
		zoz_data_clear(settings);
		if (view->UpdatesDeferred())
			zoz_data_apply(settings, oldSettings);
		else
			zoz_source_update(source, oldSettings);
		/* The settings are the starting ones again, whatever their key order: nothing left to ask about. */
		settingsRestored = true;
		close();
	} else if (role == QDialogButtonBox::ResetRole) {
		QMessageBox::StandardButton answer =
			ZOZMessageBox::question(this, QTStr("ConfirmReset.Title"), QTStr("ConfirmReset.Text"),
						QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		if (answer != QMessageBox::Yes)
			return;
		// Emptied settings let the defaults show through. A deferring view leaves the source alone
		// until its commit, and the reload makes the fields show the new values. The window stays
		// open, so Cancel can still bring back the snapshot.
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		zoz_data_clear(settings);
		if (!view->UpdatesDeferred())
			zoz_source_update(source, nullptr);
		view->ReloadProperties();
	}
}

// Compares JSON text, so the same values in a different key order count as a change;
// settingsRestored exists to bypass this after Cancel.
bool ZOZBasicProperties::SettingsChanged() const
{
	ZOZData current = ZOZData::Adopt(zoz_source_get_settings(source));
	return SettingsJson(current) != SettingsJson(oldSettings);
}

// The common exit for Escape, the close button, OK and Cancel. It ends with done(0) in each case,
// so the dialog's result code does not tell OK from Cancel.
void ZOZBasicProperties::reject()
{
	if (!acceptClicked && !settingsRestored && SettingsChanged()) {
		QMessageBox::StandardButton answer = ZOZMessageBox::question(
			this, QTStr("Basic.PropertiesWindow.ConfirmTitle"), QTStr("Basic.PropertiesWindow.Confirm"),
			QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
		// Returning here leaves the window visible, which makes QDialog::closeEvent ignore the
		// close request.
		if (answer == QMessageBox::Cancel)
			return;
		if (answer == QMessageBox::Save) {
			acceptClicked = true;
			ApplyDeferred();
		} else if (answer == QMessageBox::Discard) {
			zoz_source_update(source, oldSettings);
		}
	}
	Cleanup();
	done(0);
}

// For a visible window QDialog::closeEvent calls reject(), so Cleanup has usually run by the time
// it is called here. For a hidden one reject() is skipped and this call does the work.
void ZOZBasicProperties::closeEvent(QCloseEvent *event)
{
	QDialog::closeEvent(event);
	if (event->isAccepted())
		Cleanup();
}

// Reached from both reject() and closeEvent; the flag makes the second call do nothing.
void ZOZBasicProperties::Cleanup()
{
	if (cleanedUp)
		return;
	cleanedUp = true;
	if (config_t *global = App()->GetGlobalConfig()) {
		cfg::set_int(global, global_ini::PropertiesWindow::cx, width());
		cfg::set_int(global, global_ini::PropertiesWindow::cy, height());
	}
	if (zoz_display_t *display = preview->GetDisplay()) {
		// Removal needs the same function and data pair as registration. Both are removed without
		// checking which one was added, as the source type decided that.
		zoz_display_remove_draw_callback(display, DrawPreview, this);
		zoz_display_remove_draw_callback(display, DrawTransitionPreview, this);
	}
}

void ZOZBasicProperties::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	auto *dialog = static_cast<ZOZBasicProperties *>(data);
	RenderSourcePreview(dialog->source, cx, cy, true);
}

// Draws the clone, not the edited transition, so the picture follows the demonstration runs.
void ZOZBasicProperties::DrawTransitionPreview(void *data, uint32_t cx, uint32_t cy)
{
	auto *dialog = static_cast<ZOZBasicProperties *>(data);
	RenderSourcePreview(dialog->sourceClone, cx, cy, false);
}
