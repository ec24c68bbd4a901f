/*
 * Builds the hotkeys page, stores its bindings, marks clashing keys and filters the rows.
 * LoadHotkeySettings replaces the rows with new ones for the hotkeys registered at that moment and
 * carries unsaved edits over; ReloadHotkeys repeats this, but only once the page has been loaded.
 * The rows sit in an inner form layout inside the single row of hotkeyFormLayout, and the
 * duplicate scan and the search walk that inner layout, reaching each widget through its label.
 * The hotkeys list holds the same widgets for change tracking and saving.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/ZOZHotkeyEdit.hpp"

#include "components/ZOZSourceLabel.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

#include <QFormLayout>
#include <QHash>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

/* One hotkey of a group (scenes, sources, outputs, encoders, services) with a reference that keeps its owner alive
 * while the page is built. */
struct GroupEntry {
	// The name is both the sort key and the header text. Of the four references at most one is
	// set, according to who registered the hotkey.
	std::string name;
	ZOZSource source;
	ZOZOutput output;
	ZOZEncoder encoder;
	ZOZService service;
	ZOZHotkeyLabel *label;
	ZOZHotkeyWidget *widget;
};

/* The inner form layout holding the hotkey rows, or null before the page is built. */
QFormLayout *HotkeyRows(QFormLayout *outer)
{
	// Each step may find nothing, so callers get null instead of a layout and have to test for it.
	if (!outer || outer->rowCount() == 0)
		return nullptr;
	QLayoutItem *item = outer->itemAt(0);
	QWidget *widget = item ? item->widget() : nullptr;
	return widget ? qobject_cast<QFormLayout *>(widget->layout()) : nullptr;
}

} // namespace

static size_t qHash(zoz_key_combination_t combination, size_t seed = 0)
{
	// Puts the modifiers in the upper 32 bits and the key in the lower 32, so the two cannot
	// overlap: modifiers 2 with key 5 give 0x200000005. The QHash in ScanDuplicateHotkeys needs
	// this overload.
	return ::qHash(((quint64)combination.modifiers << 32) | (quint32)combination.key, seed);
}

void ZOZBasicSettings::ReloadHotkeys()
{
	// Before the first load there are no rows to refresh, and that load will read the current
	// hotkeys anyway.
	if (hotkeysLoaded)
		LoadHotkeySettings();
}

void ZOZBasicSettings::ReloadHotkeys(zoz_hotkey_id ignoreKey)
{
	if (hotkeysLoaded)
		LoadHotkeySettings(ignoreKey);
}

