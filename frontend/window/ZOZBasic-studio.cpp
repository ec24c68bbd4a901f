/* Studio mode: the program view, the transition controls column, the options menu, the labels and the T-bar. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "app/logging.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-transition.h>
#include <zoz-video.h>
#include <graphics/graphics.h>
#include <util/base.h>

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

/* ---- the two views' places ---- */

namespace {

/* Side by side or one above the other, whichever shows the canvas larger in the area the central widget leaves the
 * two views: beside the docks of a laptop's screen, side by side left the program view a few pixels wide. */
bool StackStudioViews(QSize area, QSize controls, QSize canvas, int labelHeight, int previewBarHeight)
{
	// QSize::isEmpty is true when either side is zero or less, so an unlaid area or an unknown
	// canvas means side by side, and the division below never sees a zero height.
	if (area.isEmpty() || canvas.isEmpty())
		return false;
	const double aspect = double(canvas.width()) / double(canvas.height());
	// Width at which the canvas appears in a box: the box's own width or the width its height
	// allows, whichever is less. A box with a negative side counts as 0. For a 16:9 canvas a
	// 1000x300 box shows it 533 wide.
	auto shown = [aspect](int width, int height) {
		return std::max(0.0, std::min(double(width), double(height) * aspect));
	};
	// Side by side, the controls cost width; stacked, they cost height and each view pays for its
	// own label and bar. With area 1000x800, controls 200x100, label 20, bar 30 and a 16:9 canvas,
	// side by side gives 400x750 boxes and shows 400; stacked gives 1000x300 boxes and shows 533,
	// so the views stack.
	const int sideWidth = (area.width() - controls.width()) / 2;
	const int sideHeight = area.height() - labelHeight - previewBarHeight;
	const int stackedHeight = (area.height() - controls.height()) / 2 - labelHeight - previewBarHeight;
	// A tie, including both results being 0, stays side by side.
	return shown(area.width(), stackedHeight) > shown(sideWidth, sideHeight);
}

/* Lays the views out again whenever the area around them changes size. */
class StudioViewsFilter : public QObject {
public:
	// The parent owns the filter, so deleting the parent ends the watching; Qt drops a destroyed
	// filter from the objects it was installed on.
	StudioViewsFilter(QObject *parent, std::function<void()> relayout) : QObject(parent), relayout(relayout) {}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		// Queued so that the new arrangement is made after the current resize has been handled,
		// not in the middle of it. With the filter as context, a call still waiting is dropped
		// when the filter is deleted.
		if (event->type() == QEvent::Resize)
			QMetaObject::invokeMethod(this, relayout, Qt::QueuedConnection);
		// The event is passed on, so the watched widget still handles its own resize.
		return QObject::eventFilter(watched, event);
	}

private:
	std::function<void()> relayout;
};

} // namespace

// Makes the file-local rule reachable from outside this file; it depends on its arguments alone.
bool ZOZBasic::StudioViewsStacked(QSize area, QSize controls, QSize canvas, int labelHeight, int previewBarHeight)
{
	return StackStudioViews(area, controls, canvas, labelHeight, previewBarHeight);
}

// Decides between stacked and side by side, then applies the result to the controls first and the
// views' layout second. The user's portrait setting forces stacking without measuring. Runs on
// each resize through StudioViewsFilter and at the end of SetPreviewProgramMode; out of studio
// mode, without that setting, it falls back to left to right.
void ZOZBasic::UpdateStudioViewsDirection()
{
	config_t *userConfig = App()->GetUserConfig();
	bool stacked = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::StudioPortraitLayout);
	if (!stacked && previewProgramMode && transitionControls) {
		zoz_video_info ovi;
		// Stays invalid when there is no video info; StackStudioViews then answers side by side.
		QSize canvas;
		if (zoz_get_video_info(&ovi))
			canvas = QSize(int(ovi.base_width), int(ovi.base_height));
		// A hidden label takes no room and must not count in the comparison.
		const int labelHeight = ui->previewLabel->isVisible() ? ui->previewLabel->sizeHint().height() : 0;
		/* Beside the views the controls stand in one column, between them in two. */
		const bool wasWide = transitionControls->property("wideForm").toBool();
		// Both forms are measured by really arranging them: the width comes from the single column
		// used between side-by-side views, the height from the wide form used when stacked. The
		// former arrangement is put back afterwards, so measuring alone changes nothing lasting.
		ArrangeTransitionControls(transitionControls, false);
		const int columnWidth = transitionControls->sizeHint().width();
		ArrangeTransitionControls(transitionControls, true);
		const int wideHeight = transitionControls->sizeHint().height();
		ArrangeTransitionControls(transitionControls, wasWide);
		stacked = StackStudioViews(ui->previewLayout->geometry().size(), QSize(columnWidth, wideHeight), canvas,
					   labelHeight, ui->previewXContainer->sizeHint().height());
	}
	if (transitionControls)
		ArrangeTransitionControls(transitionControls, stacked);
	// The controls and the program view are appended after the preview, so BottomToTop puts the
	// program view on top and the preview at the bottom.
	const QBoxLayout::Direction direction = stacked ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight;
	if (ui->previewLayout->direction() != direction)
		ui->previewLayout->setDirection(direction);
}

