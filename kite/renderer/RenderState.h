// Render state blocks: depth, blend and cull settings that can be applied and put back to the GL
// defaults, and the default block that mirrors what the engine last established in GL.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/GLFunctions.h"

#include <cstdint>

namespace kite
{
class RenderState
{
public:
    class StateBlock : public Ref
    {
    public:
        // Which states a block holds at a non-default value.
        enum : int64_t
        {
            RS_BLEND = 1,
            RS_BLEND_FUNC = 2,
            RS_CULL_FACE = 4,
            RS_DEPTH_TEST = 8,
            RS_DEPTH_WRITE = 0x10,
            RS_DEPTH_FUNC = 0x20,
            RS_CULL_FACE_SIDE = 0x40,
            RS_FRONT_FACE = 0x800,
            RS_ALL_ONES = 0x7FFFFFFFFFFFFFFF,
        };

        static StateBlock* create();

        // The process-wide block that mirrors the GL state; null outside initialize/finalize.
        static StateBlock* defaultState;
        static void initialize();
        static void finalize();

        // Puts back to their GL defaults the states set in the default block and not in overrideBits.
        static void restore(int64_t overrideBits);

        void bind();
        void bindNoRestore();

        void setBlend(bool enabled);
        void setBlendSrc(GLenum src);
        void setBlendDst(GLenum dst);
        void setCullFace(bool enabled);
        void setDepthTest(bool enabled);
        void setDepthWrite(bool enabled);
        void setDepthFunction(GLenum func);

        bool isBlend() const { return settings.blendEnabled; }
        GLenum getBlendSrc() const { return settings.blendSrc; }
        GLenum getBlendDst() const { return settings.blendDst; }
        bool isCullFace() const { return settings.cullFaceEnabled; }
        bool isDepthTest() const { return settings.depthTestEnabled; }
        bool isDepthWrite() const { return settings.depthWriteEnabled; }
        GLenum getDepthFunction() const { return settings.depthFunction; }
        int64_t getBits() const { return bits; }

        StateBlock() = default;
        ~StateBlock() override = default;

    private:
        // What a block holds; as constructed, the defaults restore() puts back.
        struct Settings
        {
            bool cullFaceEnabled = false;
            bool depthTestEnabled = true;
            bool depthWriteEnabled = false;
            GLenum depthFunction = GL_LESS;
            bool blendEnabled = true;
            GLenum blendSrc = GL_ONE;
            GLenum blendDst = GL_ZERO;
            GLenum cullFaceSide = GL_BACK;
            GLenum frontFace = GL_CCW;
            bool stencilTestEnabled = false;
            uint32_t stencilWrite = 0xFFFFFFFF;
            GLenum stencilFunction = GL_ALWAYS;
            int32_t stencilFunctionRef = 0;
            uint32_t stencilFunctionMask = 0xFFFFFFFF;
            GLenum stencilOpSfail = GL_KEEP;
            GLenum stencilOpDpfail = GL_KEEP;
            GLenum stencilOpDppass = GL_KEEP;
        };

        void setBit(int64_t bit, bool on);
        // On the default block: sets in GL, and records, the given states at their values in `from`;
        // with onlyChanged, a state already recorded at that value is left alone.
        void establish(const Settings& from, int64_t states, bool onlyChanged);

        Settings settings;
        int64_t bits = 0;
    };
};
} // namespace kite
