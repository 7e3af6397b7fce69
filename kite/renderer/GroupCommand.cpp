// Group commands and the pool of render-queue ids they take from.
#include "kite/renderer/GroupCommand.h"

#include "kite/director/Director.h"
#include "kite/renderer/Renderer.h"

namespace kite
{
GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer)
{
    _groupMapping.max_load_factor(1.0f);
}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::getGroupID()
{
    int groupID;
    if (_unusedIDs.empty())
    {
        groupID = _renderer->createRenderQueue();
    }
    else
    {
        groupID = _unusedIDs.back();
        _unusedIDs.pop_back();
    }
    _groupMapping[groupID] = true;
    return groupID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    _groupMapping[groupID] = false;
    _unusedIDs.push_back(groupID);
}

namespace
{
GroupCommandManager* manager()
{
    return Director::getInstance()->getRenderer()->getGroupCommandManager();
}
} // namespace

GroupCommand::GroupCommand()
{
    _type = Type::GROUP_COMMAND;
    _renderQueueID = manager()->getGroupID();
}

GroupCommand::~GroupCommand()
{
    // A command that outlives the director has no id to give back, and must not make a new director.
    Director* director = Director::getInstanceIfExists();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr)
    {
        renderer->getGroupCommandManager()->releaseGroupID(_renderQueueID);
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    GroupCommandManager* groups = manager();
    groups->releaseGroupID(_renderQueueID);
    _renderQueueID = groups->getGroupID();
}
} // namespace kite
