/*
 * Loads makeup part settings from JSON, sends their colours and intensities to the engine's makeup
 * item, and registers the node classes for creation and cloning. LoadConfig fills a node's
 * configs; ApplyColor and ApplyIntensity later send values through the node's engine pointer. The
 * list node classes share one C++ type and differ only in their ListNodeTraits, while the lip node
 * has its own type because its entries share one palette. Registration runs during static
 * initialisation, before any node is needed.
 */
#include "makeup-nodes.hpp"

#include "fu-sdk.h"
#include "nama.hpp"

#include <cstdio>

tagColorBag keyColor;
// ClearMakeup calls through each pointer without a test, so an entry must be non-null and has to
// be removed before its node is destroyed.
std::map<std::string, CMBasePage *> makeupNodes;

namespace {

/* A configuration number from 0 to 1 becomes a byte: times 255 in single precision, truncated, low 8 bits. */
uint8_t ColorByte(const rapidjson::Value &v)
{
	// 0.5 gives 127.5 and so 127, and 1.0 gives 255. Values above 1 wrap instead of saturating:
	// 1.1 gives 280, stored as 24.
	const float scaled = (float)v.GetDouble() * 255.0f;
	return (uint8_t)((int)scaled & 0xFF);
}

// Guards the GetDouble calls in ColorByte, which need a number. An empty array passes, so callers
// test the size as well.
bool AllNumbers(const rapidjson::Value &array)
{
	for (const rapidjson::Value &v : array.GetArray())
		if (!v.IsNumber())
			return false;
	return true;
}

std::string StringMember(const rapidjson::Value &object, const char *key)
{
	// Member lookup is only allowed on a JSON object, so other values are turned away first and
	// read as an empty string.
	if (!object.IsObject())
		return std::string();
	auto it = object.FindMember(key);
	return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

bool HasMember(const rapidjson::Value &object, const char *key)
{
	return object.IsObject() && object.HasMember(key);
}

} // namespace

void CMNormalNode::PickColor(ColorAction action, Nama *, CMBasePage *)
{
	action = nullptr;
}

void CMNormalNode::Reset()
{
	// Only the choice is dropped; the loaded configs stay, so the node can be used again without
	// LoadConfig.
	selectedConfig.reset();
	selectedColor.reset();
}

bool CMListNode::LoadConfig(const rapidjson::Value &value)
{
	if (!value.IsArray())
		return false;
	// Both flags cover the whole list: a bundle key in one element and a valid colour entry in
	// another are enough for success.
	bool anyBundle = false, anyBag = false;
	for (const rapidjson::Value &element : value.GetArray()) {
		auto config = std::make_shared<tagCMNormalConfig>();
		if (HasMember(element, "bundle")) {
			config->bundle = StringMember(element, "bundle");
			anyBundle = true;
		}
		config->icon = StringMember(element, "icon");
		config->name = StringMember(element, "name");
		if (element.IsObject()) {
			auto colors = element.FindMember("colors");
			if (colors != element.MemberEnd() && colors->value.IsArray()) {
				for (const rapidjson::Value &entry : colors->value.GetArray()) {
					// An entry with fewer than four values, or with one that isn't a number, is
					// dropped whole.
					if (!entry.IsArray() || entry.Size() <= 3 || !AllNumbers(entry))
						continue;
					auto bag = std::make_shared<tagColorBag>();
					// Four numbers make one colour, with at most three colours in a bag. Ten
					// numbers give two colours and the last two numbers are ignored.
					for (rapidjson::SizeType i = 0; i + 4 <= entry.Size() && bag->colors.size() < 3;
					     i += 4)
						bag->colors.push_back({ColorByte(entry[i]), ColorByte(entry[i + 1]),
								       ColorByte(entry[i + 2]),
								       ColorByte(entry[i + 3])});
					config->colors.push_back(bag);
					anyBag = true;
				}
			}
		}
		// Elements without a bundle or colours are stored too, so on a first load a position in
		// configs equals the position in the JSON list.
		configs.push_back(config);
	}
	return anyBundle && anyBag;
}

bool CMListNode::ApplyColor(const std::shared_ptr<tagColorBag> &bag) const
{
	Nama *nama = engine;
	// Having nothing to send counts as success; CMFoundation, for one, has no colour parameter.
	if (!bag || !traits.colorParam)
		return true;
	// Without everyColor only the first colour is sent, and an empty bag gives a count of 0 either
	// way.
	const size_t count = traits.everyColor ? bag->colors.size() : std::min<size_t>(1, bag->colors.size());
	for (size_t i = 0; i < count; i++) {
		const gui_tool::Color &c = bag->colors[i];
		const double values[4] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
		char name[64];
		// The first colour uses the bare name and later ones count from 2: makeup_eye_color,
		// makeup_eye_color2, makeup_eye_color3.
		if (i == 0)
			snprintf(name, sizeof(name), "%s", traits.colorParam);
		else
			snprintf(name, sizeof(name), "%s%d", traits.colorParam, (int)i + 1);
		if (nama && nama->makeupItem > 0)
			fuItemSetParamdv(nama->makeupItem, name, values, 4);
	}
	return true;
}

void CMListNode::ShowUI()
{
	if (!traits.colorParam)
		return;
	ColorAction action = [](const std::shared_ptr<tagColorBag> &bag, CMBasePage *owner) {
		// The downcast is valid because ShowUI passes this node itself as the owner.
		return static_cast<CMListNode *>(owner)->ApplyColor(bag);
	};
	PickColor(std::move(action), engine, this);
}

void CMListNode::ApplyIntensity()
{
	// The stored percentage becomes a fraction, so 100 is sent as 1.0. Without an engine or item
	// nothing is sent, but intensity keeps its value for a later call.
	if (engine && engine->makeupItem > 0)
		fuItemSetParamd(engine->makeupItem, traits.intensityParam, (double)(intensity / 100.0f));
}

bool CMLip::LoadConfig(const rapidjson::Value &value)
{
	if (!value.IsArray())
		return false;
	// One config serves the whole list. Three elements give three pointers in configs, all to this
	// object, which then holds three entries and a common palette.
	auto config = std::make_shared<tagCMLipConfig>();
	bool anyBundle = false, anyBag = false;
	for (const rapidjson::Value &element : value.GetArray()) {
		tagCMLipEntry entry;
		if (HasMember(element, "bundle")) {
			entry.bundle = StringMember(element, "bundle");
			anyBundle = true;
		}
		entry.icon = StringMember(element, "icon");
		entry.name = StringMember(element, "name");
		if (element.IsObject()) {
			auto type = element.FindMember("type");
			if (type != element.MemberEnd() && type->value.IsInt())
				entry.type = type->value.GetInt();
		}
		config->entries.push_back(entry);
		// The palette comes from the first element that yields a valid colour; the colours of
		// later elements are ignored.
		if (config->colors.empty() && element.IsObject()) {
			auto colors = element.FindMember("colors");
			if (colors != element.MemberEnd() && colors->value.IsArray()) {
				for (const rapidjson::Value &c : colors->value.GetArray()) {
					// Here one entry is exactly one colour, so longer arrays, which a list node
					// would split, are rejected.
					if (!c.IsArray() || c.Size() != 4 || !AllNumbers(c))
						continue;
					config->colors.push_back(std::make_shared<tagColorBag>(gui_tool::Color{
						ColorByte(c[0]), ColorByte(c[1]), ColorByte(c[2]), ColorByte(c[3])}));
					anyBag = true;
				}
			}
		}
		configs.push_back(config);
	}
	return anyBundle && !value.GetArray().Empty() && anyBag;
}

void CMLip::ApplyIntensity()
{
	if (engine && engine->makeupItem > 0)
		fuItemSetParamd(engine->makeupItem, "makeup_intensity_lip", (double)(intensity / 100.0f));
}

const std::vector<ListNodeTraits> &ListNodeClasses()
{
	// A function-local static exists as soon as it is first asked for, even during static
	// initialisation. RegisterClasses keeps references to its elements, so the vector must never
	// be changed or returned by value.
	static const std::vector<ListNodeTraits> classes = {
		{"CMEyeBrow", "眉毛", "makeup_eyeBrow_color", "makeup_intensity_eyeBrow", false},
		{"CMEyeShadow", "眼影", "makeup_eye_color", "makeup_intensity_eye", true},
		{"CMEyeLash", "睫毛", "makeup_eyelash_color", "makeup_intensity_eyelash", false},
		{"CMEyeLiner", "眼线", "makeup_eyeLiner_color", "makeup_intensity_eyeLiner", false},
		{"CMFoundation", "粉底", nullptr, "makeup_intensity_foundation", false},
		{"CMHighLight", "高光", "makeup_highlight_color", "makeup_intensity_highlight", false},
		{"CMBlush", "腮红", "makeup_blusher_color", "makeup_intensity_blusher", false},
		{"CMContour", "阴影", "makeup_shadow_color", "makeup_intensity_shadow", false},
		{"CMEyePupil", "美瞳", "makeup_pupil_color", "makeup_intensity_pupil", false},
	};
	return classes;
}

void ClearMakeup(Nama *nama)
{
	// The node choices are reset even without an engine. The engine's part items are only unbound
	// from the makeup item, not destroyed.
	if (nama) {
		if (nama->makeupItem > 0)
			fuItemSetParamd(nama->makeupItem, "is_two_color", 0);
		nama->ClearMakeupLook();
		nama->UnbindMakeupParts();
	}
	for (auto &node : makeupNodes)
		node.second->Reset();
}

void PrepareKeyColor()
{
	keyColor.SetColor({0, 255, 0, 255});
}

namespace {

std::unique_ptr<ISharedObject> MakeListNode(const ListNodeTraits &traits)
{
	return std::make_unique<CMListNode>(traits);
}

std::unique_ptr<ISharedObject> CloneListNode(const ListNodeTraits &traits, const std::shared_ptr<ISharedObject> &from)
{
	// The name has to be compared because the pointer cast below checks nothing, and because every
	// list class shares one C++ type: an eyebrow node must not be cloned as a blush.
	if (!from || std::string(from->ClassName()) != traits.className)
		return nullptr;
	auto source = std::static_pointer_cast<CMListNode>(from);
	auto copy = std::make_unique<CMListNode>(traits);
	copy->text = source->text;
	copy->engine = source->engine;
	copy->intensity = source->intensity;
	// The vector is copied but the configs it points to are shared, so changing a config through
	// the clone also changes it for the source.
	copy->configs = source->configs;
	copy->selectedConfig = source->selectedConfig;
	copy->selectedColor = source->selectedColor;
	return copy;
}

std::unique_ptr<ISharedObject> CloneLip(const std::shared_ptr<ISharedObject> &from)
{
	if (!from || std::string(from->ClassName()) != "CMLip")
		return nullptr;
	auto source = std::static_pointer_cast<CMLip>(from);
	auto copy = std::make_unique<CMLip>();
	copy->text = source->text;
	copy->engine = source->engine;
	copy->intensity = source->intensity;
	copy->configs = source->configs;
	// The index stays meaningful because configs was copied in the same order.
	copy->selected = source->selected;
	copy->selectedColor = source->selectedColor;
	return copy;
}

/* The classes enter the registry in this order while the library loads: every base before its subclasses. */
ClassRecord records[12];

bool RegisterClasses()
{
	using namespace ClassRegistry;
	Register(&records[0], "ISharedObject", "ISharedObject", nullptr, nullptr);
	Register(&records[1], "CMBasePage", "ISharedObject", nullptr, nullptr);
	const std::vector<ListNodeTraits> &list = ListNodeClasses();
	// Slots 0 and 1 hold the base classes; nine list classes and CMLip fill 2 to 11, so another
	// class needs a larger records array.
	int slot = 2;
	for (size_t i = 0; i < list.size(); i++) {
		const ListNodeTraits &traits = list[i];
		// CMLip has no traits entry, so its registration hangs on this name: it takes slot 10 and
		// CMEyePupil slot 11. Renaming that entry would leave CMLip unregistered.
		if (std::string(traits.className) == "CMEyePupil") {
			Register(
				&records[slot++], "CMLip", "CMBasePage", [] { return std::make_unique<CMLip>(); },
				CloneLip);
		}
		Register(
			&records[slot++], traits.className, "CMBasePage", [&traits] { return MakeListNode(traits); },
			[&traits](const std::shared_ptr<ISharedObject> &from) { return CloneListNode(traits, from); });
	}
	return true;
}

// The initialiser exists for its side effect. It must stay below records, since objects in one
// source file are initialised in the order of their definitions.
const bool classesRegistered = RegisterClasses();

} // namespace
