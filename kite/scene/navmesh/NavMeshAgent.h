// An agent of a navigation mesh's crowd as a node component: it walks the node to the targets it is
// given, keeping the node and the crowd agent in step.
#pragma once

#include "kite/core/math/Vec3.h"
#include "kite/scene/node/Component.h"

#include <functional>

class dtCrowd;
class dtNavMeshQuery;

namespace kite
{
struct NavMeshAgentParameters
{
    float radius = 0.6f;
    float height = 2.0f;
    float maxAcceleration = 8.0f;
    float maxSpeed = 3.5f;
    float collisionQueryRange = 0.6f * 12.0f;
    float pathOptimizationRange = 0.6f * 30.0f;
    float separationWeight = 2.0f;
    // DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
    // DT_CROWD_OBSTACLE_AVOIDANCE
    unsigned char updateFlags = 1 | 2 | 4 | 8;
    unsigned char obstacleAvoidanceType = 3;
    unsigned char queryFilterType = 0;
};

class NavMeshAgent : public Component
{
public:
    enum class SyncFlags
    {
        None = 0,
        NodeToAgent = 1,
        AgentToNode = 2,
        Both = NodeToAgent | AgentToNode,
    };
    // The crowd's agent states.
    enum class State
    {
        INVALID = 0,
        WALKING = 1,
        OFFMESH = 2,
    };
    // Called each frame while the agent moves, with the time since the move began.
    using MoveCallback = std::function<void(NavMeshAgent* agent, float timeSinceMove)>;

    static NavMeshAgent* create(const NavMeshAgentParameters& param);
    static const std::string& componentName();
    ~NavMeshAgent() override;

    // Walks to the destination from the next update on.
    void move(const Vec3& destination, const MoveCallback& callback = nullptr);
    void setSyncFlags(SyncFlags flag) { _syncFlags = flag; }
    // The node turns to face its velocity, the reference axis being its forward direction.
    void setAutoOrientation(bool enabled) { _autoOrientation = enabled; }
    void setReferenceAxis(const Vec3& axis) { _referenceAxis = axis; }
    void setMaxSpeed(float maxSpeed);
    void setRadius(float radius);

    int getId() const { return _crowdIndex; }
    State getState() const { return _state; }
    Vec3 getVelocity() const;
    const NavMeshAgentParameters& getParam() const { return _param; }

    // Called by the navigation mesh around the crowd's update.
    void preUpdate(float delta);
    void postUpdate(float delta);

protected:
    friend class NavigationMesh;
    NavMeshAgent() = default;
    bool init(const NavMeshAgentParameters& param);
    // Joins or leaves the crowd (the mesh calls these).
    bool addTo(dtCrowd* crowd, dtNavMeshQuery* query);
    void removeFromCrowd();
    void syncToAgent();
    void syncToNode();

    NavMeshAgentParameters _param;
    int _crowdIndex = -1;
    dtCrowd* _crowd = nullptr;
    dtNavMeshQuery* _navMeshQuery = nullptr;
    Vec3 _requestedTarget;
    bool _movePending = false;
    State _state = State::INVALID;
    float _timeSinceMove = 0.0f;
    MoveCallback _moveCallback;
    SyncFlags _syncFlags = SyncFlags::Both;
    bool _autoOrientation = true;
    Vec3 _referenceAxis = Vec3(0.0f, 0.0f, 1.0f);
    bool _paramsDirty = false;
};
} // namespace kite
