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

PhysicsWorld3D::PhysicsWorld3D() = default;

bool PhysicsWorld3D::init(const Vec3& gravity, bool debugDrawEnabled)
{
    _collisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
    _dispatcher = std::make_unique<btCollisionDispatcher>(_collisionConfiguration.get());
    _broadphase = std::make_unique<btDbvtBroadphase>();
    _solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    _dynamicsWorld = std::make_unique<btDiscreteDynamicsWorld>(_dispatcher.get(), _broadphase.get(),
                                                               _solver.get(), _collisionConfiguration.get());
    _dynamicsWorld->setGravity(toBtVector3(gravity));
    _btGhostCallback = std::make_unique<btGhostPairCallback>();
    if (debugDrawEnabled)
    {
        _debugDrawer = std::make_unique<Physics3DDebugDrawer>();
        _dynamicsWorld->setDebugDrawer(_debugDrawer.get());
    }
    return true;
}

PhysicsWorld3D::~PhysicsWorld3D()
{
    removeAllPhysics3DObjects();
    if (_dynamicsWorld)
    {
        _dynamicsWorld->getPairCache()->setInternalGhostPairCallback(nullptr);
        _dynamicsWorld->setDebugDrawer(nullptr);
    }
}

bool PhysicsWorld3D::addPhysics3DObject(Physics3DObject* object)
{
    if (object == nullptr || object->_physicsWorld != nullptr)
    {
        return false;
    }
    if (object->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
    {
        _dynamicsWorld->addRigidBody(static_cast<Physics3DRigidBody*>(object)->getRigidBody());
    }
    else
    {
        // Colliders sense everything and are sensed by everything, without pushing.
        _dynamicsWorld->addCollisionObject(static_cast<Physics3DCollider*>(object)->getGhostObject(),
                                           btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        _needGhostPairCallbackChecking = true;
    }
    object->retain();
    object->_physicsWorld = this;
    _objects.push_back(object);
    _collisionCheckingFlagDirty = true;
    return true;
}

void PhysicsWorld3D::detach(Physics3DObject* object)
{
    if (object->getObjType() == Physics3DObject::PhysicsObjType::RIGID_BODY)
    {
        _dynamicsWorld->removeRigidBody(static_cast<Physics3DRigidBody*>(object)->getRigidBody());
    }
    else
    {
        _dynamicsWorld->removeCollisionObject(static_cast<Physics3DCollider*>(object)->getGhostObject());
        _needGhostPairCallbackChecking = true;
    }
    object->_physicsWorld = nullptr;
    _collisionCheckingFlagDirty = true;
}

void PhysicsWorld3D::removePhysics3DObject(Physics3DObject* object)
{
    const auto it = std::find(_objects.begin(), _objects.end(), object);
    if (it == _objects.end())
    {
        return;
    }
    _objects.erase(it);
    detach(object);
    object->release();
}

void PhysicsWorld3D::removeAllPhysics3DObjects()
{
    std::vector<Physics3DObject*> objects;
    objects.swap(_objects);
    for (Physics3DObject* object : objects)
    {
        detach(object);
        object->release();
    }
}

void PhysicsWorld3D::refreshGhostPairCallback()
{
    if (!_needGhostPairCallbackChecking)
    {
        return;
    }
    const bool anyCollider =
        std::any_of(_objects.begin(), _objects.end(),
                    [](const Physics3DObject* object)
                    { return object->getObjType() == Physics3DObject::PhysicsObjType::COLLIDER; });
    _dynamicsWorld->getPairCache()->setInternalGhostPairCallback(anyCollider ? _btGhostCallback.get()
                                                                             : nullptr);
    _ghostPairCallbackInstalled = anyCollider;
    _needGhostPairCallbackChecking = false;
}

bool PhysicsWorld3D::needCollisionChecking()
{
    if (_collisionCheckingFlagDirty)
    {
        _needCollisionChecking =
            std::any_of(_objects.begin(), _objects.end(),
                        [](const Physics3DObject* object) { return object->needCollisionCallback(); });
        _collisionCheckingFlagDirty = false;
    }
    return _needCollisionChecking;
}

void PhysicsWorld3D::stepSimulate(float delta)
{
    if (!_dynamicsWorld)
    {
        return;
    }
    refreshGhostPairCallback();
    // A step may add or remove objects through their components: walk a retained copy.
    std::vector<Physics3DObject*> objects = _objects;
    for (Physics3DObject* object : objects)
    {
        object->retain();
        object->preSimulate();
    }
    _dynamicsWorld->stepSimulation(delta, 3, 1.0f / 60.0f);
    for (Physics3DObject* object : objects)
    {
        object->postSimulate();
        object->release();
    }
    if (needCollisionChecking())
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
        if (contacts <= 0)
        {
            continue;
        }
        // Every body and ghost object of the world points back to its object.
        auto* objA = static_cast<Physics3DObject*>(manifold->getBody0()->getUserPointer());
        auto* objB = static_cast<Physics3DObject*>(manifold->getBody1()->getUserPointer());
        if (objA == nullptr || objB == nullptr ||
            (!objA->needCollisionCallback() && !objB->needCollisionCallback()))
        {
            continue;
        }
        Physics3DCollisionInfo info;
        info.objA = objA;
        info.objB = objB;
        for (int c = 0; c < contacts; ++c)
        {
            const btManifoldPoint& point = manifold->getContactPoint(c);
            info.collisionPointList.push_back(
                {toVec3(point.m_localPointA), toVec3(point.getPositionWorldOnA()),
                 toVec3(point.m_localPointB), toVec3(point.getPositionWorldOnB()),
                 toVec3(point.m_normalWorldOnB)});
        }
        // A callback may drop its object's last other reference.
        objA->retain();
        objB->retain();
        // Copies: a callback may replace itself.
        if (const auto callback = objA->getCollisionCallback())
        {
            callback(info);
        }
        if (const auto callback = objB->getCollisionCallback())
        {
            callback(info);
        }
        objB->release();
        objA->release();
    }
}

void PhysicsWorld3D::debugDraw(Renderer* renderer)
{
    if (!_debugDrawer)
    {
        return;
    }
    _debugDrawer->clear();
    _dynamicsWorld->debugDrawWorld();
    _debugDrawer->draw(renderer);
}
} // namespace kite
