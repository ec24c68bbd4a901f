#pragma once

/* A small class factory: class names mapped to records with their base class's record and functions that make a
 * default object or a copy. Classes enter themselves while the plug-in library loads. */

#include <functional>
#include <memory>
#include <string>

class ISharedObject;
struct ClassRecord;

class ISharedFromThis : public std::enable_shared_from_this<ISharedFromThis> {
public:
	virtual ~ISharedFromThis() = default;
};

class ISharedObject : public ISharedFromThis {
public:
	~ISharedObject() override = default;
	virtual const char *ClassName() const { return "ISharedObject"; }
	virtual const char *BaseClassName() const { return "ISharedObject"; }
	/* This object's class record, or null when its class is not registered. */
	virtual ClassRecord *OwnClassRecord() const;
	virtual std::string ClassNameString() const { return ClassName(); }

	std::string text;
};

using CreateFunction = std::function<std::unique_ptr<ISharedObject>()>;
using CloneFunction = std::function<std::unique_ptr<ISharedObject>(const std::shared_ptr<ISharedObject> &)>;

struct ClassRecord {
	std::string name;
	ClassRecord *base = nullptr;
	CreateFunction create;
	CloneFunction clone;
	int id = 0;
};

namespace ClassRegistry {

/* Fills `record` and enters it under `name`; links it to the record of `baseName` now or when that registers. */
ClassRecord *Register(ClassRecord *record, const char *name, const char *baseName, CreateFunction create,
		      CloneFunction clone);
/* The record registered under `name`, or null. */
ClassRecord *Find(const std::string &name);
void Enter(ClassRecord *record);
/* Number of waiting base links, for diagnostics. */
size_t PendingCount();

} // namespace ClassRegistry