// Rebuilds the controls' grid in its narrow or wide form, optionally with a new widget in it.
// Narrow gives each entry a row of column 0. Wide moves the quick transition buttons to column 1:
// with two of them, the Transition row and the quick row sit at rows 1 and 2 of column 0, the
// buttons beside them at rows 1 and 2 of column 1, and the T-bar at row 3.
void ZOZBasic::ArrangeTransitionControls(QWidget *controls, bool wide, QWidget *insert, int index)
{
	auto *grid = controls ? qobject_cast<QGridLayout *>(controls->layout()) : nullptr;
	// With the form unchanged there is nothing to do unless a widget is to be inserted, which
	// always needs the rebuild.
	if (!grid || (!insert && controls->property("wideForm").toBool() == wide))
		return;
	controls->setProperty("wideForm", wide);

	/* Taken out and put back in their order: stretch, Transition row, quick transitions row, the quick
	 * transitions' buttons, T-bar, stretch. */
	struct Entry {
		QLayoutItem *item;
		QWidget *widget;
	};
	// takeAt hands each layout item over to this list, but the widgets remain children of the
	// controls, so nothing vanishes while the grid is empty.
	std::vector<Entry> entries;
	while (QLayoutItem *item = grid->takeAt(0))
		entries.push_back({item, item->widget()});
	// A negative index appends; others are clamped to the list. The index counts the leading
	// stretch and the two rows too, so 3 lands right after the quick transitions row, and 9 in a
	// list of five becomes 5.
	if (insert)
		entries.insert(entries.begin() + std::clamp<qsizetype>(index < 0 ? entries.size() : index, 0,
								       qsizetype(entries.size())),
			       Entry{nullptr, insert});

	int mainRow = 0;
	// Starts beside the Transition row, since row 0 holds the upper stretch.
	int quickRow = 1;
	for (const Entry &entry : entries) {
		// The dynamic property "id" marks a quick transition's button, whatever its value.
		// Stretches and nested rows have no widget and never count as one.
		const bool quick = entry.widget && entry.widget->property("id").isValid();
		int row = mainRow;
		int column = 0;
		if (wide && quick) {
			row = quickRow++;
			column = 1;
		} else {
			mainRow++;
		}
		if (entry.widget) {
			// addWidget makes a fresh layout item, so the taken one has to be deleted here; it
			// does not own the widget. For the inserted widget it is null, which delete accepts.
			delete entry.item;
			grid->addWidget(entry.widget, row, column);
		} else if (QLayout *inner = entry.item->layout()) {
			// addLayout refuses a layout that still has a parent. The buttons inside keep their
			// parent widget.
			inner->setParent(nullptr);
			grid->addLayout(inner, row, column);
		} else {
			// A stretch is its own item, so it goes back as it is and the grid owns it again.
			grid->addItem(entry.item, row, column);
		}
	}
	// Laid out at once, because UpdateStudioViewsDirection reads the size hint straight after this
	// call.
	grid->invalidate();
	grid->activate();
}

/* ---- entering and leaving ---- */

