// The texture atlas: quad storage, the fixed index pattern, and the two ways of drawing (a vertex
// array object over a mapped buffer, or attribute pointers set for each draw).
#include "kite/renderer/textures/TextureAtlas.h"

#include "kite/core/Configuration.h"
#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/core/base/Utils.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/Renderer.h"
#include "kite/renderer/textures/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kite
{
namespace
{
// Both sizes are per quad: four vertices in the array buffer, and six 16-bit indices (12 bytes) in
// the element buffer. Allocations, buffer uploads and draw offsets all derive from them, so they
// must keep matching the strides used below.
constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

// Describes one vertex of a quad to attribute slots 0 (position), 1 (colour) and 2 (texture
// coordinates). The offsets are relative to whichever buffer is bound to GL_ARRAY_BUFFER at the
// time of the call, so the quad buffer must be bound first.
void setQuadAttribPointers()
{
    constexpr GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, vertices)));
    // GL_TRUE normalises the colour bytes, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, texCoords)));
}

// Adds one batch and the element count to the renderer's statistics. Elements are indices, so two
// quads count as 12, not as their 8 distinct vertices. With no director or no renderer the draw
// simply goes uncounted.
void countDraw(ssize_t elements)
{
    if (Director* director = Director::getInstanceIfExists())
    {
        if (Renderer* renderer = director->getRenderer())
        {
            renderer->addDrawnBatches(1);
            renderer->addDrawnVertices(elements);
        }
    }
}
} // namespace

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    freeArrays();
    releaseGLObjects();
    if (_texture)
    {
        _texture->release();
    }
}

std::string TextureAtlas::getDescription() const
{
    return formatString("<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
}

// Can be called again on a live atlas: the old arrays and GL objects go first. On failed
// allocation it returns false with no texture, no arrays and a capacity of 0; a rejected capacity
// returns earlier and leaves the atlas as it was.
bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (capacity < 0 || capacity > MAX_CAPACITY)
    {
        log("TextureAtlas: a capacity of %zd quads is outside 0 to %zd (16-bit indices)", capacity,
            MAX_CAPACITY);
        return false;
    }
    // Initialised again: what the first time made goes.
    freeArrays();
    releaseGLObjects();

    _totalQuads = 0;
    _capacity = capacity;
    // The new texture is retained before the old one is released, so passing the texture already
    // held cannot destroy it in between.
    if (texture)
    {
        texture->retain();
    }
    if (_texture)
    {
        _texture->release();
    }
    _texture = texture;

    // calloc zeroes both arrays.
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(static_cast<size_t>(capacity), kQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(static_cast<size_t>(capacity), kIndexBytesPerQuad));
    // calloc may return null for a size of zero, so null counts as a failure only when quads were
    // asked for.
    if ((!_quads || !_indices) && capacity > 0)
    {
        freeArrays();
        if (_texture)
        {
            _texture->release();
            _texture = nullptr;
        }
        _capacity = 0;
        return false;
    }
    // The index pattern has to be in place before either branch below, because both copy _indices
    // into the element buffer.
    setupIndices();
    if (Configuration::getInstance()->supportsVertexArrayObject())
    {
        setupVBOandVAO();
    }
    else
    {
        // On this path _VAOname stays 0, which is what uploadQuads and drawNumberOfQuads test to
        // choose their way of working.
        glGenBuffers(2, _buffersVBO);
        mapBuffers();
    }
    _dirty = true;
    return true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    if (texture)
    {
        texture->retain();
    }
    if (_texture)
    {
        _texture->release();
    }
    _texture = texture;
}

// Writes two triangles per quad, sharing the edge between its vertices 1 and 2. Quad 1 starts at
// vertex 4 and gets 4, 5, 6 and 7, 6, 5. Quad i reaches index 4i + 3, so 16 bits last up to quad
// 16383, which ends at 65535.
void TextureAtlas::setupIndices()
{
    for (ssize_t i = 0; i < _capacity; ++i)
    {
        GLushort* six = _indices + i * 6;
        const auto base = static_cast<GLushort>(i * 4);
        six[0] = base;
        six[1] = static_cast<GLushort>(base + 1);
        six[2] = static_cast<GLushort>(base + 2);
        six[3] = static_cast<GLushort>(base + 3);
        six[4] = static_cast<GLushort>(base + 2);
        six[5] = static_cast<GLushort>(base + 1);
    }
}

