/*
 * Maps class names to records the caller owns. Register looks up the base by name; if it is
 * absent, the address of the link is parked for Enter to fill.
 */
#include "class-registry.hpp"

#include <unordered_map>

namespace {

std::unordered_map<std::string, ClassRecord *> &classTable()
{
	// Built on first call, so static initialisers in other files can register in whatever order
	// they run.
	static std::unordered_map<std::string, ClassRecord *> table;
	return table;
}

std::unordered_map<std::string, ClassRecord **> &pendingBases()
{
	static std::unordered_map<std::string, ClassRecord **> table;
	return table;
}

int registrationCounter = 0;

} // namespace

ClassRecord *ISharedObject::OwnClassRecord() const
{
	return ClassRegistry::Find(ClassName());
}

namespace ClassRegistry {

ClassRecord *Register(ClassRecord *record, const char *name, const char *baseName, CreateFunction create,
		      CloneFunction clone)
{
	record->name = name;
	record->base = nullptr;
	record->create = std::move(create);
	record->clone = std::move(clone);
	// A class naming itself as base, as ISharedObject does, is a root with a null base.
	if (record->name != baseName) {
		record->base = Find(baseName);
		// The record must not move while its link waits.
		if (!record->base)
			pendingBases()[baseName] = &record->base;
	}
	record->id = ++registrationCounter;
	Enter(record);
	return record;
}

ClassRecord *Find(const std::string &name)
{
	auto it = classTable().find(name);
	return it == classTable().end() ? nullptr : it->second;
}

void Enter(ClassRecord *record)
{
	classTable()[record->name] = record;
	auto pending = pendingBases().find(record->name);
	if (pending != pendingBases().end()) {
		*pending->second = record;
		pendingBases().erase(pending);
	}
}

size_t PendingCount()
{
	return pendingBases().size();
}

} // namespace ClassRegistry
