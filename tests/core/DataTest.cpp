// kite::Data: buffer ownership through copies, moves, adoption and hand-over.
#include "kite/core/base/Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using kite::Data;

// Returns a malloc'd buffer of exactly strlen(text) bytes with no terminating zero, so "abcd"
// gives 4 bytes. The caller owns it until adoptBytes takes it over.
unsigned char* mallocText(const char* text)
{
    const size_t n = std::strlen(text);
    auto* bytes = static_cast<unsigned char*>(std::malloc(n));
    std::memcpy(bytes, text, n);
    return bytes;
}

// Builds the string from pointer and size, since these buffers have no terminator to stop at.
std::string contents(const Data& d)
{
    return std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
}

TEST(DataTest, CopyBytesMakesAnOwnedCopy)
{
    const unsigned char source[] = {'a', 'b', 'c'};
    Data d;
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.copyBytes(source, 3), 3);
    EXPECT_NE(d.getBytes(), source);
    EXPECT_EQ(contents(d), "abc");
    // A shorter second copy replaces the first: the size drops from 3 to 2 and no "c" is left
    // over.
    EXPECT_EQ(d.copyBytes(source, 2), 2);
    EXPECT_EQ(contents(d), "ab");
}

TEST(DataTest, CopyBytesOfNothingChangesNothing)
{
    Data d;
    d.copyBytes(reinterpret_cast<const unsigned char*>("xyz"), 3);
    // The pointer is kept to show that zero, negative and null requests neither reallocate nor
    // release the buffer.
    unsigned char* before = d.getBytes();
    EXPECT_EQ(d.copyBytes(reinterpret_cast<const unsigned char*>("q"), 0), 0);
    EXPECT_EQ(d.copyBytes(reinterpret_cast<const unsigned char*>("q"), -5), 0);
    EXPECT_EQ(d.copyBytes(nullptr, 4), 0);
    EXPECT_EQ(d.getBytes(), before);
    EXPECT_EQ(contents(d), "xyz");
}

TEST(DataTest, CopyBytesFromItsOwnBufferNeverClaimsMoreThanItHolds)
{
    Data d;
    d.adoptBytes(mallocText("abcd"), 4);
    // The source is d's own 4-byte buffer, so the request for 100 is cut to 4.
    EXPECT_EQ(d.copyBytes(d.getBytes(), 100), 4);
    EXPECT_EQ(contents(d), "abcd");
    EXPECT_EQ(d.copyBytes(d.getBytes(), 2), 2);
    EXPECT_EQ(contents(d), "ab");

    d.adoptBytes(mallocText("wxyz"), 4);
    // Starting one byte in leaves 3 of the 4 bytes, so 10 is cut to 3 and "xyz" becomes the whole
    // content.
    EXPECT_EQ(d.copyBytes(d.getBytes() + 1, 10), 3);
    EXPECT_EQ(contents(d), "xyz");
}

TEST(DataTest, IsNullForAZeroSizeEvenWithBytes)
{
    Data d;
    d.adoptBytes(mallocText("abc"), 0);
    EXPECT_TRUE(d.isNull());
}

TEST(DataTest, CopiesAreIndependentAndMovesHandOverTheBuffer)
{
    Data original;
    original.adoptBytes(mallocText("hello"), 5);

    Data copy(original);
    EXPECT_NE(copy.getBytes(), original.getBytes());
    EXPECT_EQ(contents(copy), "hello");

    Data assigned;
    assigned = original;
    EXPECT_EQ(contents(assigned), "hello");
    assigned = Data();
    EXPECT_TRUE(assigned.isNull());

    unsigned char* buffer = original.getBytes();
    Data moved(std::move(original));
    EXPECT_EQ(moved.getBytes(), buffer);
    EXPECT_EQ(moved.getSize(), 5);
    // A moved-from Data must be null with size 0, or two objects would own one buffer.
    EXPECT_EQ(original.getBytes(), nullptr);
    EXPECT_EQ(original.getSize(), 0);

    copy = std::move(moved);
    EXPECT_EQ(copy.getBytes(), buffer);
    EXPECT_TRUE(moved.isNull());
    // The reference turns the next line into a move of copy onto itself, which must keep the
    // buffer instead of releasing it.
    Data& alias = copy;
    copy = std::move(alias);
    EXPECT_EQ(copy.getBytes(), buffer);
}

TEST(DataTest, TakeBufferEmptiesTheDataWithOrWithoutTheSize)
{
    Data d;
    d.adoptBytes(mallocText("abc"), 3);
    ssize_t size = 0;
    unsigned char* taken = d.takeBuffer(&size);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(d.isNull());
    // After takeBuffer the caller owns the bytes and has to free them.
    std::free(taken);

    d.adoptBytes(mallocText("de"), 2);
    taken = d.takeBuffer();
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(d.getSize(), 0);
    std::free(taken);
}

TEST(DataTest, AdoptingASecondBufferReleasesTheFirst)
{
    Data d;
    d.adoptBytes(mallocText("first"), 5);
    d.adoptBytes(mallocText("second"), 6); // the leak checker catches a lost first buffer
    EXPECT_EQ(contents(d), "second");
    d.clear();
    EXPECT_TRUE(d.isNull());
}
} // namespace