// Records the attribute setup and the element buffer binding in a vertex array object once, so
// that a draw only has to bind that object.
void TextureAtlas::setupVBOandVAO()
{
    glGenVertexArraysOES(1, &_VAOname);
    GLStateCache::bindVAO(_VAOname);
    glGenBuffers(2, _buffersVBO);

    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)),
                 _quads, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    setQuadAttribPointers();

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)), _indices,
                 GL_STATIC_DRAW);

    // The vertex array object is unbound before the element buffer. The element buffer binding is
    // part of its state, so the reverse order would detach the indices from it.
    GLStateCache::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Reallocates both buffers at the current capacity and fills them from the arrays. The buffer
// names do not change, so a vertex array object that refers to them stays usable after a resize.
void TextureAtlas::mapBuffers()
{
    // With a vertex array object still bound, the element buffer bindings below would overwrite
    // the one it has recorded.
    GLStateCache::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)),
                 _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)), _indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Zeroes the names after deletion, so a repeated call does nothing and a later initialisation
// starts without a stale _VAOname.
void TextureAtlas::releaseGLObjects()
{
    if (_buffersVBO[0] || _buffersVBO[1])
    {
        glDeleteBuffers(2, _buffersVBO);
        _buffersVBO[0] = 0;
        _buffersVBO[1] = 0;
    }
    if (_VAOname)
    {
        glDeleteVertexArraysOES(1, &_VAOname);
        _VAOname = 0;
        GLStateCache::bindVAO(0);
    }
}

void TextureAtlas::freeArrays()
{
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

// Overwrites a quad anywhere within the capacity and extends the used count to cover it. With 2
// quads in use, writing index 5 makes it 6, and quads 2 to 4 are drawn with whatever their slots
// already hold.
void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (!quad || index < 0 || index >= _capacity)
    {
        log("TextureAtlas: updateQuad at %zd ignored (capacity %zd)", index, _capacity);
        return;
    }
    if (index + 1 > _totalQuads)
    {
        _totalQuads = index + 1;
    }
    _quads[index] = *quad;
    _dirty = true;
}

// Shifts the quads from index onwards up by one to make room; index equal to _totalQuads appends.
// With 5 in use, inserting at 2 moves 3 quads. A full atlas ignores the call instead of growing,
// so the capacity must be raised beforehand.
void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (!quad || index < 0 || index > _totalQuads || _totalQuads >= _capacity)
    {
        log("TextureAtlas: insertQuad at %zd ignored (%zd of %zd quads in use)", index, _totalQuads,
            _capacity);
        return;
    }
    const ssize_t moved = _totalQuads - index;
    ++_totalQuads;
    if (moved > 0)
    {
        // Source and destination overlap, which memmove allows and memcpy does not.
        std::memmove(_quads + index + 1, _quads + index, static_cast<size_t>(moved) * kQuadBytes);
    }
    _quads[index] = *quad;
    _dirty = true;
}

// Closes the gap by moving the later quads down, so their order is kept but their indices drop by
// one. The slot past the new end keeps its old contents.
void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    if (index < 0 || index >= _totalQuads)
    {
        log("TextureAtlas: removeQuadAtIndex %zd ignored (%zd quads in use)", index, _totalQuads);
        return;
    }
    const ssize_t moved = _totalQuads - index - 1;
    if (moved > 0)
    {
        std::memmove(_quads + index, _quads + index + 1, static_cast<size_t>(moved) * kQuadBytes);
    }
    --_totalQuads;
    _dirty = true;
}

void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    // Comparing against the remaining room avoids adding first, so a huge amount cannot overflow
    // the check. A negative amount may take the count down to 0 but no further.
    if (amount < -_totalQuads || amount > _capacity - _totalQuads)
    {
        log("TextureAtlas: adding %zd to %zd quads in use ignored (capacity %zd)", amount, _totalQuads,
            _capacity);
        return;
    }
    _totalQuads += amount;
}