// Rebuilds the page from scratch: save edits, drop rows, collect bindings, create rows, link
// pairs, add groups, put edits back, scan for duplicates. The hotkey with the id ignoreKey gets no
// row.
void ZOZBasicSettings::LoadHotkeySettings(zoz_hotkey_id ignoreKey)
{
	/* Unsaved edits survive a rebuild caused by another hotkey being registered or unregistered. */
	std::map<zoz_hotkey_id, std::vector<zoz_key_combination_t>> pending;
	for (const auto &[frontend, widget] : hotkeys) {
		if (!widget || !widget->Changed())
			continue;
		// Indexing creates the map entry even when no combination is left, so a hotkey whose keys
		// were all removed is restored as empty too.
		widget->GetCombinations(pending[widget->id]);
	}

	// The list is emptied before its widgets are scheduled for deletion, so later loops do not
	// meet the old rows.
	hotkeys.clear();
	if (ui->hotkeyFormLayout->rowCount() > 0) {
		QFormLayout::TakeRowResult row = ui->hotkeyFormLayout->takeRow(0);
		for (QLayoutItem *item : {row.labelItem, row.fieldItem}) {
			if (!item)
				continue;
			if (QWidget *widget = item->widget()) {
				// deleteLater waits for the event loop, in case one of these widgets is still
				// handling an event; hiding takes the old rows off the screen until then. Their
				// layout items belong to the caller after takeRow and are deleted here.
				widget->hide();
				widget->deleteLater();
			}
			delete item;
		}
	}

	{
		// The new rows all start visible, so both filters must be empty as well. Blocking the
		// signals keeps the reset from starting a search in the middle of the rebuild.
		QSignalBlocker searchBlocker(ui->hotkeyFilterSearch);
		QSignalBlocker inputBlocker(ui->hotkeyFilterInput);
		ui->hotkeyFilterSearch->setText(QString());
		ui->hotkeyFilterInput->ResetKey();
	}

	std::unordered_map<zoz_hotkey_id, std::vector<zoz_key_combination_t>> bindings;
	// Bindings come one at a time and a hotkey may have several, so they are gathered by id before
	// the widgets are created.
	zoz_enum_hotkey_bindings(
		[](void *data, size_t, zoz_hotkey_binding_t *binding) {
			auto &map =
				*static_cast<std::unordered_map<zoz_hotkey_id, std::vector<zoz_key_combination_t>> *>(
					data);
			map[zoz_hotkey_binding_get_hotkey_id(binding)].push_back(
				zoz_hotkey_binding_get_key_combination(binding));
			return true;
		},
		&bindings);

	QWidget *rowsWidget = new QWidget;
	QFormLayout *rows = new QFormLayout;
	rows->setVerticalSpacing(0);
	rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	rows->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
	rowsWidget->setLayout(rows);
	ui->hotkeyFormLayout->addRow(rowsWidget);

	struct BuildState {
		ZOZBasicSettings *dialog;
		zoz_hotkey_id ignoreKey;
		QFormLayout *rows;
		std::unordered_map<zoz_hotkey_id, std::vector<zoz_key_combination_t>> *bindings;
		std::vector<GroupEntry> outputs, scenes, sources, encoders, services;
		// Maps a hotkey id to its partner's id and its own label. Linking waits until all labels
		// exist, and pairIds keeps the order of enumeration.
		std::map<zoz_hotkey_id, std::pair<zoz_hotkey_id, ZOZHotkeyLabel *>> pairLabels;
		std::vector<zoz_hotkey_id> pairIds;
	} state = {this, ignoreKey, rows, &bindings, {}, {}, {}, {}, {}, {}, {}};

	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey) {
			BuildState &s = *static_cast<BuildState *>(data);
			// Returning true goes on with the next hotkey, here and at the other early exits of
			// this callback.
			if (id == s.ignoreKey)
				return true;

			zoz_hotkey_registerer_t type = zoz_hotkey_get_registerer_type(hotkey);
			void *registerer = zoz_hotkey_get_registerer(hotkey);

			/* Resolve the owner first: a hotkey whose owner is gone gets no row at all. */
			GroupEntry entry = {};
			std::vector<GroupEntry> *group = nullptr;
			switch (type) {
			case ZOZ_HOTKEY_REGISTERER_FRONTEND:
				break;
			case ZOZ_HOTKEY_REGISTERER_SOURCE: {
				// The registerer is a weak reference. It gives a strong one while the source
				// exists and null afterwards, in which case the hotkey is skipped.
				entry.source = ZOZSource::Adopt(
					zoz_weak_source_get_source(static_cast<zoz_weak_source_t *>(registerer)));
				if (!entry.source)
					return true;
				const char *name = zoz_source_get_name(entry.source);
				// Scenes are sources too, so this test comes first. A scene without a name is kept
				// with an empty one, while another source without a name is left out.
				if (zoz_scene_from_source(entry.source)) {
					group = &s.scenes;
				} else if (name) {
					group = &s.sources;
				} else {
					return true;
				}
				entry.name = name ? name : "";
				break;
			}
			case ZOZ_HOTKEY_REGISTERER_OUTPUT:
				entry.output = ZOZOutput::Adopt(
					zoz_weak_output_get_output(static_cast<zoz_weak_output_t *>(registerer)));
				if (!entry.output)
					return true;
				entry.name = zoz_output_get_name(entry.output) ? zoz_output_get_name(entry.output) : "";
				group = &s.outputs;
				break;
			case ZOZ_HOTKEY_REGISTERER_ENCODER:
				entry.encoder = ZOZEncoder::Adopt(
					zoz_weak_encoder_get_encoder(static_cast<zoz_weak_encoder_t *>(registerer)));
				if (!entry.encoder)
					return true;
				entry.name =
					zoz_encoder_get_name(entry.encoder) ? zoz_encoder_get_name(entry.encoder) : "";
				group = &s.encoders;
				break;
			case ZOZ_HOTKEY_REGISTERER_SERVICE:
				entry.service = ZOZService::Adopt(
					zoz_weak_service_get_service(static_cast<zoz_weak_service_t *>(registerer)));
				if (!entry.service)
					return true;
				entry.name =
					zoz_service_get_name(entry.service) ? zoz_service_get_name(entry.service) : "";
				group = &s.services;
				break;
			default:
				return true;
			}

			const char *description = zoz_hotkey_get_description(hotkey);
			QString fullName = QString::fromUtf8(description ? description : "");
			auto *label = new ZOZHotkeyLabel;
			// The visible text may be shortened and later gets a star, so the full name is kept
			// aside for searching and for pair tooltips.
			label->setProperty("fullName", fullName);
			SetTruncatedLabelText(label, fullName);

			auto it = s.bindings->find(id);
			const char *name = zoz_hotkey_get_name(hotkey);
			auto *widget = new ZOZHotkeyWidget(
				s.dialog, id, name ? name : "", s.dialog,
				it != s.bindings->end() ? it->second : std::vector<zoz_key_combination_t>());
			widget->label = label;
			widget->setAccessibleName(fullName);
			label->widget = widget;

			zoz_hotkey_id partner = zoz_hotkey_get_pair_partner_id(hotkey);
			if (partner != ZOZ_INVALID_HOTKEY_ID) {
				s.pairLabels[id] = {partner, label};
				s.pairIds.push_back(id);
			}

			// Frontend hotkeys have no group and are added at once, which puts them above the
			// groups added after the enumeration.
			if (group) {
				entry.label = label;
				entry.widget = widget;
				group->push_back(std::move(entry));
			} else {
				s.rows->addRow(label, widget);
			}

			ZOZBasicSettings *dialog = s.dialog;
			dialog->hotkeys.emplace_back(type == ZOZ_HOTKEY_REGISTERER_FRONTEND, widget);
			// The layout of this build is captured, so a key change rescans the rows the widget
			// belongs to; a rebuild makes new connections with its own layout.
			QObject::connect(widget, &ZOZHotkeyWidget::KeyChanged, dialog, [dialog, rows = s.rows] {
				dialog->HotkeysChanged();
				dialog->ScanDuplicateHotkeys(rows);
			});
			QObject::connect(widget, &ZOZHotkeyWidget::SearchKey, dialog,
					 [dialog](zoz_key_combination_t combination) {
						 // The text filter is cleared so that the key alone decides which rows are
						 // shown; the signal is then raised by hand to run the search.
						 dialog->ui->hotkeyFilterSearch->setText(QString());
						 dialog->ui->hotkeyFilterInput->HandleNewKey(combination);
						 emit dialog->ui->hotkeyFilterInput->KeyChanged(combination);
					 });
			return true;
		},
		&state);

	const QString pairText = QTStr("Basic.Settings.Hotkeys.Pair");
	for (zoz_hotkey_id id : state.pairIds) {
		auto &[partnerId, label] = state.pairLabels[id];
		// Linking sets both sides, so the second hotkey of a pair stops here. If 7 and 8 name each
		// other, both are linked at 7 and 8 is skipped.
		if (label->pairPartner)
			continue;
		auto partnerIt = state.pairLabels.find(partnerId);
		// A partner without a row, for instance the ignored hotkey, leaves this label unpaired.
		if (partnerIt == state.pairLabels.end() || partnerIt->second.second->pairPartner)
			continue;
		ZOZHotkeyLabel *partner = partnerIt->second.second;

		auto pairUp = [&pairText](ZOZHotkeyLabel *self, ZOZHotkeyLabel *other) {
			QString otherName = other->property("fullName").toString();
			if (otherName.isEmpty())
				otherName = other->text();
			// QString::replace changes the string in place, so each side works on its own copy of
			// the text.
			QString tip = QString(pairText).replace(QStringLiteral("%1"), otherName);
			self->setToolTip(tip);
			if (ZOZHotkeyWidget *widget = self->widget) {
				widget->toolTip = tip;
				for (const QPointer<ZOZHotkeyEdit> &edit : widget->edits)
					if (edit)
						edit->setToolTip(tip);
			}
			self->setText(self->text() + QStringLiteral(" *"));
			self->pairPartner = other;
		};
		pairUp(label, partner);
		pairUp(partner, label);
	}

	auto addSpacer = [rows] { rows->addItem(new QSpacerItem(0, 10)); };
	auto addGroup = [&](std::vector<GroupEntry> &group, bool sourceHeaders) {
		if (group.empty())
			return;
		addSpacer();
		// A stable sort keeps hotkeys of the same name in the order they were enumerated.
		std::stable_sort(group.begin(), group.end(),
				 [](const GroupEntry &a, const GroupEntry &b) { return a.name < b.name; });
		std::string previous;
		for (GroupEntry &entry : group) {
			// A header is added when the name changes, so owners with equal names share one.
			// Entries with an empty name sort first and get none, as previous starts empty.
			if (entry.name != previous) {
				previous = entry.name;
				addSpacer();
				QLabel *header;
				if (sourceHeaders) {
					header = new ZOZSourceLabel(entry.source);
					SetTruncatedLabelText(header, QString::fromStdString(entry.name));
				} else {
					header = new QLabel(QString::fromStdString(entry.name));
				}
				header->setStyleSheet(QStringLiteral("font-weight: bold;"));
				rows->addRow(header);
			}
			rows->addRow(entry.label, entry.widget);
		}
	};
	addGroup(state.outputs, false);
	addGroup(state.scenes, true);
	addGroup(state.sources, true);
	addGroup(state.encoders, false);
	addGroup(state.services, false);

	/* Put back what the user had edited before the rebuild. */
	for (const auto &[frontend, widget] : hotkeys) {
		auto it = widget ? pending.find(widget->id) : pending.end();
		if (it != pending.end())
			widget->ApplyPendingCombinations(it->second);
	}
	if (!pending.empty())
		HotkeysChanged();

	// Comes after the pairs are linked and the edits are back, because the scan depends on both.
	ScanDuplicateHotkeys(rows);

	QTimer::singleShot(1, this, [this] { unsetCursor(); });
	hotkeysLoaded = true;
}

