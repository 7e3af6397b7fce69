// The 3D physics world over Bullet: stepping with the objects' synchronisation around it, collision
// reports, the ghost-pair callback that colliders need, and debug drawing.
#include "kite/scene/physics3d/PhysicsWorld3D.h"

#include "kite/scene/physics3d/Physics3DDebugDrawer.h"
#include "kite/scene/physics3d/Physics3DObject.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <new>

namespace kite
{
// Wires up a Bullet dynamics world, keeps a list of the objects added to it and gives them a say
// before, during and after a step. Adding or detaching an object only raises two flags;
// stepSimulate acts on them later, first deciding whether ghost pairs are tracked, then, after the
// step, whether contacts need walking at all. The list holds one reference per object, and the
// object's own world pointer mirrors its membership, so the two have to change together. Bullet is
// handed raw pointers throughout, which makes the order of construction and teardown matter.
PhysicsWorld3D* PhysicsWorld3D::create(const Vec3& gravity, bool debugDrawEnabled)
{
    auto* world = new (std::nothrow) PhysicsWorld3D();
    if (world && world->init(gravity, debugDrawEnabled))
    {
        world->autorelease();
        return world;
    }
    delete world;
    return nullptr;
}

// Defaulted here because the header only forward-declares the types its unique_ptr members own,
// and those must be complete where the members may be destroyed.
PhysicsWorld3D::PhysicsWorld3D() = default;

bool PhysicsWorld3D::init(const Vec3& gravity, bool debugDrawEnabled)
{
    // The configuration must exist before the dispatcher, and all four parts before the world,
    // which keeps raw pointers to them. The members are declared in the same order, so the world
    // is destroyed before the parts it points to.
    _collisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
    _dispatcher = std::make_unique<btCollisionDispatcher>(_collisionConfiguration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();
    _solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    _dynamicsWorld = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                               _solver.get(), _collisionConfiguration.get());
    _dynamicsWorld->setGravity(toBtVector3(gravity));
    _ghostPairCallback = std::make_unique<btGhostPairCallback>();
    if (debugDrawEnabled)
    {
        _debugDrawer = std::make_unique<Physics3DDebugDrawer>();
        _dynamicsWorld->setDebugDrawer(_debugDrawer.get());
    }
    return true;
}

PhysicsWorld3D::~PhysicsWorld3D()
{
    // Objects leave while the dynamics world still exists, since detach calls into it.
    removeAllObjects();
    if (_dynamicsWorld)
    {
        // The callback and the drawer are declared after the dynamics world and so are destroyed
        // before it. Clearing both pointers keeps Bullet from reaching them during its own
        // destruction.
        _dynamicsWorld->getPairCache()->setInternalGhostPairCallback(nullptr);
        _dynamicsWorld->setDebugDrawer(nullptr);
    }
}

bool PhysicsWorld3D::addObject(Physics3DObject* object)
{
    // The world pointer is set for an object of this world too, so adding it twice fails here and
    // the list holds no duplicates.
    if (object == nullptr || object->_physicsWorld != nullptr)
    {
        return false;
    }
    if (object->getKind() == Physics3DObject::Kind::RigidBody)
    {
        _dynamicsWorld->addRigidBody(static_cast<RigidBody3D*>(object)->getBulletBody());
    }
    else
    {
        // Colliders sense everything and are sensed by everything, without pushing.
        _dynamicsWorld->addCollisionObject(static_cast<Collider3D*>(object)->getBulletGhost(),
                                           btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        // The callback is not installed here but at the next step, so several additions cost a
        // single scan of the list.
        _ghostPairCheckNeeded = true;
    }
    // This reference is given back by removeObject or removeAllObjects, not by detach.
    object->retain();
    object->_physicsWorld = this;
    _objects.push_back(object);
    _collisionCheckDirty = true;
    return true;
}

// Undoes the Bullet side of addObject and clears the world pointer, so the object can be added
// again. The list entry and the reference are left to the caller.
void PhysicsWorld3D::detach(Physics3DObject* object)
{
    if (object->getKind() == Physics3DObject::Kind::RigidBody)
    {
        _dynamicsWorld->removeRigidBody(static_cast<RigidBody3D*>(object)->getBulletBody());
    }
    else
    {
        _dynamicsWorld->removeCollisionObject(static_cast<Collider3D*>(object)->getBulletGhost());
        // This may have been the last collider, in which case the callback has to go.
        _ghostPairCheckNeeded = true;
    }
    object->_physicsWorld = nullptr;
    _collisionCheckDirty = true;
}

void PhysicsWorld3D::removeObject(Physics3DObject* object)
{
    // The search compares pointers without following them, so null or an object of another world
    // simply isn't found.
    const auto it = std::find(_objects.begin(), _objects.end(), object);
    if (it == _objects.end())
    {
        return;
    }
    _objects.erase(it);
    detach(object);
    // Released last, because this may destroy the object that detach still needs.
    object->release();
}

void PhysicsWorld3D::removeAllObjects()
{
    std::vector<Physics3DObject*> objects;
    // After the swap the member list is already empty, so code run by a release cannot disturb
    // this loop or find a half-removed object in the list.
    objects.swap(_objects);
    for (Physics3DObject* object : objects)
    {
        detach(object);
        object->release();
    }
}

void PhysicsWorld3D::refreshGhostPairCallback()
{
    // The flag spares steps without a collider change the scan of all objects.
    if (!_ghostPairCheckNeeded)
    {
        return;
    }
    const bool anyCollider = std::any_of(_objects.begin(), _objects.end(),
                                         [](const Physics3DObject* object)
                                         { return object->getKind() == Physics3DObject::Kind::Collider; });
    _dynamicsWorld->getPairCache()->setInternalGhostPairCallback(anyCollider ? _ghostPairCallback.get()
                                                                             : nullptr);
    _ghostPairCallbackInstalled = anyCollider;
    _ghostPairCheckNeeded = false;
}

// Answers from a cached value, recomputed after an object was added or detached, or after
// markCollisionCheckDirty. One object with a callback is enough for yes.
bool PhysicsWorld3D::isCollisionCheckNeeded()
{
    if (_collisionCheckDirty)
    {
        _collisionCheckNeeded =
            std::any_of(_objects.begin(), _objects.end(),
                        [](const Physics3DObject* object) { return object->hasCollisionCallback(); });
        _collisionCheckDirty = false;
    }
    return _collisionCheckNeeded;
}

void PhysicsWorld3D::stepSimulate(float delta)
{
    if (!_dynamicsWorld)
    {
        return;
    }
    // Has to come before the step: Bullet updates its overlapping pairs inside it, and ghost
    // objects learn of them through the callback.
    refreshGhostPairCallback();
    // A step may add or remove objects through their components: walk a retained copy.
    std::vector<Physics3DObject*> objects = _objects;
    for (Physics3DObject* object : objects)
    {
        object->retain();
        object->preSimulate();
    }
    // Time short of a full substep is carried over: a delta of 0.025 s runs one substep and leaves
    // about 0.008 s. At most 0.05 s is simulated per call, so after a delta of 0.1 s the rest is
    // dropped and the world runs slow instead of piling up work.
    _dynamicsWorld->stepSimulation(delta, 3, 1.0f / 60.0f);
    for (Physics3DObject* object : objects)
    {
        object->postSimulate();
        object->release();
    }
    // Runs after the post-simulation loop, so callbacks come once the objects have had their turn
    // to sync.
    if (isCollisionCheckNeeded())
    {
        collisionChecking();
    }
}

void PhysicsWorld3D::collisionChecking()
{
    const int manifolds = _dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i)
    {
        btPersistentManifold* manifold = _dispatcher->getManifoldByIndexInternal(i);
        const int contacts = manifold->getNumContacts();
        // Bullet can keep a manifold for a pair that is near but not touching, so one without
        // contact points is no collision.
        if (contacts <= 0)
        {
            continue;
        }
        // Every body and ghost object of the world points back to its object.
        auto* objectA = static_cast<Physics3DObject*>(manifold->getBody0()->getUserPointer());
        auto* objectB = static_cast<Physics3DObject*>(manifold->getBody1()->getUserPointer());
        // One listening side is enough; with none, the contact list isn't built.
        if (objectA == nullptr || objectB == nullptr ||
            (!objectA->hasCollisionCallback() && !objectB->hasCollisionCallback()))
        {
            continue;
        }
        // Both callbacks get this same record, in the manifold's order, so a listener must not
        // assume that it is objectA.
        Physics3DCollision collision;
        collision.objectA = objectA;
        collision.objectB = objectB;
        for (int c = 0; c < contacts; ++c)
        {
            const btManifoldPoint& point = manifold->getContactPoint(c);
            // Local points are in each body's own space, and the normal points from B towards A.
            collision.contacts.push_back({toVec3(point.m_localPointA), toVec3(point.getPositionWorldOnA()),
                                          toVec3(point.m_localPointB), toVec3(point.getPositionWorldOnB()),
                                          toVec3(point.m_normalWorldOnB)});
        }
        // A callback may drop its object's last other reference.
        objectA->retain();
        objectB->retain();
        // Copies: a callback may replace itself.
        if (const auto callback = objectA->getCollisionCallback())
        {
            callback(collision);
        }
        // Read after A's callback has run, so a change that one made to B's callback already
        // counts here.
        if (const auto callback = objectB->getCollisionCallback())
        {
            callback(collision);
        }
        objectB->release();
        objectA->release();
    }
}

void PhysicsWorld3D::debugDraw(Renderer* renderer)
{
    if (!_debugDrawer)
    {
        return;
    }
    // Cleared first so that lines don't pile up from call to call; debugDrawWorld then fills the
    // drawer that init gave to Bullet, and draw hands the lines on.
    _debugDrawer->clear();
    _dynamicsWorld->debugDrawWorld();
    _debugDrawer->draw(renderer);
}
} // namespace kite
