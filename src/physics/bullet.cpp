#include "physics/bullet.h"

#include <algorithm>
#include <cmath>

#include "core/fault_guard.h"
#include "core/log.h"
#include "physics/bullet_glue.h"
#include "physics/bullet_platform.h"

namespace tsn::bullet {
namespace {

bool ready = false;
bool guardInPlace = false;

// Static meshes ask to see their contacts (CF_CUSTOM_MATERIAL_CALLBACK), so that
// a body sliding across the shared edge of two triangles of a flat floor does not
// catch on it. Bullet hands the mesh second. Our triangles are solid from both
// sides, so both sides are smoothed.
bool smoothMeshContact(btManifoldPoint& point, const btCollisionObjectWrapper* body, int /*bodyPart*/,
                       int /*bodyIndex*/, const btCollisionObjectWrapper* mesh, int meshPart, int meshIndex) {
  btAdjustInternalEdgeContacts(point, mesh, body, meshPart, meshIndex,
                               BT_TRIANGLE_CONVEX_DOUBLE_SIDED | BT_TRIANGLE_CONCAVE_DOUBLE_SIDED);
  return false;
}

// How Jolt combines materials, which the callers' numbers were chosen for:
// Bullet's own product would make a 0.6 die on a 0.2 floor slide on 0.12.
btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return std::sqrt(a->getFriction() * b->getFriction());
}

btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return std::max(a->getRestitution(), b->getRestitution());
}

}  // namespace

namespace platform {

bool runCatching(void (*callback)(void*), void* argument) {
  try {
    callback(argument);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace platform

void start() {
  if (ready) return;
  guardInPlace = fault_guard::start();
  ready = guardInPlace && guarded([] {
            gContactAddedCallback = &smoothMeshContact;
            gCalculateCombinedFrictionCallback = &combinedFriction;
            gCalculateCombinedRestitutionCallback = &combinedRestitution;
          });
  if (!ready) {
    log::error("Bullet would not set up, so pieces stand where they are put, and vanish as they leave play.");
  }
}

void stop() {
  if (ready) {
    const bool ran = guarded([] {
      gContactAddedCallback = nullptr;
      gCalculateCombinedFrictionCallback = &btManifoldResult::calculateCombinedFriction;
      gCalculateCombinedRestitutionCallback = &btManifoldResult::calculateCombinedRestitution;
    });
    if (!ran) log::error("Bullet faulted as it was torn down; what it held is left.");
    ready = false;
  }
  if (guardInPlace) {
    fault_guard::stop();
    guardInPlace = false;
  }
}

bool isReady() { return ready; }

}  // namespace tsn::bullet