void ZOZBasicSettings::SaveHotkeySettings()
{
	config_t *config = studio.ProfileConfig();

	std::vector<zoz_key_combination_t> combinations;
	for (const auto &[frontend, widget] : hotkeys) {
		if (!widget || !widget->Changed())
			continue;
		widget->Save(combinations);
		// Only frontend bindings go to the profile one by one. Other owners' hotkeys end here,
		// apart from the replay buffer handled below.
		if (!frontend)
			continue;

		// Reads back what widget->Save has just applied, so this order matters. The JSON text
		// belongs to data and must be copied into the config before data is released.
		zoz_data_array_t *array = zoz_hotkey_save(widget->id);
		zoz_data_t *data = zoz_data_create();
		zoz_data_set_array(data, "bindings", array);
		const char *json = zoz_data_get_json(data);
		config_set_string(config, "Hotkeys", widget->name.c_str(), json ? json : "{}");
		zoz_data_release(data);
		zoz_data_array_release(array);
	}

	BasicOutputHandler *handler = studio.Outputs();
	zoz_output_t *replay = handler ? handler->replayBuffer.Get() : nullptr;
	// Stored on each save, whether or not one of its hotkeys was edited, and only if the output
	// really is of the replay buffer type.
	if (replay && strcmp(zoz_obj_get_id(replay), "replay_buffer") == 0) {
		zoz_data_t *data = zoz_hotkeys_save_output(replay);
		const char *json = data ? zoz_data_get_json(data) : nullptr;
		cfg::set_string(config, basic_ini::Hotkeys::ReplayBuffer, json ? json : "{}");
		zoz_data_release(data);
	}
}

