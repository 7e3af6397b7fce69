// kite::RefVector, an ordered vector of reference-counted objects that owns one reference per slot.
#pragma once

#include "kite/core/Log.h"
#include "kite/core/base/Ref.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <sys/types.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace kite
{
// T is the element class (RefVector<Node>); RefVector<Node*> means the same thing.
template <class T> class RefVector
{
public:
    using Element = std::remove_pointer_t<T>;
    using Pointer = Element*;
    using iterator = typename std::vector<Pointer>::iterator;
    using const_iterator = typename std::vector<Pointer>::const_iterator;
    using reverse_iterator = typename std::vector<Pointer>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<Pointer>::const_reverse_iterator;

    RefVector() = default;
    explicit RefVector(ssize_t capacity) { reserve(capacity); }
    RefVector(std::initializer_list<Pointer> objects)
    {
        reserve(static_cast<ssize_t>(objects.size()));
        for (Pointer object : objects)
        {
            pushBack(object);
        }
    }
    RefVector(const RefVector& other) : _data(other._data) { retainAll(); }
    RefVector(RefVector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
    ~RefVector()
    {
        // Checked here rather than at class scope, so a class can hold a RefVector of itself.
        static_assert(std::is_base_of_v<Ref, Element>, "RefVector holds kite::Ref objects only");
        clear();
    }

    RefVector& operator=(const RefVector& other)
    {
        if (this != &other)
        {
            // Retain first: other may hold objects whose only owner is this vector.
            std::vector<Pointer> copy = other._data;
            for (Pointer object : copy)
            {
                object->retain();
            }
            clear();
            _data = std::move(copy);
        }
        return *this;
    }
    RefVector& operator=(RefVector&& other) noexcept
    {
        if (this != &other)
        {
            clear();
            _data = std::move(other._data);
            other._data.clear();
        }
        return *this;
    }

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    void reserve(ssize_t capacity)
    {
        if (capacity > 0)
        {
            _data.reserve(static_cast<size_t>(capacity));
        }
    }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    void shrinkToFit() { _data.shrink_to_fit(); }

    // Index of the first slot holding the object, -1 when absent.
    ssize_t getIndex(const Element* object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }
    iterator find(const Element* object) { return std::find(_data.begin(), _data.end(), object); }
    const_iterator find(const Element* object) const { return std::find(_data.begin(), _data.end(), object); }
    bool contains(const Element* object) const { return getIndex(object) >= 0; }

    // Out-of-range indices give null rather than reading past the storage.
    Pointer at(ssize_t index) const
    {
        if (index < 0 || index >= size())
        {
            return nullptr;
        }
        return _data[static_cast<size_t>(index)];
    }
    Pointer operator[](ssize_t index) const { return at(index); }
    Pointer front() const { return _data.empty() ? nullptr : _data.front(); }
    Pointer back() const { return _data.empty() ? nullptr : _data.back(); }

    // Stores the object at the end, then retains it.
    void pushBack(Pointer object)
    {
        if (object == nullptr)
        {
            log("RefVector::pushBack: object is nullptr, ignored");
            return;
        }
        _data.push_back(object);
        object->retain();
    }
    void pushBack(const RefVector& other)
    {
        std::vector<Pointer> items = other._data; // other may be *this
        _data.reserve(_data.size() + items.size());
        for (Pointer object : items)
        {
            pushBack(object);
        }
    }
    void insert(ssize_t index, Pointer object)
    {
        if (object == nullptr || index < 0 || index > size())
        {
            log("RefVector::insert: invalid object or index %zd, ignored", index);
            return;
        }
        _data.insert(_data.begin() + index, object);
        object->retain();
    }
    void popBack()
    {
        if (_data.empty())
        {
            return;
        }
        Pointer last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Releases the element at the index, then moves the following ones down, keeping their order.
    iterator erase(ssize_t index)
    {
        if (index < 0 || index >= size())
        {
            log("RefVector::erase: index %zd out of range", index);
            return _data.end();
        }
        return erase(_data.begin() + index);
    }
    iterator erase(iterator position)
    {
        // Unlink before releasing: the release may delete the object.
        // The release may also run a destructor that changes this vector, so the position to go
        // on from is taken again afterwards rather than kept as an iterator.
        Pointer object = *position;
        const ssize_t index = position - _data.begin();
        _data.erase(position);
        object->release();
        return _data.begin() + std::min(index, size());
    }
    iterator erase(iterator first, iterator last)
    {
        // Unlink before releasing, as above.
        const std::vector<Pointer> removed(first, last);
        const ssize_t index = first - _data.begin();
        _data.erase(first, last);
        for (Pointer object : removed)
        {
            object->release();
        }
        return _data.begin() + std::min(index, size());
    }
    // Removes the first slot holding the object, or every slot when removeAll is set.
    void eraseObject(const Element* object, bool removeAll = false)
    {
        if (removeAll)
        {
            for (ssize_t i = 0; i < size();)
            {
                if (_data[static_cast<size_t>(i)] == object)
                {
                    erase(_data.begin() + i);
                }
                else
                {
                    ++i;
                }
            }
        }
        else
        {
            auto it = find(object);
            if (it != _data.end())
            {
                erase(it);
            }
        }
    }

    // Releases the old element, stores the new one and retains it.
    void replace(ssize_t index, Pointer object)
    {
        if (object == nullptr || index < 0 || index >= size())
        {
            log("RefVector::replace: invalid object or index %zd, ignored", index);
            return;
        }
        // Retain before releasing so replacing an object with itself cannot delete it.
        object->retain();
        _data[static_cast<size_t>(index)]->release();
        _data[static_cast<size_t>(index)] = object;
    }
    void swap(ssize_t index1, ssize_t index2)
    {
        if (index1 >= 0 && index1 < size() && index2 >= 0 && index2 < size())
        {
            std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
        }
    }
    void reverse() { std::reverse(_data.begin(), _data.end()); }

    // Releases every element, first to last, and keeps the capacity.
    void clear()
    {
        // Move the slots out first: a release may run a destructor that touches this vector.
        std::vector<Pointer> items;
        items.swap(_data);
        for (Pointer object : items)
        {
            object->release();
        }
        items.clear();
        if (_data.empty() && _data.capacity() < items.capacity())
        {
            _data.swap(items);
        }
    }

    // Read-only access to the slots, for code that only looks.
    const std::vector<Pointer>& getData() const { return _data; }

private:
    void retainAll()
    {
        for (Pointer object : _data)
        {
            object->retain();
        }
    }

    std::vector<Pointer> _data;
};
} // namespace kite
