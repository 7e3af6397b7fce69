// kite::ObjectFactory: the class-name registry filled by static registrations.
#include "kite/core/base/ObjectFactory.h"

#include "kite/core/base/Ref.h"

namespace kite
{
namespace
{
// Constant-initialised, so it is null before any static registration runs.
ObjectFactory* s_objectFactory = nullptr;
} // namespace

ObjectFactory::TypeEntry::TypeEntry(const std::string& className, Instance createFunction)
    : _class(className), _fun(createFunction)
{
    // Going through getInstance() creates the registry on demand, so registration works in
    // whatever order static objects of different source files are constructed.
    ObjectFactory::getInstance()->registerType(*this);
}

ObjectFactory::TypeEntry::~TypeEntry()
{
    _class.clear();
    _fun = nullptr;
    _func = nullptr;
}

ObjectFactory* ObjectFactory::getInstance()
{
    if (s_objectFactory == nullptr)
    {
        s_objectFactory = new ObjectFactory();
    }
    return s_objectFactory;
}

void ObjectFactory::destroyInstance()
{
    // A later getInstance() starts with an empty registry; static entries that were already
    // constructed do not register again.
    delete s_objectFactory;
    s_objectFactory = nullptr;
}

ObjectFactory::ObjectFactory()
{
    _typeMap.max_load_factor(1.0f);
}

ObjectFactory::~ObjectFactory()
{
    _typeMap.clear();
}

void ObjectFactory::registerType(const TypeEntry& entry)
{
    // The map stores a copy made by the defaulted copy constructor, which does not register, so
    // this cannot recurse and the entry passed in may be destroyed afterwards.
    _typeMap.emplace(entry._class, entry);
}

Ref* ObjectFactory::createObject(const std::string& className) const
{
    auto it = _typeMap.find(className);
    if (it == _typeMap.end())
    {
        return nullptr;
    }
    // The plain function pointer takes precedence over _func. An entry with neither yields null,
    // just like an unknown name.
    if (it->second._fun != nullptr)
    {
        return it->second._fun();
    }
    if (it->second._func)
    {
        return it->second._func();
    }
    return nullptr;
}

bool ObjectFactory::isRegistered(const std::string& className) const
{
    return _typeMap.count(className) != 0;
}
} // namespace kite