void ZOZBasic::SetPreviewProgramMode(bool enabled)
{
	// Without this, a repeated call to enter would build a second set of views and raise the
	// showing count again.
	if (previewProgramMode.load() == enabled)
		return;
	// The flag changes before any other work because the methods called below branch on it. Slots
	// connected directly to the signal run here, before the program view is built on entering and
	// before it is deleted on leaving.
	previewProgramMode.exchange(enabled);
	emit PreviewProgramModeChanged(enabled);

	if (enabled) {
		// A preview that was switched off is needed in studio mode; the leaving branch turns it
		// off again while previewDisplayEnabled is false.
		if (!previewDisplayEnabled)
			EnablePreviewDisplay(true);

		CreateProgramView();
		CreateProgramOptions();

		// With duplication on, the program gets a scene of its own, so changes to the arrangement
		// in the preview do not reach it. editPropertiesMode chooses the kind of duplicate.
		// Without duplication both views use the same scene.
		zoz_scene_t *current = currentScene.load();
		ZOZScene programSceneRef;
		if (current && sceneDuplicationMode)
			programSceneRef = ZOZScene::Adopt(zoz_scene_duplicate(
				current, zoz_source_get_name(zoz_scene_get_source(current)),
				editPropertiesMode ? ZOZ_SCENE_DUP_PRIVATE_COPY : ZOZ_SCENE_DUP_PRIVATE_REFS));
		else
			programSceneRef = ZOZScene(current);

		// Channel 0 carries the transition. The scene is set on it directly, with no animation,
		// since the picture should not visibly change on entering.
		ZOZSource transition = ZOZSource::Adopt(zoz_get_output_source(0));
		if (transition)
			zoz_transition_set(transition,
					   programSceneRef ? zoz_scene_get_source(programSceneRef) : nullptr);

		// The preview holds a showing count on its scene for itself, as the program may move to
		// another. SetCurrentScene moves that count along and the leaving branch gives it back.
		// Both weak references name the original scene, not a duplicate, so later comparisons and
		// labels work.
		if (current) {
			zoz_source_t *source = zoz_scene_get_source(current);
			zoz_source_inc_showing(source);
			shownPreviewScene = ZOZGetWeakRef(source);
			programScene = ZOZGetWeakRef(source);
		}

		RebuildQuickTransitionButtons();

		programLabel = new QLabel(QTStr("StudioMode.ProgramSceneLabel"), this);
		programLabel->setObjectName("programLabel");
		// The Ignored policy keeps a long scene name from forcing the program view wider.
		programLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
		programLabel->setProperty("class", "label-preview-title");

		programWidget = new QWidget();
		auto *layout = new QVBoxLayout();
		layout->setContentsMargins(0, 0, 0, 0);
		layout->setSpacing(0);
		layout->addWidget(programLabel);
		layout->addWidget(programView);
		programLayout = layout;
		programWidget->setLayout(layout);

		ui->previewLayout->addWidget(transitionControls);
		ui->previewLayout->addWidget(programWidget);
		ui->previewLayout->setAlignment(transitionControls, Qt::AlignCenter);
		/* The two views share the room equally; the transition controls keep their own size. */
		ui->previewLayout->setStretchFactor(ui->previewContainer, 1);
		ui->previewLayout->setStretchFactor(programWidget, 1);
		// As a child of transitionControls the filter goes when studio mode is left, so entering
		// again does not pile up filters.
		ui->centralwidget->installEventFilter(
			new StudioViewsFilter(transitionControls, [this]() { UpdateStudioViewsDirection(); }));

		OnEvent(ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED);
		blog(LOG_INFO, "Switched to Preview/Program mode");
		blog(LOG_INFO, "%s", logSeparatorLine);
	} else {
		// The program scene becomes the current one on leaving. If it has been deleted meanwhile,
		// the scene in the preview is kept instead.
		ZOZSource program = ZOZGetStrongRef(programScene);
		ZOZSource scene;
		if (program && zoz_scene_from_source(program)) {
			SetCurrentScene(program, true);
			scene = program;
		} else {
			scene = ZOZSource(GetCurrentSceneSource());
		}
		/* Studio mode is already off, so this cuts the programme to the scene at once. */
		TransitionToScene(scene, true);

		// The buttons, the T-bar and the resize filter go with transitionControls. The view and
		// the label are children of programWidget; each leaves its parent on destruction, so
		// deleting them first causes no double deletion.
		delete transitionControls;
		delete programView;
		delete programLabel;
		delete programWidget;

		// Gives back the showing count the preview held; otherwise the scene would go on counting
		// as shown after studio mode ends.
		ZOZSource shown = ZOZGetStrongRef(shownPreviewScene);
		if (shown)
			zoz_source_dec_showing(shown);
		shownPreviewScene.reset();
		programScene.reset();
		swapScene.reset();
		// A scene left here would make the next fade to black count as the way back from black.
		fadeToBlackScene.reset();

		// The buttons were deleted with the controls. The quick transitions live on and get new
		// buttons when studio mode is entered again.
		for (const auto &qt : quickTransitions)
			qt->button = nullptr;

		if (!previewDisplayEnabled)
			EnablePreviewDisplay(false);

		// A transition or a T-bar move may have been under way; neither the locked list nor the
		// half-finished move may outlast the mode.
		ui->transitions->setEnabled(true);
		tBarActive = false;

		OnEvent(ZOZ_FRONTEND_EVENT_STUDIO_MODE_DISABLED);
		blog(LOG_INFO, "Switched to regular Preview mode");
		blog(LOG_INFO, "%s", logSeparatorLine);
	}

	// The labels come first, because their visibility goes into the height that
	// UpdateStudioViewsDirection measures.
	UpdatePreviewProgramLabels();
	UpdateStudioViewsDirection();
	UpdateTitleBar();
}