void ZOZBasicSettings::HotkeysChanged()
{
	if (loading)
		return;

	// Asks the widgets anew each time instead of counting edits, so undoing the last edit sets
	// hotkeysChanged back to false.
	for (const auto &[frontend, widget] : hotkeys) {
		if (widget && widget->Changed()) {
			hotkeysChanged = true;
			EnableApplyButton(true);
			return;
		}
	}
	hotkeysChanged = false;
}

// Marks each edit whose combination is also used elsewhere, even twice in one hotkey, and returns
// whether there was a clash. Paired hotkeys may share a key: if A and B are partners on F1 neither
// is marked, but a third hotkey C on F1 marks all three.
bool ZOZBasicSettings::ScanDuplicateHotkeys(QFormLayout *layout)
{
	if (!layout)
		return false;

	QHash<zoz_key_combination_t, std::vector<std::pair<ZOZHotkeyLabel *, ZOZHotkeyEdit *>>> used;
	std::vector<ZOZHotkeyLabel *> labels;
	bool found = false;

	for (int row = 0; row < layout->rowCount(); row++) {
		QLayoutItem *item = layout->itemAt(row, QFormLayout::LabelRole);
		auto *label = item ? qobject_cast<ZOZHotkeyLabel *>(item->widget()) : nullptr;
		if (!label || !label->widget)
			continue;
		labels.push_back(label);

		for (const QPointer<ZOZHotkeyEdit> &edit : label->widget->edits) {
			if (!edit)
				continue;
			// Reset before comparing; a later row can still set it again, and no later reset
			// undoes that.
			edit->hasDuplicate = false;
			// Unbound edits are left out, otherwise they would all clash with each other.
			if (zoz_key_combination_is_empty(edit->key))
				continue;
			auto &entries = used[edit->key];
			for (auto &[otherLabel, otherEdit] : entries) {
				if (otherLabel == label->pairPartner)
					continue;
				otherEdit->hasDuplicate = true;
				edit->hasDuplicate = true;
				found = true;
			}
			entries.emplace_back(label, edit);
		}
	}

	// Display is updated in a second pass because a row further down can mark an edit that was
	// already visited.
	for (ZOZHotkeyLabel *label : labels)
		for (const QPointer<ZOZHotkeyEdit> &edit : label->widget->edits)
			if (edit)
				edit->UpdateDuplicationState();
	return found;
}