// Keeps the quads that fit and cuts the used count when shrinking: 10 in use resized to 4 leaves
// 4. If either allocation fails, both arrays are freed and the atlas is left empty with a capacity
// of 0, so the old quads are lost.
bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    if (newCapacity < 0 || newCapacity > MAX_CAPACITY)
    {
        log("TextureAtlas: a capacity of %zd quads is outside 0 to %zd (16-bit indices)", newCapacity,
            MAX_CAPACITY);
        return false;
    }
    if (newCapacity == _capacity)
    {
        return true;
    }
    const ssize_t oldCapacity = _capacity;
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;

    V3F_C4B_T2F_Quad* quads = nullptr;
    GLushort* indices = nullptr;
    bool ok = true;
    if (newCapacity == 0)
    {
        freeArrays();
    }
    else
    {
        const auto count = static_cast<size_t>(newCapacity);
        quads = _quads ? static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, count * kQuadBytes))
                       : static_cast<V3F_C4B_T2F_Quad*>(std::calloc(count, kQuadBytes));
        // A failed realloc leaves the old block allocated, so the member keeps pointing to it and
        // freeArrays can still release it below.
        if (quads)
        {
            _quads = quads;
        }
        indices = _indices ? static_cast<GLushort*>(std::realloc(_indices, count * kIndexBytesPerQuad))
                           : static_cast<GLushort*>(std::calloc(count, kIndexBytesPerQuad));
        if (indices)
        {
            _indices = indices;
        }
        ok = quads && indices;
        if (ok && newCapacity > oldCapacity)
        {
            // realloc leaves the added tail uninitialised, whereas a fresh calloc block is already
            // zero.
            const auto added = static_cast<size_t>(newCapacity - oldCapacity);
            std::memset(static_cast<void*>(_quads + oldCapacity), 0, added * kQuadBytes);
            std::memset(_indices + oldCapacity * 6, 0, added * kIndexBytesPerQuad);
        }
    }
    if (!ok)
    {
        freeArrays();
        _totalQuads = 0;
        _capacity = 0;
        return false;
    }
    setupIndices();
    mapBuffers();
    _dirty = true;
    return true;
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

// Copies the quads in use to the array buffer and clears _dirty. With a vertex array object the
// buffer is unbound afterwards; without one it stays bound, because the caller sets its attribute
// pointers against it next.
void TextureAtlas::uploadQuads()
{
    const auto bytes = static_cast<size_t>(_totalQuads) * kQuadBytes;
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    if (_VAOname)
    {
        // Orphaning the old storage lets the driver keep drawing from it while the copy goes in.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)),
                     nullptr, GL_DYNAMIC_DRAW);
        // When mapping is unsupported or fails, glBufferSubData fills the fresh storage instead.
        void* mapped = Configuration::getInstance()->supportsMapBuffer()
                           ? glMapBufferOES(GL_ARRAY_BUFFER, GL_WRITE_ONLY_OES)
                           : nullptr;
        if (mapped)
        {
            std::memcpy(mapped, _quads, bytes);
            glUnmapBufferOES(GL_ARRAY_BUFFER);
        }
        else
        {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), _quads);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    else
    {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), _quads);
    }
    _dirty = false;
}

// Draws a run of quads, uploading first if the arrays have changed. The range is checked against
// the capacity, not the used count.
void TextureAtlas::drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start)
{
    if (numberOfQuads == 0)
    {
        return;
    }
    // Subtracting from the capacity avoids the overflow that start + numberOfQuads could cause.
    if (numberOfQuads < 0 || start < 0 || start > _capacity - numberOfQuads)
    {
        log("TextureAtlas: drawing %zd quads from %zd ignored (capacity %zd)", numberOfQuads, start,
            _capacity);
        return;
    }
    GLStateCache::bindTexture(_texture);
    const auto count = static_cast<GLsizei>(numberOfQuads * 6);
    // With an element buffer bound, the pointer argument of glDrawElements is a byte offset into
    // it: start 3 gives 3 * 12 = 36.
    const auto* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * kIndexBytesPerQuad);
    if (_VAOname)
    {
        if (_dirty)
        {
            uploadQuads();
        }
        GLStateCache::bindVAO(_VAOname);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, offset);
        GLStateCache::bindVAO(0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty)
        {
            uploadQuads();
        }
        // No object remembers the attribute setup on this path, so it is made again for each draw
        // while the quad buffer is bound.
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadAttribPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, offset);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    countDraw(numberOfQuads * 6);
}
} // namespace kite