void ZOZBasic::EnablePreviewProgram()
{
	SetPreviewProgramMode(true);
}

void ZOZBasic::DisablePreviewProgram()
{
	SetPreviewProgramMode(false);
}

void ZOZBasic::TogglePreviewProgramMode()
{
	SetPreviewProgramMode(!previewProgramMode.load());
}

/* ---- program view ---- */

void ZOZBasic::CreateProgramView()
{
	programView = new ZOZQTDisplay();
	programView->setObjectName("programView");
	programView->setContextMenuPolicy(Qt::CustomContextMenu);
	programView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	connect(programView.data(), &QWidget::customContextMenuRequested, this,
		&ZOZBasic::ProgramViewContextMenuRequested);

	auto resize = [this]() {
		zoz_video_info ovi;
		if (zoz_get_video_info(&ovi))
			ResizeProgram(ovi.base_width, ovi.base_height);
	};
	// The draw callback can be added once the display exists. The geometry is worked out at the
	// same moment, so drawing need not wait for a resize.
	connect(programView.data(), &ZOZQTDisplay::DisplayCreated, this, [this, resize](ZOZQTDisplay *display) {
		zoz_display_add_draw_callback(display->GetDisplay(), ZOZBasic::RenderProgramView, this);
		resize();
	});
	connect(programView.data(), &ZOZQTDisplay::DisplayResized, this, resize);
}

// Fits the canvas into the view less a margin of 10 pixels on each side, and centres it. A
// 1000x600 view leaves 980x580; for 1920x1080 the width is the limit, so 980x551 is drawn at scale
// 0.51 from x 10, y 25. On false the three results are left untouched.
bool ZOZBasic::ComputeProgramGeometry(int viewCX, int viewCY, uint32_t cx, uint32_t cy, int &x, int &y, float &scale)
{
	int w = viewCX - 20;
	int h = viewCY - 20;
	/* A view under the margins, or no canvas, leaves nothing to draw (and would divide by zero). */
	if (w <= 0 || h <= 0 || cx == 0 || cy == 0)
		return false;

	double baseAspect = double(cx) / double(cy);
	double viewAspect = double(w) / double(h);
	int drawnCX, drawnCY;
	// The free area is wider than the canvas, so the height sets the scale and bars remain left
	// and right; otherwise the width does, with bars above and below.
	if (viewAspect > baseAspect) {
		drawnCY = h;
		drawnCX = int(baseAspect * double(h));
		scale = float(h) / float(cy);
	} else {
		drawnCX = w;
		drawnCY = int(double(w) / baseAspect);
		scale = float(w) / float(cx);
	}
	x = int(float(w / 2 - drawnCX / 2) + 10.0f);
	y = int(float(h / 2 - drawnCY / 2) + 10.0f);
	return true;
}

void ZOZBasic::ResizeProgram(uint32_t cx, uint32_t cy)
{
	if (!programView)
		return;
	// The widget's size is in logical pixels while the display draws in physical ones: 500 wide at
	// a ratio of 1.5 is 750.
	double ratio = programView->devicePixelRatioF();
	int viewCX = (int)std::round(programView->width() * ratio);
	int viewCY = (int)std::round(programView->height() * ratio);

	int x, y;
	float scale;
	if (!ComputeProgramGeometry(viewCX, viewCY, cx, cy, x, y, scale)) {
		// A zero scale makes RenderProgramView compute an empty size and draw nothing, in place of
		// using the geometry of an earlier size.
		programScale = 0.0f;
		return;
	}
	programX = x;
	programY = y;
	programScale = scale;
}

