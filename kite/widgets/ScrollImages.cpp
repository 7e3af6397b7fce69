// The scroll widgets' built-in pictures, written by tools/widgets/MakeScrollImages.cpp (do not
// edit): PNG files as base64 text.
#include "kite/widgets/ScrollImages.h"

namespace kite::ui
{
// Defines the pictures as string constants, so they are part of the program and need no file at
// run time.
const char* const kScrollBarHalfCircleImage =
    "iVBORw0KGgoAAAANSUhEUgAAAAwAAAAGCAMAAADAMI+zAAAAGFBMVEX///////////////////////////////8pK8DIAAAA"
    "CHRSTlMACBxyzdT5/5XVc8cAAAAtSURBVAjXRchBDgAwCAJBFMT//7imaeqcWAAEZYuBkdVX5fxvTwXYH6ENwRs+Mq4BhVZz"
    "/r0AAAAASUVORK5CYII=";

// The constants are visible to other sources only because the included header declares them
// extern; a const pointer at namespace scope is otherwise local to its file.
const char* const kScrollBarBodyImage =
    "iVBORw0KGgoAAAANSUhEUgAAAAwAAAABCAMAAADdNb8LAAAAA1BMVEX///+nxBvIAAAAC0lEQVQI12NgQAIAAA0AAag+IVoA"
    "AAAASUVORK5CYII=";

// The adjacent literals are joined into one string without separators.
const char* const kPageIndicatorDotImage =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAQAAADZc7J/AAAA7klEQVRIx62VPW7CQBBGn0c0uKGhSePKvoA5gWtfiEP4CNTc"
    "gNo3cMUJ3ERCbtyQguKjQFGCZYizs2+rlXbe/s8kYoYNNRUlGVtgoKej5cQ4M1bTluugq+a46qB8Ov65m6rRTe+4qVH6SlDo"
    "rCWcVcwJdrpoKRftpoLiH+EPRfFbkC5c/PNG0h9BoxCab0H+x8m/vpFcGLBnRQgr9pBowydrwvjiw6iDw2FNbVR4qIzSJSiN"
    "zCXIEsklwMArGFzxg9G7BL3RuQSd0boEbYSnPHIMnv/I6P7OURJKhJTmTqoR0nqEwhKhtAUV18Rb3u+vb4ObehX6DAAAAABJ"
    "RU5ErkJggg==";
} // namespace kite::ui
