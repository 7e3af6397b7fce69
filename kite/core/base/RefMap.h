// kite::RefMap, a string-keyed hash map of reference-counted objects that owns one reference per value.
#pragma once

#include "kite/core/Log.h"
#include "kite/core/base/Ref.h"

#include <string>
#include <sys/types.h>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite
{
// T is the value class (RefMap<Texture2D>); RefMap<Texture2D*> means the same thing.
template <class T> class RefMap
{
public:
    using Element = std::remove_pointer_t<T>;
    using Pointer = Element*;
    using Table = std::unordered_map<std::string, Pointer>;
    using iterator = typename Table::iterator;
    using const_iterator = typename Table::const_iterator;

    static_assert(std::is_base_of_v<Ref, Element>, "RefMap holds kite::Ref objects only");

    RefMap() = default;
    explicit RefMap(ssize_t capacity) { reserve(capacity); }
    RefMap(const RefMap& other) : _table(other._table) { retainAll(); }
    RefMap(RefMap&& other) noexcept : _table(std::move(other._table)) { other._table.clear(); }
    ~RefMap() { clear(); }

    RefMap& operator=(const RefMap& other)
    {
        if (this != &other)
        {
            Table copy = other._table;
            for (auto& entry : copy)
            {
                entry.second->retain();
            }
            clear();
            _table = std::move(copy);
        }
        return *this;
    }
    RefMap& operator=(RefMap&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            _table = std::move(other._table);
            other._table.clear();
        }
        return *this;
    }

    iterator begin() { return _table.begin(); }
    const_iterator begin() const { return _table.begin(); }
    iterator end() { return _table.end(); }
    const_iterator end() const { return _table.end(); }
    const_iterator cbegin() const { return _table.cbegin(); }
    const_iterator cend() const { return _table.cend(); }

    void reserve(ssize_t capacity)
    {
        if (capacity > 0)
        {
            _table.reserve(static_cast<size_t>(capacity));
        }
    }
    ssize_t size() const { return static_cast<ssize_t>(_table.size()); }
    bool empty() const { return _table.empty(); }

    std::vector<std::string> keys() const
    {
        std::vector<std::string> result;
        result.reserve(_table.size());
        for (const auto& entry : _table)
        {
            result.push_back(entry.first);
        }
        return result;
    }
    // Every key under which the object is stored.
    std::vector<std::string> keys(const Element* object) const
    {
        std::vector<std::string> result;
        for (const auto& entry : _table)
        {
            if (entry.second == object)
            {
                result.push_back(entry.first);
            }
        }
        return result;
    }

    // The value stored under the key, or null.
    Pointer at(const std::string& key) const
    {
        auto it = _table.find(key);
        return it == _table.end() ? nullptr : it->second;
    }
    iterator find(const std::string& key) { return _table.find(key); }
    const_iterator find(const std::string& key) const { return _table.find(key); }
    bool contains(const std::string& key) const { return _table.count(key) != 0; }

    // Retains the new value before dropping the old one, so storing the object already held under
    // the key is safe.
    void insert(const std::string& key, Pointer object)
    {
        if (object == nullptr)
        {
            log("RefMap::insert: object for key '%s' is nullptr, ignored", key.c_str());
            return;
        }
        object->retain();
        erase(key);
        _table.emplace(key, object);
    }

    // Releases the value stored under the key; returns how many entries went (0 or 1).
    size_t erase(const std::string& key)
    {
        auto it = _table.find(key);
        if (it == _table.end())
        {
            return 0;
        }
        erase(it);
        return 1;
    }
    iterator erase(const_iterator position)
    {
        Pointer object = position->second;
        iterator next = _table.erase(position);
        object->release();
        return next;
    }

    // Releases every value in iteration order, then empties the table.
    void clear()
    {
        // Move the table out first: a release may run a destructor that touches this map.
        Table items;
        items.swap(_table);
        for (auto& entry : items)
        {
            entry.second->release();
        }
    }

private:
    void retainAll()
    {
        for (auto& entry : _table)
        {
            entry.second->retain();
        }
    }

    Table _table;
};
} // namespace kite
