// The renderer: collects the render commands queued while the scene is visited, sorts them into
// their queues, merges adjacent triangle commands of one material and draws them.
#pragma once

#include "kite/core/Geometry.h"
#include "kite/core/Mat4.h"
#include "kite/core/Types.h"
#include "kite/renderer/GLFunctions.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace kite
{
class RenderCommand;
class TrianglesCommand;
class MeshCommand;
class GroupCommandManager;
class EventDispatcher;
class EventListenerCustom;

// Commands of one queue, split into the groups that are drawn in turn.
class RenderQueue
{
public:
    enum QUEUE_GROUP
    {
        GLOBALZ_NEG = 0,
        OPAQUE_3D = 1,
        TRANSPARENT_3D = 2,
        GLOBALZ_ZERO = 3,
        GLOBALZ_POS = 4,
        QUEUE_COUNT = 5,
    };

    RenderQueue();
    void push_back(RenderCommand* command);
    ssize_t size() const;
    void sort();
    RenderCommand* operator[](ssize_t index) const;
    void clear();
    void realloc(size_t reserveSize);
    std::vector<RenderCommand*>& getSubQueue(QUEUE_GROUP group) { return _commands[group]; }
    const std::vector<RenderCommand*>& getSubQueue(QUEUE_GROUP group) const { return _commands[group]; }
    ssize_t getSubQueueSize(QUEUE_GROUP group) const { return static_cast<ssize_t>(_commands[group].size()); }

    void saveRenderState();
    void restoreRenderState();

private:
    std::vector<RenderCommand*> _commands[QUEUE_COUNT];
    bool _isCullEnabled = false;
    bool _isDepthEnabled = false;
    GLboolean _isDepthWrite = GL_FALSE;
};

class Renderer
{
public:
    static constexpr int VBO_SIZE = 65536;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6 / 4;
    static constexpr int BATCH_TRIAGCOMMAND_RESERVED_SIZE = 64;
    static constexpr int MATERIAL_ID_DO_NOT_BATCH = 0;

    Renderer();
    ~Renderer();

    // Makes the GL buffers; until then render() draws nothing (and still empties the queues).
    void initGLView();

    void addCommand(RenderCommand* command);
    void addCommand(RenderCommand* command, int renderQueueID);
    void pushGroup(int renderQueueID);
    void popGroup();
    int createRenderQueue();

    void render();
    void clean();
    void clear();
    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    const Color4F& getClearColor() const { return _clearColor; }

    void setDepthTest(bool enable);
    bool checkVisibility(const Mat4& transform, const Size& size);

    // Draw calls and drawn elements of the current frame; other drawing code adds its own.
    ssize_t getDrawnBatches() const { return _drawnBatches; }
    void addDrawnBatches(ssize_t number) { _drawnBatches += number; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }
    void addDrawnVertices(ssize_t number) { _drawnVertices += number; }
    void clearDrawStats()
    {
        _drawnBatches = 0;
        _drawnVertices = 0;
    }

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }
    bool isRendering() const { return _isRendering; }
    size_t getRenderQueueCount() const { return _renderGroups.size(); }
    const RenderQueue& getRenderQueue(int id) const { return _renderGroups[id]; }

private:
    struct TriBatchToDraw
    {
        TrianglesCommand* cmd;
        GLsizei indicesToDraw;
        GLsizei offset;
    };

    void setupBuffer();
    void setupVBOAndVAO();
    void setupVBO();
    void setVertexAttribPointers();
    void flush();
    void flush2D();
    void flush3D();
    void drawBatchedTriangles();
    void processRenderCommand(RenderCommand* command);
    void visitRenderQueue(RenderQueue& queue);
    void visitGroup(RenderQueue& queue, RenderQueue::QUEUE_GROUP group);
    void fillVerticesAndIndices(const TrianglesCommand* cmd);

    Color4F _clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;
    MeshCommand* _lastBatchedMeshCommand = nullptr;
    std::vector<TrianglesCommand*> _queuedTriangleCommands;
    V3F_C4B_T2F* _verts = nullptr;
    GLushort* _indices = nullptr;
    GLuint _buffersVAO = 0;
    GLuint _buffersVBO[2] = {0, 0};
    int _triBatchesToDrawCapacity = 500;
    TriBatchToDraw* _triBatchesToDraw = nullptr;
    int _filledVertex = 0;
    int _filledIndex = 0;
    bool _glViewAssigned = false;
    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    bool _isRendering = false;
    bool _isDepthTestFor2D = false;
    GroupCommandManager* _groupCommandManager = nullptr;
    EventListenerCustom* _recreatedListener = nullptr;
    EventDispatcher* _listenerDispatcher = nullptr;
};
} // namespace kite
