// Crowd agents as node components: the node's position goes into the crowd before its update, the
// agent's position (and heading) comes back after it, and requested moves are handed to the crowd.
#include "kite/scene/navmesh/NavMeshAgent.h"

#include "kite/core/math/Mat4.h"
#include "kite/core/math/Quaternion.h"
#include "kite/scene/node/Node.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <new>

namespace kite
{
namespace
{
// Keeps a node and its agent in a Detour crowd together around each crowd step. Before the step,
// preUpdate runs the move callback, copies the node's world position and changed parameters into
// the agent, and turns a pending move into a crowd target. After it, postUpdate brings the agent's
// position back into the parent's space and turns the node along its velocity. The sync flags
// switch each direction separately. The crowd pointer and index are set together by addTo and
// reset together by removeFromCrowd, and crowd access depends on both.
Vec3 worldPositionOf(const Node* node)
{
    const Mat4 world = node->getNodeToWorldTransform();
    // The matrix is column-major, so elements 12 to 14 are its translation: the node's origin in
    // world space.
    return Vec3(world.m[12], world.m[13], world.m[14]);
}

dtCrowdAgentParams toCrowdParams(const NavMeshAgentParameters& param)
{
    dtCrowdAgentParams params{};
    params.radius = param.radius;
    params.height = param.height;
    params.maxAcceleration = param.maxAcceleration;
    params.maxSpeed = param.maxSpeed;
    params.collisionQueryRange = param.collisionQueryRange;
    params.pathOptimizationRange = param.pathOptimizationRange;
    params.separationWeight = param.separationWeight;
    params.updateFlags = param.updateFlags;
    params.obstacleAvoidanceType = param.obstacleAvoidanceType;
    params.queryFilterType = param.queryFilterType;
    return params;
}
} // namespace

const std::string& NavMeshAgent::componentName()
{
    static const std::string name = "NavMeshAgent";
    return name;
}

NavMeshAgent* NavMeshAgent::create(const NavMeshAgentParameters& param)
{
    auto* agent = new (std::nothrow) NavMeshAgent();
    if (agent && agent->init(param))
    {
        agent->autorelease();
        return agent;
    }
    delete agent;
    return nullptr;
}

bool NavMeshAgent::init(const NavMeshAgentParameters& param)
{
    if (!Component::init())
    {
        return false;
    }
    setName(componentName());
    _param = param;
    return true;
}

NavMeshAgent::~NavMeshAgent()
{
    removeFromCrowd();
}

bool NavMeshAgent::addTo(dtCrowd* crowd, dtNavMeshQuery* query)
{
    if (crowd == nullptr || query == nullptr || _owner == nullptr)
    {
        return false;
    }
    // Leaves any earlier crowd first; otherwise its agent slot would stay occupied with no index
    // left to free it.
    removeFromCrowd();
    const Vec3 position = worldPositionOf(_owner);
    const float at[3] = {position.x, position.y, position.z};
    const dtCrowdAgentParams params = toCrowdParams(_param);
    const int id = crowd->addAgent(at, &params);
    // Detour answers -1 when the crowd has no free agent slot; the component then stays detached.
    if (id < 0)
    {
        return false;
    }
    _crowd = crowd;
    _navMeshQuery = query;
    _crowdIndex = id;
    return true;
}

void NavMeshAgent::removeFromCrowd()
{
    if (_crowd && _crowdIndex >= 0)
    {
        _crowd->removeAgent(_crowdIndex);
    }
    _crowd = nullptr;
    _navMeshQuery = nullptr;
    _crowdIndex = -1;
    // INVALID also stops the move callback in preUpdate. With the index at -1, a repeated call
    // removes nothing.
    _state = State::INVALID;
}

void NavMeshAgent::move(const Vec3& destination, const MoveCallback& callback)
{
    // Only recorded here: preUpdate hands it to the crowd, and a second call before that replaces
    // the first.
    _requestedTarget = destination;
    _moveCallback = callback;
    _movePending = true;
}

void NavMeshAgent::setMaxSpeed(float maxSpeed)
{
    _param.maxSpeed = maxSpeed;
    // The flag lets several setter calls share one parameter update in syncToAgent.
    _paramsDirty = true;
}

void NavMeshAgent::setRadius(float radius)
{
    _param.radius = radius;
    _paramsDirty = true;
}

Vec3 NavMeshAgent::getVelocity() const
{
    if (_crowd == nullptr || _crowdIndex < 0)
    {
        return Vec3::ZERO;
    }
    const dtCrowdAgent* agent = _crowd->getAgent(_crowdIndex);
    return Vec3(agent->vel[0], agent->vel[1], agent->vel[2]);
}

void NavMeshAgent::syncToAgent()
{
    dtCrowdAgent* agent = _crowd->getEditableAgent(_crowdIndex);
    const Vec3 position = worldPositionOf(_owner);
    agent->npos[0] = position.x;
    agent->npos[1] = position.y;
    agent->npos[2] = position.z;
    if (_paramsDirty)
    {
        const dtCrowdAgentParams params = toCrowdParams(_param);
        _crowd->updateAgentParameters(_crowdIndex, &params);
        _paramsDirty = false;
    }
}

void NavMeshAgent::syncToNode()
{
    const dtCrowdAgent* agent = _crowd->getAgent(_crowdIndex);
    Vec3 position(agent->npos[0], agent->npos[1], agent->npos[2]);
    Mat4 parentFromWorld;
    if (Node* parent = _owner->getParent())
    {
        parentFromWorld = parent->getWorldToNodeTransform();
    }
    // A node's position is relative to its parent, so the world position is converted first; w is
    // 1 because a point needs the translation too.
    parentFromWorld.transformVectorXYZW(position.x, position.y, position.z, 1.0f, &position);
    _owner->setPosition3D(position);
    _state = static_cast<State>(agent->state);

    const Vec3 velocity(agent->vel[0], agent->vel[1], agent->vel[2]);
    // The threshold is per component: a velocity of (0.25, 0, 0.25) is about 0.35 long, yet keeps
    // the current rotation. Near standstill the direction is too unsteady to face.
    if (!_autoOrientation ||
        !(std::fabs(velocity.x) > 0.3f || std::fabs(velocity.y) > 0.3f || std::fabs(velocity.z) > 0.3f))
    {
        return;
    }
    Vec3 heading;
    parentFromWorld.transformVector(velocity, &heading);
    heading.normalize();
    Vec3 reference = _referenceAxis;
    reference.normalize();
    Vec3 axis;
    // The cross product gives the turn's axis and the dot product its cosine: from (0, 0, 1) to
    // (1, 0, 0) the axis is (0, 1, 0) and the angle acos(0), a quarter turn.
    Vec3::cross(reference, heading, &axis);
    // Rounding can push the dot product of unit vectors just past 1 or -1, where acos gives NaN.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, reference.dot(heading)));
    // Parallel directions have no axis of their own: any perpendicular serves a half turn.
    if (axis.length() < 1e-6f)
    {
        if (cosine > 0.0f)
        {
            _owner->setRotationQuat(Quaternion());
            return;
        }
        // For the reference (0, 0, 1), crossing with X gives (0, 1, 0), a half turn about Y. A
        // reference near X is crossed with Y instead, since near-parallel vectors give almost no
        // axis.
        Vec3::cross(reference,
                    std::fabs(reference.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f), &axis);
    }
    Quaternion rotation;
    rotation.fromAxisAngle(axis, std::acos(cosine));
    _owner->setRotationQuat(rotation);
}

void NavMeshAgent::preUpdate(float delta)
{
    if (_state != State::INVALID)
    {
        _timeSinceMove += delta;
        if (_moveCallback)
        {
            // Runs a copy, because the callback may call move, which would replace the function
            // object while it is executing.
            const MoveCallback callback = _moveCallback;
            callback(this, _timeSinceMove);
        }
    }
    if (_crowd == nullptr || _crowdIndex < 0 || _owner == nullptr)
    {
        return;
    }
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::NodeToAgent)) != 0)
    {
        syncToAgent();
    }
    // During an off-mesh connection the request stays pending and is tried again on later updates.
    if (_movePending && _navMeshQuery && _state != State::OFFMESH)
    {
        _state = State::WALKING;
        _timeSinceMove = 0.0f;
        const float target[3] = {_requestedTarget.x, _requestedTarget.y, _requestedTarget.z};
        dtPolyRef ref = 0;
        float nearest[3];
        // The crowd needs a target on a polygon, so the destination is moved to the nearest one
        // within the query extents.
        _navMeshQuery->findNearestPoly(target, _crowd->getQueryHalfExtents(), _crowd->getFilter(0), &ref,
                                       nearest);
        _crowd->requestMoveTarget(_crowdIndex, ref, nearest);
        _movePending = false;
    }
}

void NavMeshAgent::postUpdate(float /*delta*/)
{
    if (_crowd == nullptr || _crowdIndex < 0 || _owner == nullptr)
    {
        return;
    }
    if ((static_cast<int>(_syncFlags) & static_cast<int>(SyncFlags::AgentToNode)) != 0)
    {
        syncToNode();
    }
}
} // namespace kite
