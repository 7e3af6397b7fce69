// kite::ObjectFactory, the process-wide registry of class names and the functions that create them.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace kite
{
class Ref;

class ObjectFactory
{
public:
    using Instance = Ref* (*)();
    using InstanceFunc = std::function<Ref*()>;

    // A class's registration. Declaring a static TypeEntry registers the class while static
    // objects are constructed.
    struct TypeEntry
    {
        TypeEntry() = default;
        // Registers a copy of itself under the name; the first registration of a name wins.
        TypeEntry(const std::string& className, Instance createFunction);
        TypeEntry(const TypeEntry&) = default;
        TypeEntry& operator=(const TypeEntry&) = default;
        ~TypeEntry();

        std::string _class;
        Instance _fun = nullptr;
        InstanceFunc _func;
    };

    static ObjectFactory* getInstance();
    static void destroyInstance();

    // Adds the entry unless its class name is already registered.
    void registerType(const TypeEntry& entry);
    // A new (autoreleased) object of the named class, or null for a name nobody registered.
    Ref* createObject(const std::string& className) const;
    bool isRegistered(const std::string& className) const;

    virtual ~ObjectFactory();

private:
    ObjectFactory();
    ObjectFactory(const ObjectFactory&) = delete;
    ObjectFactory& operator=(const ObjectFactory&) = delete;

    std::unordered_map<std::string, TypeEntry> _typeMap;
};
} // namespace kite
