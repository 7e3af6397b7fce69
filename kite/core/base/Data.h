// kite::Data, an owned byte buffer from the C allocator (file reads, decoded images, inflated streams).
#pragma once

#include <sys/types.h>

namespace kite
{
class Data
{
public:
    Data() = default;
    Data(const Data& other);
    Data(Data&& other) noexcept;
    ~Data();

    Data& operator=(const Data& other);
    Data& operator=(Data&& other) noexcept;

    unsigned char* getBytes() const { return _bytes; }
    ssize_t getSize() const { return _size; }
    // True when there are no bytes to read (null buffer or size 0).
    bool isNull() const { return _bytes == nullptr || _size == 0; }

    // Copies size bytes into a new buffer of exactly that size and returns the size. A size of 0
    // or less changes nothing and returns 0. Bytes from inside this buffer never make the size
    // grow past what the buffer holds.
    ssize_t copyBytes(const unsigned char* bytes, ssize_t size);
    // Takes ownership of a buffer from malloc without copying. Frees any buffer held before.
    void adoptBytes(unsigned char* bytes, ssize_t size);
    // Hands the buffer to the caller (who frees it with free) and leaves this Data empty.
    unsigned char* takeBuffer(ssize_t* size = nullptr);

    // Frees the buffer; the Data becomes empty.
    void clear();

private:
    void moveFrom(Data& other);

    unsigned char* _bytes = nullptr;
    ssize_t _size = 0;
};
} // namespace kite
