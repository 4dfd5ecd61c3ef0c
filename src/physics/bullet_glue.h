#pragma once
// Bullet's headers, for src/physics and the physics benchmark only: the rest of
// the addon sees the physics world through physics/physics.h.

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btPoolAllocator.h>

static_assert(BT_BULLET_VERSION == 324, "the physics world is written for Bullet 3.24");
static_assert(sizeof(btScalar) == 4, "Bullet must be built in single precision");
