// The stencil steps of clipping: save the GL stencil state, reset this level's bit, let the shape
// write it, test the children against every level so far, and put everything back.
#include "kite/scene/StencilStateManager.h"

#include "kite/director/Director.h"
#include "kite/core/Log.h"
#include "kite/renderer/GLProgram.h"
#include "kite/renderer/GLProgramCache.h"
#include "kite/renderer/GLStateCache.h"
#include "kite/renderer/RenderState.h"
#include "kite/renderer/Renderer.h"

namespace kite
{
int StencilStateManager::s_layer = -1;

namespace
{
// A 32-bit mask has no bit for layers past 31 (the stencil buffer has 8): such a level writes nothing.
GLuint layerBit(int layer)
{
    return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

GLuint getUnsigned(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return static_cast<GLuint>(value);
}

void recordDepthWrite(bool enabled)
{
    if (RenderState::StateBlock::defaultState)
    {
        RenderState::StateBlock::defaultState->setDepthWrite(enabled);
    }
}
} // namespace

void StencilStateManager::onBeforeVisit()
{
    ++s_layer;
    _maskLayer = layerBit(s_layer);
    _maskLayerLE = _maskLayer ? _maskLayer | (_maskLayer - 1) : ~0u;

    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
    _currentStencilWriteMask = getUnsigned(GL_STENCIL_WRITEMASK);
    _currentStencilFunc = getUnsigned(GL_STENCIL_FUNC);
    _currentStencilRef = static_cast<GLint>(getUnsigned(GL_STENCIL_REF));
    _currentStencilValueMask = getUnsigned(GL_STENCIL_VALUE_MASK);
    _currentStencilFail = getUnsigned(GL_STENCIL_FAIL);
    _currentStencilPassDepthFail = getUnsigned(GL_STENCIL_PASS_DEPTH_FAIL);
    _currentStencilPassDepthPass = getUnsigned(GL_STENCIL_PASS_DEPTH_PASS);

    glEnable(GL_STENCIL_TEST);
    glStencilMask(_maskLayer);

    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    glDepthMask(GL_FALSE);
    recordDepthWrite(false);

    // The test never passes, so only the failure operation runs: over the whole screen it clears the
    // layer's bit (sets it, inverted).
    const auto ref = static_cast<GLint>(_maskLayer);
    glStencilFunc(GL_NEVER, ref, _maskLayer);
    glStencilOp(_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);
    drawFullScreenQuadClearStencil();

    // The shape that follows writes no colour, only the layer's bit (clears it, inverted).
    glStencilFunc(GL_NEVER, ref, _maskLayer);
    glStencilOp(_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
}

void StencilStateManager::onAfterDrawStencil()
{
    glDepthMask(_currentDepthWriteMask);
    recordDepthWrite(_currentDepthWriteMask == GL_TRUE);
    glStencilFunc(GL_EQUAL, static_cast<GLint>(_maskLayerLE), _maskLayerLE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void StencilStateManager::onAfterVisit()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled)
    {
        glDisable(GL_STENCIL_TEST);
    }
    --s_layer;
}

void StencilStateManager::drawFullScreenQuadClearStencil()
{
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (program)
    {
        program->use();
        program->setBuiltinUniforms();
        static const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (const Uniform* color = program->getUniform("u_color"))
        {
            program->setUniform4fv(color->location, white, 1);
        }

        // From client memory: with a vertex array object bound this is an error on ES 3 drivers, so
        // VAO 0 goes in through the cache (enableVertexAttribs binds it) and no buffer is bound.
        static const GLfloat corners[8] = {-1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
        GLStateCache::enableVertexAttribs(GLStateCache::VERTEX_ATTRIB_FLAG_POSITION);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

        Renderer* renderer = director->getRenderer();
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(4);
    }
    else
    {
        log("StencilStateManager: the program \"%s\" is missing; the stencil layer was not reset",
            GLProgram::SHADER_NAME_POSITION_U_COLOR);
    }

    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}
} // namespace kite