void ZOZBasic::RenderProgramView(void *data, uint32_t, uint32_t)
{
	ZOZBasic *main = static_cast<ZOZBasic *>(data);
	zoz_video_info ovi;
	if (!zoz_get_video_info(&ovi))
		return;

	// Read once, so that width and height come from the same scale even if ResizeProgram stores a
	// new one meanwhile.
	float scale = main->programScale.load();
	main->programCX = int(float(ovi.base_width) * scale);
	main->programCY = int(float(ovi.base_height) * scale);
	/* Nothing fits until the view has been sized. */
	if (main->programCX <= 0 || main->programCY <= 0)
		return;

	// Viewport and projection are saved and put back around the drawing; the early returns stand
	// before the push, so the two stay balanced. The projection spans the whole canvas and the
	// viewport scales it into place.
	gs_viewport_push();
	gs_projection_push();
	gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
	gs_set_viewport(main->programX.load(), main->programY.load(), main->programCX, main->programCY);
	zoz_render_main_texture_src_color_only();
	gs_load_vertexbuffer(nullptr);
	gs_projection_pop();
	gs_viewport_pop();
}

void ZOZBasic::RenderPreviewScene(ZOZBasic *window, uint32_t cx, uint32_t cy)
{
	/* The program texture is black where nothing is drawn; the preview scene gets the same backdrop. */
	gs_effect_t *solid = zoz_get_base_effect(ZOZ_EFFECT_SOLID);
	gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), 0xFF000000);
	while (gs_effect_loop(solid, "Solid"))
		gs_draw_sprite(nullptr, 0, cx, cy);

	/* currentScene may be swapped on the UI thread meanwhile: draw from a reference of our own. */
	ZOZScene scene = ZOZScene::Adopt(zoz_scene_get_ref(window->currentScene.load()));
	// Without a current scene the black backdrop is all that is shown.
	if (scene)
		zoz_source_video_render(zoz_scene_get_source(scene));
}

void ZOZBasic::ProgramViewContextMenuRequested()
{
	QMenu menu(this);
	QMenu *projector = menu.addMenu(QTStr("StudioProgramProjector"));
	AddMonitorActions(projector, this, SLOT(OpenStudioProgramProjector()));
	menu.addAction(QTStr("StudioProgramWindow"), this, &ZOZBasic::OpenStudioProgramWindow);
	menu.addAction(QTStr("Screenshot.StudioProgram"), this, &ZOZBasic::ScreenshotProgram);
	menu.exec(QCursor::pos());
}

void ZOZBasic::OpenStudioProgramProjector()
{
	// The chosen monitor travels as a property of the menu action that triggered this slot. A
	// direct call has no sender and uses monitor 0.
	QObject *from = sender();
	int monitor = from ? from->property("monitor").toInt() : 0;
	OpenProjector(nullptr, monitor, ProjectorType::StudioProgram);
}

/* ---- transition controls ---- */

void ZOZBasic::CreateProgramOptions()
{
	// Builds the column in its narrow form; "wideForm" has to agree with that, since
	// ArrangeTransitionControls compares against it. The quick transitions' buttons join the grid
	// later, marked by their "id".
	transitionControls = new QWidget();
	auto *layout = new QGridLayout(transitionControls);
	layout->setSpacing(4);

	transitionButton = new QPushButton(QTStr("Transition"), transitionControls);
	transitionButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	auto *options = new QPushButton(transitionControls);
	options->setObjectName("transitionOptionsButton");
	options->setProperty("class", "icon-dots-vert");
	options->setIcon(QIcon(":/res/images/dots-vert.svg"));
	auto *buttonRow = new QHBoxLayout();
	buttonRow->setSpacing(2);
	buttonRow->addWidget(transitionButton);
	buttonRow->addWidget(options);

	auto *quickLabel = new QLabel(QTStr("QuickTransitions"), transitionControls);
	quickLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
	auto *add = new QPushButton(transitionControls);
	add->setObjectName("quickTransitionAddButton");
	add->setProperty("class", "icon-plus");
	add->setIcon(QIcon(":/res/images/plus.svg"));
	auto *quickRow = new QHBoxLayout();
	quickRow->setSpacing(2);
	quickRow->addWidget(quickLabel);
	quickRow->addWidget(add);

	tBar = new SliderIgnoreClick(Qt::Horizontal, transitionControls);
	tBar->setObjectName("tBar");
	tBar->setMinimum(0);
	// TBarChanged divides by 1024, so the end of the bar stays just short of a finished
	// transition.
	tBar->setMaximum(1023);
	tBar->setProperty("class", "slider-tbar");

	layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
	layout->addLayout(buttonRow, 1, 0);
	layout->addLayout(quickRow, 2, 0);
	layout->addWidget(tBar, 3, 0);
	layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
	transitionControls->setProperty("wideForm", false);

	connect(transitionButton.data(), &QPushButton::clicked, this, &ZOZBasic::TransitionClicked);
	connect(options, &QPushButton::clicked, this, &ZOZBasic::ShowStudioModeOptionsMenu);
	connect(add, &QPushButton::clicked, this, [this]() {
		QMenu *menu = CreateQuickTransitionMenu(this, nullptr);
		menu->exec(QCursor::pos());
		delete menu;
	});
	connect(tBar.data(), &QSlider::valueChanged, this, &ZOZBasic::TBarChanged);
	connect(tBar.data(), &QSlider::sliderReleased, this, &ZOZBasic::TBarReleased);
}

