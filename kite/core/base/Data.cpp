// kite::Data: ownership moves and copies of a malloc'd byte buffer.
#include "kite/core/base/Data.h"

#include "kite/core/Log.h"

#include <cstdlib>
#include <cstring>

namespace kite
{
Data::Data(const Data& other)
{
    copyBytes(other._bytes, other._size);
}

Data::Data(Data&& other) noexcept
{
    moveFrom(other);
}

Data::~Data()
{
    clear();
}

Data& Data::operator=(const Data& other)
{
    if (this != &other)
    {
        if (other.isNull())
        {
            clear();
        }
        else
        {
            copyBytes(other._bytes, other._size);
        }
    }
    return *this;
}

Data& Data::operator=(Data&& other) noexcept
{
    if (this != &other)
    {
        moveFrom(other);
    }
    return *this;
}

void Data::moveFrom(Data& other)
{
    if (_bytes != other._bytes)
    {
        std::free(_bytes);
    }
    _bytes = other._bytes;
    _size = other._size;
    other._bytes = nullptr;
    other._size = 0;
}

ssize_t Data::copyBytes(const unsigned char* bytes, ssize_t size)
{
    if (size <= 0)
    {
        return 0;
    }
    if (bytes == nullptr)
    {
        log("Data::copyBytes: null bytes with size %zd, nothing copied", size);
        return 0;
    }
    const bool insideOwnBuffer = _bytes != nullptr && bytes >= _bytes && bytes < _bytes + _size;
    if (insideOwnBuffer)
    {
        // Never read or claim more than this buffer holds.
        const ssize_t available = _size - (bytes - _bytes);
        if (size > available)
        {
            size = available;
        }
        if (bytes == _bytes)
        {
            // Same buffer: nothing to copy, only the size can shrink.
            _size = size;
            return _size;
        }
    }
    auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
    if (copy == nullptr)
    {
        log("Data::copyBytes: cannot allocate %zd bytes", size);
        return 0;
    }
    // Copy before freeing: the source may lie inside the old buffer.
    std::memcpy(copy, bytes, static_cast<size_t>(size));
    std::free(_bytes);
    _bytes = copy;
    _size = size;
    return _size;
}

void Data::adoptBytes(unsigned char* bytes, ssize_t size)
{
    // Freeing what was held keeps a second adopt from leaking the first buffer.
    if (_bytes != bytes)
    {
        std::free(_bytes);
    }
    _bytes = bytes;
    _size = bytes != nullptr && size > 0 ? size : 0;
}

unsigned char* Data::takeBuffer(ssize_t* size)
{
    unsigned char* bytes = _bytes;
    if (size != nullptr)
    {
        *size = _size;
    }
    _bytes = nullptr;
    _size = 0;
    return bytes;
}

void Data::clear()
{
    std::free(_bytes);
    _bytes = nullptr;
    _size = 0;
}
} // namespace kite
