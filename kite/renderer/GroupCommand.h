// A render command standing for a whole nested render queue, and the pool of queue ids it takes from.
#pragma once

#include "kite/core/base/Ref.h"
#include "kite/renderer/RenderCommand.h"

#include <unordered_map>
#include <vector>

namespace kite
{
class Renderer;

// Hands out render-queue ids; the last id given back is the first reused.
class GroupCommandManager : public Ref
{
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    int getGroupID();
    void releaseGroupID(int groupID);

private:
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
    std::vector<int> _unusedIDs;
};

class GroupCommand : public RenderCommand
{
public:
    GroupCommand();
    ~GroupCommand() override;

    void init(float globalOrder);
    int getRenderQueueID() const { return _renderQueueID; }

protected:
    int _renderQueueID;
};
} // namespace kite