void ZOZBasic::ShowStudioModeOptionsMenu()
{
	QMenu menu(this);
	// The hovered handler below shows the tips itself, at once and by the pointer, so the menu's
	// own are turned off.
	menu.setToolTipsVisible(false);

	// Forcing the program scene through TransitionToScene makes its duplicate again under the
	// modes just chosen, so a change takes effect at once.
	auto reputProgram = [this]() {
		ZOZSource program = ZOZGetStrongRef(programScene);
		if (program)
			TransitionToScene(program, true);
	};

	/* One checkable entry per mode: a click flips `mode` and, with `reput`, puts the program scene up again. */
	auto addMode = [this, &menu, reputProgram](const char *text, const char *tip, bool &mode, bool reput) {
		QAction *action = menu.addAction(QTStr(text));
		action->setToolTip(QTStr(tip));
		action->setCheckable(true);
		action->setChecked(mode);
		// `mode` refers to a member of the window and outlives the menu; the other two are copied,
		// as they are gone once addMode returns.
		connect(action, &QAction::triggered, this, [&mode, reput, reputProgram]() {
			mode = !mode;
			if (reput)
				reputProgram();
		});
		return action;
	};

	addMode("QuickTransitions.DuplicateScene", "QuickTransitions.DuplicateSceneTT", sceneDuplicationMode, true);
	QAction *edit = addMode("QuickTransitions.EditProperties", "QuickTransitions.EditPropertiesTT",
				editPropertiesMode, true);
	// Editing properties merely picks the kind of duplicate, so it has no effect without
	// duplication.
	edit->setEnabled(sceneDuplicationMode);
	addMode("QuickTransitions.SwapScenes", "QuickTransitions.SwapScenesTT", swapScenesMode, false);

	connect(&menu, &QMenu::hovered, &menu, [&menu](QAction *action) {
		QToolTip::showText(QCursor::pos(), action->toolTip(), &menu, menu.actionGeometry(action));
	});
	menu.exec(QCursor::pos());
}

void ZOZBasic::UpdatePreviewProgramLabels()
{
	config_t *userConfig = App()->GetUserConfig();
	bool show =
		previewProgramMode && userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::StudioModeLabels);

	ui->previewLabel->setVisible(show);
	if (programLabel)
		programLabel->setVisible(show);
	if (!show)
		return;

	zoz_source_t *preview = GetCurrentSceneSource();
	QString previewText = QTStr("StudioMode.PreviewSceneName");
	previewText.replace("%1", QString::fromUtf8(preview ? zoz_source_get_name(preview) : ""));
	if (ui->previewLabel->text() != previewText)
		ui->previewLabel->setText(previewText);

	if (programLabel) {
		ZOZSource program = ZOZGetStrongRef(programScene);
		QString programText = QTStr("StudioMode.ProgramSceneName");
		programText.replace("%1", QString::fromUtf8(program ? zoz_source_get_name(program) : ""));
		if (programLabel->text() != programText)
			programLabel->setText(programText);
	}
}

/* ---- transition button and T-bar ---- */

void ZOZBasic::TransitionClicked()
{
	if (!previewProgramMode)
		return;
	zoz_scene_t *scene = currentScene.load();
	TransitionToScene(ZOZScene(scene), false);
}

