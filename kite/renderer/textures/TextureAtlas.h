// kite::TextureAtlas: quads of one texture with their index array and GL buffers, drawn in any run
// with one indexed draw call and uploaded only when they changed.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLFunctions.h"

#include <string>
#include <sys/types.h>

namespace kite
{
class Texture2D;

class TextureAtlas : public Ref
{
public:
    // 16-bit indices address at most 65,536 vertices: four per quad.
    static constexpr ssize_t MAX_CAPACITY = 16384;

    TextureAtlas();
    ~TextureAtlas() override;

    virtual std::string getDescription() const;

    // Capacities above MAX_CAPACITY (or below 0) are refused with a log line.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);

    // The caller is expected to edit the quads: the atlas uploads them again before its next draw.
    V3F_C4B_T2F_Quad* getQuads()
    {
        _dirty = true;
        return _quads;
    }

    // Index arguments outside the atlas are ignored with a log line.
    void updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void removeQuadAtIndex(ssize_t index);
    void removeAllQuads() { _totalQuads = 0; }
    void increaseTotalQuadsWith(ssize_t amount);
    bool resizeCapacity(ssize_t newCapacity);

    void drawQuads();
    void drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start);

    // Read-only views for diagnostics and tests.
    const GLushort* getIndices() const { return _indices; }
    bool isDirty() const { return _dirty; }
    GLuint getVAOName() const { return _VAOname; }
    GLuint getBufferName(int which) const { return _buffersVBO[which]; }

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

private:
    void setupIndices();
    void setupVBOandVAO();
    void mapBuffers();
    void uploadQuads();
    void freeArrays();
    void releaseGLObjects();

    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    bool _dirty = false;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr;
    V3F_C4B_T2F_Quad* _quads = nullptr;
};
} // namespace kite
