#pragma once

/* Makeup nodes: one per makeup part, with its configuration read from a JSON list, its intensity and the
 * parameters it sends to the makeup item. Also the colour bags they use and the green-screen key colour. */

#include "class-registry.hpp"

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NamaExampleNameSpace {
class Nama;
}
using NamaExampleNameSpace::Nama;

namespace gui_tool {

using Color = std::array<uint8_t, 4>;

struct tagColorBag {
	tagColorBag() = default;
	explicit tagColorBag(const Color &a) : colors{a} {}
	tagColorBag(const Color &a, const Color &b) : colors{a, b} {}
	tagColorBag(const Color &a, const Color &b, const Color &c) : colors{a, b, c} {}
	void SetColor(const Color &c)
	{
		colors.clear();
		colors.push_back(c);
	}
	std::vector<Color> colors;
};

} // namespace gui_tool

using gui_tool::tagColorBag;

struct tagCMNormalConfig {
	std::string bundle, icon, name;
	std::vector<std::shared_ptr<tagColorBag>> colors;
};

struct tagCMLipEntry {
	std::string bundle;
	int type = 0;
	std::string icon, name;
};

struct tagCMLipConfig {
	std::vector<tagCMLipEntry> entries;
	std::vector<std::shared_ptr<tagColorBag>> colors;
};

class CMBasePage;
using ColorAction = std::function<bool(const std::shared_ptr<tagColorBag> &, CMBasePage *)>;

class CMBasePage : public ISharedObject {
public:
	const char *BaseClassName() const override { return "CMBasePage"; }
	virtual void SetEngine(Nama *nama) { engine = nama; }
	virtual Nama *GetEngine() const { return engine; }
	virtual bool LoadConfig(const rapidjson::Value &value) = 0;
	virtual void ShowUI() = 0;
	virtual std::string DisplayName() const = 0;
	virtual void Reset() = 0;
	virtual void Idle() = 0;
	virtual void ApplyIntensity() = 0;

	Nama *engine = nullptr;
	float intensity = 100.0f;
};

class CMNormalNode {
public:
	virtual ~CMNormalNode() = default;
	/* Releases the colour action unused: choosing a colour needs the makeup panel. */
	virtual void PickColor(ColorAction action, Nama *engine, CMBasePage *owner);
	virtual void Reset();

	std::vector<std::shared_ptr<tagCMNormalConfig>> configs;
	std::shared_ptr<void> selectedConfig;
	std::shared_ptr<void> selectedColor;
};

/* One list node class: its name, display name, colour parameter (empty: none) and intensity parameter. */
struct ListNodeTraits {
	const char *className;
	const char *displayName;
	const char *colorParam;
	const char *intensityParam;
	bool everyColor;
};

class CMListNode : public CMBasePage, public CMNormalNode {
public:
	explicit CMListNode(const ListNodeTraits &traits) : traits(traits) {}
	const char *ClassName() const override { return traits.className; }
	bool LoadConfig(const rapidjson::Value &value) override;
	void ShowUI() override;
	std::string DisplayName() const override { return traits.displayName; }
	void Reset() override { CMNormalNode::Reset(); }
	void Idle() override {}
	void ApplyIntensity() override;
	/* Sends the colours of `bag` that this class uses to the makeup item of the owner's engine. */
	bool ApplyColor(const std::shared_ptr<tagColorBag> &bag) const;

	ListNodeTraits traits;
};

class CMLip : public CMBasePage {
public:
	const char *ClassName() const override { return "CMLip"; }
	bool LoadConfig(const rapidjson::Value &value) override;
	void ShowUI() override {}
	std::string DisplayName() const override { return "口红"; }
	void Reset() override
	{
		selectedColor.reset();
		selected = -1;
	}
	void Idle() override {}
	void ApplyIntensity() override;

	std::vector<std::shared_ptr<tagCMLipConfig>> configs;
	int selected = -1;
	std::shared_ptr<void> selectedColor;
};

/* The traits of every list node class, in registration order. */
const std::vector<ListNodeTraits> &ListNodeClasses();

extern tagColorBag keyColor;
extern std::map<std::string, CMBasePage *> makeupNodes;

/* Clears the makeup look and bindings of `nama` (may be null) and resets every makeup node. */
void ClearMakeup(Nama *nama);
/* Makes the green-screen key colour green again. */
void PrepareKeyColor();