bool ZOZBasic::IsTBarTransitionUsable(zoz_source_t *transition)
{
	if (!transition)
		return false;
	const char *id = zoz_obj_get_id(transition);
	return id && strcmp(id, "cut_transition") != 0 && strcmp(id, "zoz_stinger_transition") != 0;
}

void ZOZBasic::ResetTBar()
{
	if (!tBar)
		return;
	{
		// Signals are blocked because moving the bar to 0 would reach TBarChanged and be taken for
		// a user's move.
		QSignalBlocker blocker(tBar);
		tBar->setValue(0);
	}
	// The next move of the bar starts a new manual transition, and the widgets that
	// TransitionToScene locked are released.
	tBarActive = false;
	EnableTransitionWidgets(true);
}

void ZOZBasic::TBarChanged(int value)
{
	// The first move picks a transition and starts it in manual mode; further moves skip this
	// block and just set the progress. The scene's override is preferred, then the transition
	// chosen in the list, then the fade, each provided the T-bar can use it.
	if (!tBarActive) {
		zoz_scene_t *current = currentScene.load();
		ZOZSource scene(current ? zoz_scene_get_source(current) : nullptr);

		ZOZSource override = GetOverrideTransition(scene);
		ZOZSource transition;
		bool useOverride = IsTBarTransitionUsable(override);
		if (useOverride) {
			transition = override;
		} else {
			ZOZSource currentTransition = GetCurrentTransition();
			if (IsTBarTransitionUsable(currentTransition))
				transition = currentTransition;
			else
				transition = ZOZSource(FindTransition(zoz_source_get_display_name("fade_transition")));
		}

		/* A running automatic transition is left alone: the move does not start a manual one. */
		ZOZSource running = ZOZSource::Adopt(zoz_get_output_source(0));
		if (running) {
			// Progress strictly between 0 and 1 means running. tBarActive stays false, so a later
			// move tries again.
			float t = zoz_transition_get_time(running);
			if (t > 0.0f && t < 1.0f)
				return;
		}

		// The scene's own override is put on channel 0 by TransitionToScene. Any other choice is
		// put there here, and the flag keeps TransitionToScene from replacing it with an override
		// the T-bar cannot use.
		if (!useOverride && transition) {
			OverrideTransition(transition);
			overridingTransition = true;
		}
		if (transition)
			zoz_transition_set_manual_torque(transition, 8.0f, 0.05f);
		// tBarActive is set after this call: while it is false, TransitionToScene saves the old
		// program scene, which TBarReleased needs when the move is cancelled.
		TransitionToScene(scene, false, false, 0, false, true);
		tBarActive = true;
	}

	ZOZSource transition = ZOZSource::Adopt(zoz_get_output_source(0));
	// The factor is 1/1024: 512 gives 0.5, and the maximum of 1023 gives 0.999, so finishing is
	// left to TBarReleased.
	if (transition)
		zoz_transition_set_manual_time(transition, float(value) * 0.0009765625f);
	OnEvent(ZOZ_FRONTEND_EVENT_TBAR_VALUE_CHANGED);
}

void ZOZBasic::TBarReleased()
{
	if (!tBar)
		return;
	int value = tBar->value();
	ZOZSource transition = ZOZSource::Adopt(zoz_get_output_source(0));

	// A release from 921 up finishes the transition and one at 102 or below cancels it. In between
	// the bar stays where it is and the transition remains held there, ready for another drag.
	if (tBar->maximum() - value <= 102) {
		if (transition)
			zoz_transition_set_manual_time(transition, 1.0f);
		ResetTBar();
		ZOZSource active =
			transition ? ZOZSource::Adopt(zoz_transition_get_active_source(transition)) : ZOZSource();
		blog(LOG_INFO, "Manual transition to scene '%s' finished", active ? zoz_source_get_name(active) : "");
	} else if (value <= 102) {
		if (transition)
			zoz_transition_set_manual_time(transition, 0.0f);
		// Cancelling also puts the transition chosen in the list back on channel 0.
		if (overridingTransition) {
			OverrideTransition(GetCurrentTransition());
			overridingTransition = false;
		}
		ResetTBar();
		// TransitionToScene named the new scene as program when the move began; the one saved then
		// is put back.
		programScene = lastProgramScene;
		blog(LOG_INFO, "Manual transition cancelled");
	}

	tBar->clearFocus();
}
