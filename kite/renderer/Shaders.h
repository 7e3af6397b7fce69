// The GLSL texts of the built-in programs. The engine prelude (precision lines and the "KT_"
// uniforms) is put in front of each text when it is compiled.
#pragma once

namespace kite::shaders
{
struct Source
{
    const char* vert;
    const char* frag;
};

// The vertex and fragment text of a built-in program type (0 to 34), or nulls outside that range.
Source sourceForType(int type);

// The texture-only program for vertices already in world space (the projection alone), which the
// sprites draw opaque white with; not one of the built-in types.
Source positionTextureNoMVP();
} // namespace kite::shaders