// Shows the rows that match both filters; an empty filter matches everything. Headers and spacers
// have no hotkey label and stay visible.
void ZOZBasicSettings::SearchHotkeys(const QString &text, zoz_key_combination_t filterCombination)
{
	if (ui->hotkeyFormLayout->rowCount() == 0)
		return;
	ui->hotkeyScrollArea->ensureVisible(0, 0, 50, 50);

	QFormLayout *rows = HotkeyRows(ui->hotkeyFormLayout);
	if (!rows)
		return;

	// Turning the layout off avoids a new arrangement for each row shown or hidden; it must be
	// turned on again at the end.
	rows->setEnabled(false);
	const QString needle = text.toLower();
	std::vector<zoz_key_combination_t> combinations;
	for (int row = 0; row < rows->rowCount(); row++) {
		QLayoutItem *labelItem = rows->itemAt(row, QFormLayout::LabelRole);
		auto *label = labelItem ? qobject_cast<ZOZHotkeyLabel *>(labelItem->widget()) : nullptr;
		if (!label)
			continue;

		bool visible = needle.isEmpty() || label->property("fullName").toString().toLower().contains(needle);
		if (visible && !zoz_key_combination_is_empty(filterCombination)) {
			visible = false;
			if (label->widget) {
				// Combinations come from the widget, so edits that are not saved yet are searched
				// as well.
				label->widget->GetCombinations(combinations);
				visible = std::find(combinations.begin(), combinations.end(), filterCombination) !=
					  combinations.end();
			}
		}

		label->setVisible(visible);
		QLayoutItem *fieldItem = rows->itemAt(row, QFormLayout::FieldRole);
		if (QWidget *field = fieldItem ? fieldItem->widget() : nullptr)
			field->setVisible(visible);
	}
	rows->setEnabled(true);
}

// Each filter's handler passes its own new value and reads the other from its widget, so the two
// always act together.
void ZOZBasicSettings::on_hotkeyFilterSearch_textChanged(const QString &text)
{
	SearchHotkeys(text, ui->hotkeyFilterInput->key);
}

void ZOZBasicSettings::on_hotkeyFilterInput_KeyChanged(zoz_key_combination_t combination)
{
	SearchHotkeys(ui->hotkeyFilterSearch->text(), combination);
}

void ZOZBasicSettings::on_hotkeyFilterReset_clicked()
{
	ui->hotkeyFilterSearch->setText(QString());
	ui->hotkeyFilterInput->ResetKey();
}
