// The renderer: collects the render commands queued while the scene is visited, sorts them into
// their queues, merges adjacent triangle commands of one material and draws them.
#pragma once

#include "kite/core/math/Geometry.h"
#include "kite/core/math/Mat4.h"
#include "kite/core/base/Types.h"
#include "kite/renderer/GLFunctions.h"
#include "kite/renderer/RenderCommand.h"

#include <cstdint>
#include <deque>
#include <sys/types.h>
#include <vector>

namespace kite
{
class TrianglesCommand;
class MeshCommand;
class GLProgram;
class GLProgramState;
class GroupCommandManager;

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
    void push_back(RenderCommand* command)
    {
        const float z = command->getGlobalOrder();
        if (z < 0)
        {
            _commands[GLOBALZ_NEG].push_back(command);
        }
        else if (z > 0)
        {
            _commands[GLOBALZ_POS].push_back(command);
        }
        else if (!command->is3D())
        {
            _commands[GLOBALZ_ZERO].push_back(command);
        }
        else if (command->isTransparent())
        {
            _commands[TRANSPARENT_3D].push_back(command);
        }
        else
        {
            _commands[OPAQUE_3D].push_back(command);
        }
    }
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
    static constexpr int MATERIAL_ID_DO_NOT_BATCH = 0;

    Renderer();
    ~Renderer();

    // Makes the GL buffers; until then render() draws nothing (and still empties the queues).
    void initGLView();

    // Inline: every visible node of every frame comes through here.
    void addCommand(RenderCommand* command) { addCommand(command, _commandGroupStack.back()); }
    void addCommand(RenderCommand* command, int renderQueueID)
    {
        if (!command || renderQueueID < 0 || renderQueueID >= static_cast<int>(_renderGroups.size()))
        {
            logInvalidCommand(renderQueueID);
            return;
        }
        _renderGroups[static_cast<size_t>(renderQueueID)].push_back(command);
    }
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
        const TrianglesCommand* cmd;
        GLsizei indicesToDraw;
        GLsizei offset;
        // Every vertex of the batch is opaque white.
        bool opaqueWhite;
    };

    static void logInvalidCommand(int renderQueueID);
    void setupBuffer();
    void setupVBOAndVAO();
    void setupVBO();
    void setVertexAttribPointers();
    void flush();
    void flush2D();
    void flush3D();
    void queueTriangles(const TrianglesCommand* cmd);
    void drawBatchedTriangles();
    void processRenderCommand(RenderCommand* command);
    void visitRenderQueue(RenderQueue& queue);
    void visitGroup(RenderQueue& queue, RenderQueue::QUEUE_GROUP group);
    // Copies the command's vertices and indices into the batch buffers; true when every vertex it
    // copied is opaque white.
    bool fillVerticesAndIndices(const TrianglesCommand* cmd);
    // The program state a batch is drawn with: its command's own, or, for a batch of the default
    // sprite program whose every vertex is opaque white, the texture-only program.
    GLProgramState* programStateForBatch(const TriBatchToDraw& batch);

    Color4F _clearColor = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<int> _commandGroupStack;
    // A deque: a queue created while the queues are being visited (a group command made by a
    // custom command's callback) must not move the queue under the visit's feet.
    std::deque<RenderQueue> _renderGroups;
    MeshCommand* _lastBatchedMeshCommand = nullptr;
    // Triangles commands already copied into verts/indices and recorded in the batch list.
    int _pendingTriangleCommands = 0;
    V3F_C4B_T2F* _verts = nullptr;
    GLushort* _indices = nullptr;
    GLuint _buffersVAO = 0;
    GLuint _buffersVBO[2] = {0, 0};
    int _triBatchesToDrawCapacity = 500;
    TriBatchToDraw* _triBatchesToDraw = nullptr;
    int _batchesTotal = 0;
    int64_t _prevMaterialID = -1;
    int _filledVertex = 0;
    int _filledIndex = 0;
    // The default sprite program and the texture-only state drawn in its place for opaque white
    // batches; looked up once per flush that needs them (null when the program cannot be built).
    GLProgram* _plainSpriteProgram = nullptr;
    GLProgramState* _textureOnlyState = nullptr;
    bool _textureOnlyLookedUp = false;
    bool _glViewAssigned = false;
    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;
    bool _isRendering = false;
    bool _isDepthTestFor2D = false;
    GroupCommandManager* _groupCommandManager = nullptr;
};
} // namespace kite
