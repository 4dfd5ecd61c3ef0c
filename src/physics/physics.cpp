// The physics world over Bullet.
//
//   Units, layers and materials
//   Shapes
//   The world below
//   Bodies
//   The step
//   tsn::Physics
#include "physics/physics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/pack_format.h"
#include "physics/bullet.h"
#include "physics/bullet_glue.h"

namespace tsn {
namespace {

// ---------------------------------------------------------------------------
// Units, layers and materials
// ---------------------------------------------------------------------------

constexpr float kMetresPerInch = 0.0254f;
constexpr std::size_t kMaxBodies = 256;
constexpr int kPoolSize = 1024;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr float kMargin = 0.05f;     // metres
constexpr float kDensity = 1000.0f;  // kilograms per cubic metre
// A follower farther than this from its target jumps there instead of sliding.
constexpr float kJumpDistance = 1500.0f * kMetresPerInch;
constexpr double kMaxStep = 1.0 / 15.0;
constexpr double kSubStep = 1.0 / 60.0;
constexpr int kRingPoints = 24;

// Object layers, each a collision group bit of its own.
enum Layer : int { kStatic = 0, kThrown = 1, kStanding = 2, kPassing = 3 };
// The layers each layer collides with; the table is symmetric, as Bullet's
// group-and-mask test needs. Thrown bodies hit everything, followers never touch
// static geometry, standing followers push each other, the others pass through
// every follower and are hit only by thrown bodies.
constexpr std::array<int, 4> kCollidesWith = {
    1 << kThrown,
    (1 << kStatic) | (1 << kThrown) | (1 << kStanding) | (1 << kPassing),
    (1 << kThrown) | (1 << kStanding),
    1 << kThrown,
};

// The callers' numbers were chosen for Jolt, whose damping c slows a body by
// (1 - c dt) each step, about e^-c over a second; Bullet's d slows it by (1 - d)
// per second. The same slowing over a second is d = 1 - e^-c.
float bulletDamping(float joltDamping) { return 1.0f - std::exp(-joltDamping); }
const float kLinearDamping = bulletDamping(0.05f);
const float kThrownAngularDamping = bulletDamping(1.0f);
const float kFollowerAngularDamping = bulletDamping(0.05f);

struct Material {
  float friction;
  float restitution;
};
constexpr Material kStaticMaterial{0.2f, 0.0f};
constexpr Material kThrownMaterial{0.6f, 0.3f};
constexpr Material kFollowerMaterial{0.1f, 0.0f};

btVector3 toMetres(const glm::vec3& inches) {
  return btVector3(inches.x, inches.y, inches.z) * kMetresPerInch;
}

glm::vec3 toInches(const btVector3& metres) {
  return glm::vec3(metres.x(), metres.y(), metres.z()) / kMetresPerInch;
}

btVector3 toBullet(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }

bool isFinite(float v) { return std::isfinite(v); }
bool isFinite(const glm::vec2& v) { return isFinite(v.x) && isFinite(v.y); }
bool isFinite(const glm::vec3& v) { return isFinite(v.x) && isFinite(v.y) && isFinite(v.z); }
bool isFinite(const glm::vec4& v) { return isFinite(glm::vec3(v)) && isFinite(v.w); }
bool isFinite(const btVector3& v) { return isFinite(v.x()) && isFinite(v.y()) && isFinite(v.z()); }
bool isPositive(float v) { return std::isfinite(v) && v > 0.0f; }

// The turn about z (down) towards the ground direction; none for (0, 0).
btQuaternion turnTowards(const glm::vec2& facing) {
  const float angle = std::atan2(facing.y, facing.x);
  return btQuaternion(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2));
}

// A thrown body's drawing transform: rotation times its size, then the position.
glm::mat4 drawingTransform(const btMatrix3x3& rotation, float size, const glm::vec3& inches) {
  glm::mat4 transform(0.0f);
  for (int column = 0; column < 3; ++column) {
    const btVector3 axis = rotation.getColumn(column) * size;
    transform[column] = glm::vec4(axis.x(), axis.y(), axis.z(), 0.0f);
  }
  transform[3] = glm::vec4(inches, 1.0f);
  return transform;
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------

// With 16-bit indices no triangle reaches a vertex past these.
constexpr std::uint32_t kMaxMeshVertices = 1u << 16;

std::uint32_t usableVertices(const pack_format::Mesh& mesh) {
  if (mesh.vertices == nullptr || mesh.stride < 3 * sizeof(std::int16_t)) return 0;
  return std::min(mesh.vertexCount, kMaxMeshVertices);
}

// A vertex's position as stored, in the mesh's 16-bit units.
btVector3 rawVertex(const pack_format::Mesh& mesh, std::uint32_t index) {
  std::int16_t xyz[3];
  std::memcpy(xyz, mesh.vertices + std::size_t{index} * mesh.stride, sizeof xyz);
  return btVector3(xyz[0], xyz[1], xyz[2]);
}

// The upright outline of a thrown mesh or a follower, metres: its height above
// its base, and its widest reach from the upright axis in its top and bottom halves.
struct Outline {
  float height = 0.0f;
  float topRadius = 0.0f;
  float bottomRadius = 0.0f;
};

Outline meshOutline(const pack_format::Mesh& mesh, float size) {
  const float perUnit = mesh.scale / 32767.0f * size * kMetresPerInch;
  Outline outline;
  // A scale of 0, below 0 or not a number leaves the outline empty, refused below.
  if (!isPositive(perUnit)) return outline;
  const std::uint32_t count = usableVertices(mesh);
  for (std::uint32_t i = 0; i < count; ++i) {
    const float height = -rawVertex(mesh, i).z() * perUnit;
    if (height > outline.height) outline.height = height;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const btVector3 at = rawVertex(mesh, i) * perUnit;
    const float reach = std::hypot(at.x(), at.y());
    float& radius = -at.z() >= outline.height / 2 ? outline.topRadius : outline.bottomRadius;
    if (reach > radius) radius = reach;
  }
  return outline;
}

std::uint64_t generationOf(const pack_format::Mesh* mesh) {
  return mesh != nullptr ? mesh->generation : 0;
}

// A shape of a thrown mesh or a follower, shared by every body that uses it.
struct Shape {
  std::unique_ptr<btConvexInternalShape> shape;
  float baseOffset = 0.0f;   // from the body's centre down (+z) to its base, metres
  float innerRadius = 0.0f;  // of the sphere the continuous collision sweeps
  float volume = 0.0f;       // cubic metres
};

enum class ShapeKind { Cube, Capsule, Cylinder };

// A mesh by its address and its generation: a mesh made anew where a freed one
// lay is another mesh, with a shape of its own.
struct ShapeKey {
  const pack_format::Mesh* mesh;
  std::uint64_t generation;  // the mesh's; 0 without one
  float size;    // the cube's edge, the mesh's size factor or the cylinder's height, inches
  float radius;  // the cylinder's, inches; 0 with a mesh
  ShapeKind kind;
};

struct ShapeKeyLess {
  bool operator()(const ShapeKey& a, const ShapeKey& b) const {
    if (a.mesh != b.mesh) return std::less<const pack_format::Mesh*>()(a.mesh, b.mesh);
    return std::tie(a.generation, a.size, a.radius, a.kind) <
           std::tie(b.generation, b.size, b.radius, b.kind);
  }
};

// Bullet takes nearly any numbers and fails later: a mass of 0 makes a body
// static, a NaN stops the world. Refused here, with a reason for the log.
const char* outlineFault(const Outline& outline) {
  if (!isPositive(outline.height)) return "it has no height";
  if (!isPositive(outline.topRadius) || !isPositive(outline.bottomRadius)) {
    return "its top or its bottom has no width";
  }
  return nullptr;
}

// The volume of the hull of two spheres whose centres lie `apart` from each other.
float sphereHullVolume(float radiusA, float radiusB, float apart) {
  const float big = std::max(radiusA, radiusB);
  const float small = std::min(radiusA, radiusB);
  constexpr float pi = std::numbers::pi_v<float>;
  if (apart <= big - small) return 4.0f / 3.0f * pi * big * big * big;
  // The cone touching both spheres meets them at circles; s is the sine of its
  // slope. The big sphere's far cap, the small sphere's far cap, and the cone
  // between the circles make the whole.
  const float s = (big - small) / apart;
  const float caps =
      pi / 3.0f *
      (big * big * big * (1 + s) * (1 + s) * (2 - s) + small * small * small * (1 - s) * (1 - s) * (2 + s));
  const float shrink = std::sqrt(1 - s * s);
  const float bigCircle = big * shrink;
  const float smallCircle = small * shrink;
  const float length = apart * (1 - s * s);
  return caps +
         pi * length / 3.0f * (bigCircle * bigCircle + bigCircle * smallCircle + smallCircle * smallCircle);
}

// A thrown cube: its margin lies inside the box, and a smaller half edge is the margin.
void buildCube(float edge, Shape& out) {
  const float half = edge / 2 * kMetresPerInch;
  auto box = std::make_unique<btBoxShape>(btVector3(half, half, half));
  box->setMargin(std::min(kMargin, half));
  out.shape = std::move(box);
  out.innerRadius = half;
  out.volume = std::pow(edge * kMetresPerInch, 3.0f);
}

// A thrown mesh: a tapered capsule, the hull of a sphere at the top and one at
// the bottom, its base lying at the bottom sphere's foot.
bool buildCapsule(const Outline& outline, Shape& out, std::string& reason) {
  if (const char* fault = outlineFault(outline)) {
    reason = fault;
    return false;
  }
  const float halfMiddle = (outline.height - outline.topRadius - outline.bottomRadius) / 2;
  if (!(halfMiddle > 0.0f)) {
    reason = "it is no higher than its top and bottom are wide";
    return false;
  }
  // Up is -z.
  const btVector3 centres[2] = {btVector3(0, 0, -halfMiddle), btVector3(0, 0, halfMiddle)};
  const btScalar radii[2] = {outline.topRadius, outline.bottomRadius};
  auto shape = std::make_unique<btMultiSphereShape>(centres, radii, 2);
  shape->setMargin(std::min({kMargin, outline.topRadius, outline.bottomRadius}));
  out.shape = std::move(shape);
  out.baseOffset = halfMiddle + outline.bottomRadius;
  out.innerRadius = std::min(outline.topRadius, outline.bottomRadius);
  out.volume = sphereHullVolume(outline.topRadius, outline.bottomRadius, 2 * halfMiddle);
  return true;
}

// A follower: a tapered cylinder, the hull of two rings inset by the margin that
// Bullet adds round them, its base at the bottom ring.
bool buildCylinder(const Outline& outline, Shape& out, std::string& reason) {
  if (const char* fault = outlineFault(outline)) {
    reason = fault;
    return false;
  }
  const float half = outline.height / 2;
  const float margin = std::min({kMargin, half, outline.topRadius, outline.bottomRadius});
  std::vector<btScalar> points;
  points.reserve(2 * kRingPoints * 3);
  for (const auto& [z, radius] : {std::pair{-(half - margin), outline.topRadius - margin},
                                  std::pair{half - margin, outline.bottomRadius - margin}}) {
    for (int i = 0; i < kRingPoints; ++i) {
      const float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / kRingPoints;
      points.insert(points.end(), {radius * std::cos(angle), radius * std::sin(angle), z});
    }
  }
  auto shape = std::make_unique<btConvexHullShape>(points.data(), 2 * kRingPoints, 3 * sizeof(btScalar));
  shape->setMargin(margin);
  shape->recalcLocalAabb();
  out.shape = std::move(shape);
  out.baseOffset = half;
  out.innerRadius = std::min(outline.topRadius, outline.bottomRadius);
  return true;
}

// A static mesh: a copy of the pack's triangles, each once (Bullet's triangles
// are solid from both sides), with what Bullet needs to know of their shared
// edges to let bodies slide across them.
struct StaticMesh {
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  std::unique_ptr<btTriangleIndexVertexArray> arrays;
  std::unique_ptr<btBvhTriangleMeshShape> shape;
  std::unique_ptr<btTriangleInfoMap> edges;
};

bool buildStaticMesh(const pack_format::Mesh& mesh, StaticMesh& out, std::string& reason) {
  if (!isPositive(mesh.scale)) {
    reason = "its scale is not a size";
    return false;
  }
  const std::uint32_t vertexCount = usableVertices(mesh);
  const float perUnit = mesh.scale / 32767.0f * kMetresPerInch;
  out.vertices.reserve(std::size_t{vertexCount} * 3);
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    const btVector3 at = rawVertex(mesh, i) * perUnit;
    out.vertices.insert(out.vertices.end(), {at.x(), at.y(), at.z()});
  }
  const std::uint32_t triangles = mesh.indices == nullptr ? 0 : mesh.indexCount / 3;
  out.indices.reserve(std::size_t{triangles} * 3);
  const auto vertex = [&](int i) {
    return btVector3(out.vertices[3 * i], out.vertices[3 * i + 1], out.vertices[3 * i + 2]);
  };
  for (std::uint32_t t = 0; t < triangles; ++t) {
    const int a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
    const auto beyond = [&](int i) { return static_cast<std::uint32_t>(i) >= vertexCount; };
    if (beyond(a) || beyond(b) || beyond(c)) continue;
    // A triangle without area has no side to collide with, and no normal for
    // the edge smoothing to work from.
    if ((vertex(b) - vertex(a)).cross(vertex(c) - vertex(a)).length2() <= 0.0f) continue;
    out.indices.insert(out.indices.end(), {a, b, c});
  }
  if (out.indices.empty()) {
    reason = "it has no triangles";
    return false;
  }
  out.arrays = std::make_unique<btTriangleIndexVertexArray>(
      static_cast<int>(out.indices.size() / 3), out.indices.data(), static_cast<int>(3 * sizeof(int)),
      static_cast<int>(vertexCount), out.vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
  out.shape = std::make_unique<btBvhTriangleMeshShape>(out.arrays.get(), true);
  out.edges = std::make_unique<btTriangleInfoMap>();
  btGenerateInternalEdgeInfo(out.shape.get(), out.edges.get());
  return true;
}

// ---------------------------------------------------------------------------
// The world below
// ---------------------------------------------------------------------------

// Bullet's warnings go to the log; it draws nothing.
class BulletReports final : public btIDebugDraw {
 public:
  void reportErrorWarning(const char* text) override {
    log::debugFormat("Bullet: {}", std::string_view(text, strnlen(text, 511)));
  }
  void drawLine(const btVector3&, const btVector3&, const btVector3&) override {}
  void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
  void draw3dText(const btVector3&, const char*) override {}
  void setDebugMode(int) override {}
  int getDebugMode() const override { return DBG_NoDebug; }
};

btDefaultCollisionConstructionInfo poolSizes() {
  btDefaultCollisionConstructionInfo sizes;
  sizes.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
  sizes.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
  return sizes;
}

struct ThrownBody {
  float size;        // the cube's edge or the mesh's size factor
  float baseOffset;  // metres from the centre down to the point reported
};

struct HeldFollower {
  std::uint32_t body;
  btRigidBody* rigid;
  const pack_format::Mesh* mesh;
  std::uint64_t generation;  // the mesh's; 0 without one
  float size;
  float radius;
  btVector3 target;  // base point, metres
  float mass;
  bool standing;
  float baseOffset;
  btVector3 inertia;  // as calculated at creation, kept when the mass changes
};

}  // namespace

struct alignas(64) Physics::World {
  // Bullet's parts, each referring to those before it.
  btDefaultCollisionConfiguration configuration{poolSizes()};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  BulletReports reports;
  btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &configuration};

  float leavePlayDepth;  // metres

  std::vector<std::unique_ptr<btBoxShape>> boxes;
  std::vector<std::unique_ptr<StaticMesh>> meshes;
  std::map<ShapeKey, Shape, ShapeKeyLess> shapes;
  std::set<ShapeKey, ShapeKeyLess> shapeFaultsLogged;

  // Every body, static ones too. Ids are never reused within a world.
  std::unordered_map<std::uint32_t, std::unique_ptr<btRigidBody>> bodies;
  std::uint32_t nextId = 0;

  std::unordered_map<std::uint32_t, ThrownBody> thrown;
  std::unordered_map<std::uint32_t, glm::mat4> transforms;
  std::unordered_map<std::uint32_t, HeldFollower> followers;
  std::unordered_map<std::uint32_t, glm::vec3> followerPositions;  // inches
  bool contactOverflowLogged = false;
  World* nextAbandoned = nullptr;

  World(float gravity, float depth) : leavePlayDepth(depth) {
    dynamics.setGravity(btVector3(0, 0, gravity));
    dynamics.setDebugDrawer(&reports);
  }
  ~World() {
    for (auto& [id, body] : bodies) dynamics.removeRigidBody(body.get());
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
};

namespace {

using World = Physics::World;

// Stopped worlds, kept on a list rather than lost: what they hold stays taken
// until the process ends, since destroying it could fault again.
std::atomic<World*> abandonedWorlds{nullptr};

void abandon(World* world) {
  world->nextAbandoned = abandonedWorlds.load();
  while (!abandonedWorlds.compare_exchange_weak(world->nextAbandoned, world)) {
  }
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

std::optional<std::uint32_t> addBody(World& world, std::unique_ptr<btRigidBody> body, int layer) {
  if (world.bodies.size() >= kMaxBodies || world.nextId == kNoId) return std::nullopt;
  const std::uint32_t id = world.nextId++;
  btRigidBody* added = world.bodies.emplace(id, std::move(body)).first->second.get();
  world.dynamics.addRigidBody(added, 1 << layer, kCollidesWith[layer]);
  return id;
}

void destroyBody(World& world, std::uint32_t id) {
  const auto found = world.bodies.find(id);
  if (found == world.bodies.end()) return;
  world.dynamics.removeRigidBody(found->second.get());
  world.bodies.erase(found);
}

void forgetThrown(World& world, std::uint32_t id) {
  destroyBody(world, id);
  world.thrown.erase(id);
  world.transforms.erase(id);
}

std::unique_ptr<btRigidBody> makeBody(float mass, btCollisionShape* shape, const btVector3& inertia,
                                      const btTransform& place, const Material& material) {
  btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
  info.m_startWorldTransform = place;
  info.m_friction = material.friction;
  info.m_restitution = material.restitution;
  return std::make_unique<btRigidBody>(info);
}

void addStatic(World& world, btCollisionShape* shape, const btVector3& position) {
  btTransform place = btTransform::getIdentity();
  place.setOrigin(position);
  auto body = makeBody(0.0f, shape, btVector3(0, 0, 0), place, kStaticMaterial);
  if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  }
  if (addBody(world, std::move(body), kStatic)) world.broadphase.optimize();
}

// A thrown body: dynamic, weighed from its shape, swept against tunnelling.
std::optional<std::uint32_t> addThrown(World& world, btConvexInternalShape* shape, float volume,
                                       float innerRadius, const btTransform& place, const glm::vec3& velocity,
                                       const glm::vec3& spin) {
  const float mass = kDensity * volume;
  btVector3 inertia;
  shape->calculateLocalInertia(mass, inertia);
  auto body = makeBody(mass, shape, inertia, place, kThrownMaterial);
  body->setDamping(kLinearDamping, kThrownAngularDamping);
  body->setCcdMotionThreshold(0.75f * innerRadius);
  body->setCcdSweptSphereRadius(0.75f * innerRadius);
  body->setLinearVelocity(toMetres(velocity));
  body->setAngularVelocity(toBullet(spin));
  return addBody(world, std::move(body), kThrown);
}

// Made on first use and shared; one that would not build is tried again next time.
Shape* cachedShape(World& world, const ShapeKey& key, std::string& reason) {
  if (const auto found = world.shapes.find(key); found != world.shapes.end()) return &found->second;
  Shape shape;
  if (key.kind == ShapeKind::Cube) {
    buildCube(key.size, shape);
  } else {
    const float radius = key.radius * kMetresPerInch;
    const Outline outline = key.mesh != nullptr ? meshOutline(*key.mesh, key.size)
                                                : Outline{key.size * kMetresPerInch, radius, radius};
    const bool built = key.kind == ShapeKind::Capsule ? buildCapsule(outline, shape, reason)
                                                      : buildCylinder(outline, shape, reason);
    if (!built) return nullptr;
  }
  return &world.shapes.emplace(key, std::move(shape)).first->second;
}

int followerLayer(bool standing) { return standing ? kStanding : kPassing; }

bool isValid(const Physics::Follower& follower) {
  const bool shaped =
      follower.mesh != nullptr ? follower.mesh->vertexCount >= 4 : isPositive(follower.radius);
  return shaped && isPositive(follower.size) && isFinite(follower.target) && isFinite(follower.facing) &&
         isPositive(follower.mass);
}

// ---------------------------------------------------------------------------
// The step
// ---------------------------------------------------------------------------

struct StepOutcome {
  bool broken = false;
  bool contactsOverflowed = false;
  std::vector<std::string> shapeFaults;
};

struct Limits {
  float speed;         // metres per second
  float acceleration;  // metres per second squared
};

std::optional<HeldFollower> makeFollower(World& world, const Physics::Follower& given,
                                         const btVector3& target, StepOutcome& outcome) {
  const float radius = given.mesh != nullptr ? 0.0f : given.radius;
  const ShapeKey shapeKey{given.mesh, generationOf(given.mesh), given.size, radius,
                          ShapeKind::Cylinder};
  std::string reason;
  Shape* shape = cachedShape(world, shapeKey, reason);
  if (shape == nullptr) {
    if (world.shapeFaultsLogged.insert(shapeKey).second) outcome.shapeFaults.push_back(reason);
    return std::nullopt;
  }
  btVector3 inertia;
  shape->shape->calculateLocalInertia(given.mass, inertia);
  const btTransform place(turnTowards(given.facing), target - btVector3(0, 0, shape->baseOffset));
  auto body = makeBody(given.mass, shape->shape.get(), inertia, place, kFollowerMaterial);
  body->setDamping(kLinearDamping, kFollowerAngularDamping);
  body->setAngularFactor(0.0f);
  // Weightless whenever it is added, also when a changed flag re-adds it.
  body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  body->setGravity(btVector3(0, 0, 0));
  body->setActivationState(DISABLE_DEACTIVATION);
  btRigidBody* rigid = body.get();
  const auto id = addBody(world, std::move(body), followerLayer(given.standing != 0));
  if (!id) return std::nullopt;
  return HeldFollower{*id,        rigid,      given.mesh,          generationOf(given.mesh),
                      given.size, radius,     target,              given.mass,
                      given.standing != 0,    shape->baseOffset,   inertia};
}

void keepFollower(World& world, HeldFollower& held, const Physics::Follower& given, const btVector3& target) {
  btRigidBody& body = *held.rigid;
  if (given.mass != held.mass) body.setMassProps(given.mass, held.inertia);
  const bool standing = given.standing != 0;
  if (standing != held.standing) {
    world.dynamics.removeRigidBody(&body);
    world.dynamics.addRigidBody(&body, 1 << followerLayer(standing), kCollidesWith[followerLayer(standing)]);
  }
  const btVector3 base = body.getCenterOfMassPosition() + btVector3(0, 0, held.baseOffset);
  if (base.distance(target) > kJumpDistance) {
    btTransform place = body.getCenterOfMassTransform();
    place.setOrigin(target - btVector3(0, 0, held.baseOffset));
    body.setCenterOfMassTransform(place);
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.activate(true);
  }
  held.target = target;
  held.mass = given.mass;
  held.standing = standing;
}

void takeFollowersIn(World& world, std::span<const Physics::Follower> given, StepOutcome& outcome) {
  std::unordered_map<std::uint32_t, HeldFollower> next;
  next.reserve(given.size());
  for (const Physics::Follower& follower : given) {
    // A later copy of a key would leave the first copy's body in the world,
    // in no table, colliding unseen.
    if (next.contains(follower.key) || !isValid(follower)) continue;
    const btVector3 target = toMetres(follower.target);
    const float radius = follower.mesh != nullptr ? 0.0f : follower.radius;
    const auto held = world.followers.find(follower.key);
    if (held != world.followers.end() && held->second.mesh == follower.mesh &&
        held->second.generation == generationOf(follower.mesh) &&
        held->second.size == follower.size && held->second.radius == radius) {
      HeldFollower kept = held->second;
      keepFollower(world, kept, follower, target);
      next.emplace(follower.key, kept);
    } else if (auto made = makeFollower(world, follower, target, outcome)) {
      next.emplace(follower.key, *made);
    }
  }
  for (const auto& [key, held] : world.followers) {
    const auto kept = next.find(key);
    if (kept != next.end() && kept->second.body == held.body) continue;
    destroyBody(world, held.body);
    world.followerPositions.erase(key);
  }
  world.followers = std::move(next);
}

// Velocity, not position, so that a follower pushes what stands in its way.
void steer(World& world, const Limits& limits, float seconds) {
  for (auto& [key, held] : world.followers) {
    btRigidBody& body = *held.rigid;
    const btVector3 base = body.getCenterOfMassPosition() + btVector3(0, 0, held.baseOffset);
    const btVector3 toTarget = held.target - base;
    const float distance = toTarget.length();
    const float speed =
        std::min({limits.speed, distance / 0.05f, std::sqrt(1.5f * limits.acceleration * distance)});
    const btVector3 wanted = distance > 0.0f ? toTarget / distance * speed : btVector3(0, 0, 0);
    const btVector3 current = body.getLinearVelocity();
    btVector3 change = wanted - current;
    const float most = limits.acceleration * seconds;
    const float length = change.length();
    if (length > most) change *= most / length;
    body.setLinearVelocity(current + change);
  }
}

// Bullet then takes more from the heap rather than dropping contacts.
bool contactsOverflowed(World& world) {
  return world.dispatcher.getNumManifolds() > world.dispatcher.getInternalManifoldPool()->getMaxCount() ||
         world.configuration.getCollisionAlgorithmPool()->getFreeCount() == 0;
}

void readBodiesOut(World& world, StepOutcome& outcome) {
  for (const auto& [key, held] : world.followers) {
    const btVector3 base = held.rigid->getCenterOfMassPosition() + btVector3(0, 0, held.baseOffset);
    if (!isFinite(base)) outcome.broken = true;
    world.followerPositions[key] = toInches(base);
  }
  std::vector<std::uint32_t> gone;
  for (const auto& [id, thrown] : world.thrown) {
    const btRigidBody& body = *world.bodies.at(id);
    const btMatrix3x3& rotation = body.getCenterOfMassTransform().getBasis();
    const btVector3 point = body.getCenterOfMassPosition() + rotation * btVector3(0, 0, thrown.baseOffset);
    const btQuaternion turn = body.getOrientation();
    if (!isFinite(point) || !isFinite(turn.x()) || !isFinite(turn.y()) || !isFinite(turn.z()) ||
        !isFinite(turn.w())) {
      outcome.broken = true;
      continue;
    }
    if (point.z() > world.leavePlayDepth) {
      gone.push_back(id);
      continue;
    }
    world.transforms[id] = drawingTransform(rotation, thrown.size, toInches(point));
  }
  for (const std::uint32_t id : gone) forgetThrown(world, id);
}

void stepWorld(World& world, double seconds, std::span<const Physics::Follower> given, const Limits& limits,
               StepOutcome& outcome) {
  takeFollowersIn(world, given, outcome);
  const int count = std::max(1, static_cast<int>(std::ceil(seconds / kSubStep)));
  const auto each = static_cast<btScalar>(seconds / count);
  for (int i = 0; i < count; ++i) {
    steer(world, limits, each);
    // No sub-steps of Bullet's own: the steering above runs before each one.
    world.dynamics.stepSimulation(each, 0);
    if (contactsOverflowed(world)) outcome.contactsOverflowed = true;
  }
  readBodiesOut(world, outcome);
}

}  // namespace

// ---------------------------------------------------------------------------
// tsn::Physics
// ---------------------------------------------------------------------------

Physics::Physics(float gravity, float leavePlayDepth, float followerMaxSpeed, float followerMaxAcceleration) {
  if (std::isfinite(followerMaxSpeed) && std::isfinite(followerMaxAcceleration) && followerMaxSpeed >= 0.0f &&
      followerMaxAcceleration >= 0.0f) {
    followerMaxSpeed_ = followerMaxSpeed;
    followerMaxAcceleration_ = followerMaxAcceleration;
  }
  if (!bullet::isReady()) {
    stopped_ = true;
    return;
  }
  World* made = nullptr;
  if (!bullet::guarded(
          [&] { made = new World(gravity * kMetresPerInch, leavePlayDepth * kMetresPerInch); })) {
    stop("it faulted as it was made");
    return;
  }
  world_ = made;
}

Physics::~Physics() {
  if (stopped_ || world_ == nullptr) return;
  World* world = std::exchange(world_, nullptr);
  if (!bullet::guarded([world] { delete world; })) {
    log::error("Physics faulted as it was torn down; what it held is left.");
  }
}

void Physics::stop(std::string_view reason) {
  if (stopped_) return;
  log::errorFormat(
      "Physics stopped, as {}: until the encounter loads again, pieces stand where they are put, and vanish "
      "as "
      "they leave play.",
      reason);
  stopped_ = true;
  if (world_ != nullptr) abandon(std::exchange(world_, nullptr));
}

btDiscreteDynamicsWorld* Physics::bulletWorld() { return world_ != nullptr ? &world_->dynamics : nullptr; }

void Physics::addBox(const glm::vec3& centre, const glm::vec3& halfSizes) {
  if (stopped_ || !isFinite(centre) || !isFinite(halfSizes)) return;
  if (!(halfSizes.x > 0.0f && halfSizes.y > 0.0f && halfSizes.z > 0.0f)) return;
  World& world = *world_;
  const bool ran = bullet::guarded([&] {
    const btVector3 half = toMetres(halfSizes);
    auto box = std::make_unique<btBoxShape>(half);
    // The margin lies inside the box; a thinner box takes its half size as the margin.
    box->setMargin(std::min({kMargin, half.x(), half.y(), half.z()}));
    addStatic(world, box.get(), toMetres(centre));
    world.boxes.push_back(std::move(box));
  });
  if (!ran) stop("adding a box faulted");
}

void Physics::addMesh(const pack_format::Mesh& mesh, const glm::vec3& position) {
  if (stopped_ || !isFinite(position) || mesh.indexCount < 3) return;
  World& world = *world_;
  std::string reason;
  const bool ran = bullet::guarded([&] {
    auto built = std::make_unique<StaticMesh>();
    if (!buildStaticMesh(mesh, *built, reason)) return;
    addStatic(world, built->shape.get(), toMetres(position));
    world.meshes.push_back(std::move(built));
  });
  if (!ran) {
    stop("adding a mesh faulted");
  } else if (!reason.empty()) {
    log::errorFormat("A mesh nothing moves would not build: {}", reason);
  }
}

std::optional<std::uint32_t> Physics::throwCube(float edge, const glm::vec3& position,
                                                const glm::vec4& rotation, const glm::vec3& velocity,
                                                const glm::vec3& spin) {
  if (stopped_ || !isPositive(edge) || !isFinite(position) || !isFinite(rotation) || !isFinite(velocity) ||
      !isFinite(spin)) {
    return std::nullopt;
  }
  const btQuaternion given(rotation.x, rotation.y, rotation.z, rotation.w);
  if (!(given.length() > 0.5f)) return std::nullopt;
  World& world = *world_;
  std::optional<std::uint32_t> id;
  const bool ran = bullet::guarded([&] {
    std::string unused;
    Shape* shape = cachedShape(world, ShapeKey{nullptr, 0, edge, 0.0f, ShapeKind::Cube}, unused);
    const btQuaternion turn = given.normalized();
    id = addThrown(world, shape->shape.get(), shape->volume, shape->innerRadius,
                   btTransform(turn, toMetres(position)), velocity, spin);
    if (!id) return;
    world.thrown.emplace(*id, ThrownBody{edge, 0.0f});
    world.transforms[*id] = drawingTransform(btMatrix3x3(turn), edge, position);
  });
  if (!ran) {
    stop("throwing a cube faulted");
    return std::nullopt;
  }
  return id;
}

std::optional<std::uint32_t> Physics::throwMesh(const pack_format::Mesh& mesh, float size,
                                                const glm::vec3& position, const glm::vec2& facing,
                                                const glm::vec3& velocity, const glm::vec3& spin) {
  if (stopped_ || !isFinite(position) || !isFinite(facing) || !isFinite(velocity) || !isFinite(spin) ||
      !isPositive(size) || mesh.vertexCount < 4) {
    return std::nullopt;
  }
  World& world = *world_;
  std::optional<std::uint32_t> id;
  std::string reason;
  const bool ran = bullet::guarded([&] {
    Shape* shape =
        cachedShape(world, ShapeKey{&mesh, mesh.generation, size, 0.0f, ShapeKind::Capsule}, reason);
    if (shape == nullptr) return;
    const btQuaternion turn = turnTowards(facing);
    const btVector3 base = toMetres(position);
    id = addThrown(world, shape->shape.get(), shape->volume, shape->innerRadius,
                   btTransform(turn, base - btVector3(0, 0, shape->baseOffset)), velocity, spin);
    if (!id) return;
    world.thrown.emplace(*id, ThrownBody{size, shape->baseOffset});
    const float length = glm::length(facing);
    const glm::vec2 along = length > 0.0f ? facing / length : glm::vec2(1.0f, 0.0f);
    glm::mat4 transform(0.0f);
    transform[0] = glm::vec4(along.x * size, along.y * size, 0.0f, 0.0f);
    transform[1] = glm::vec4(-along.y * size, along.x * size, 0.0f, 0.0f);
    transform[2] = glm::vec4(0.0f, 0.0f, size, 0.0f);
    transform[3] = glm::vec4(position, 1.0f);
    world.transforms[*id] = transform;
  });
  if (!ran) {
    stop("throwing a mesh faulted");
    return std::nullopt;
  }
  if (!reason.empty()) log::errorFormat("A thrown mesh's collision shape would not build: {}", reason);
  return id;
}

void Physics::kick(std::uint32_t body, const glm::vec3& velocity, const glm::vec3& spin) {
  if (stopped_ || !isFinite(velocity) || !isFinite(spin) || !world_->thrown.contains(body)) return;
  World& world = *world_;
  const bool ran = bullet::guarded([&] {
    btRigidBody& rigid = *world.bodies.at(body);
    rigid.setLinearVelocity(toMetres(velocity));
    rigid.setAngularVelocity(toBullet(spin));
    rigid.activate(true);
  });
  if (!ran) stop("kicking a body faulted");
}

void Physics::removeBody(std::uint32_t body) {
  if (stopped_ || !world_->thrown.contains(body)) return;
  World& world = *world_;
  if (!bullet::guarded([&] { forgetThrown(world, body); })) stop("removing a body faulted");
}

void Physics::releaseFollower(std::uint32_t key) {
  if (stopped_ || !world_->followers.contains(key)) return;
  World& world = *world_;
  const bool ran = bullet::guarded([&] {
    destroyBody(world, world.followers.at(key).body);
    world.followers.erase(key);
    world.followerPositions.erase(key);
  });
  if (!ran) stop("releasing a follower faulted");
}

void Physics::clear() {
  if (stopped_) return;
  World& world = *world_;
  const bool ran = bullet::guarded([&] {
    for (const auto& [id, thrown] : world.thrown) destroyBody(world, id);
    for (const auto& [key, held] : world.followers) destroyBody(world, held.body);
    world.thrown.clear();
    world.transforms.clear();
    world.followers.clear();
    world.followerPositions.clear();
  });
  if (!ran) stop("clearing it faulted");
}

void Physics::step(float milliseconds, std::span<const Follower> followers) {
  if (stopped_) return;
  // In double: a float 1/15 over a double 1/60 would make five sub-steps, not four.
  double seconds = static_cast<double>(milliseconds) / 1000.0;
  if (!std::isfinite(seconds) || seconds <= 0.0) return;
  seconds = std::min(seconds, kMaxStep);
  World& world = *world_;
  if (followers.empty() && world.followers.empty() && world.thrown.empty()) return;
  const Limits limits{followerMaxSpeed_ * kMetresPerInch, followerMaxAcceleration_ * kMetresPerInch};
  StepOutcome outcome;
  if (!bullet::guarded([&] { stepWorld(world, seconds, followers, limits, outcome); })) {
    stop("a step faulted");
    return;
  }
  if (outcome.contactsOverflowed && !world.contactOverflowLogged) {
    world.contactOverflowLogged = true;
    log::debug("Physics ran out of room for its contacts, and dropped some.");
  }
  if (outcome.broken) stop("a body's place stopped being a number");
  for (const std::string& reason : outcome.shapeFaults) {
    log::errorFormat("A follower's collision shape would not build: {}", reason);
  }
}

std::optional<glm::vec3> Physics::bodyPosition(std::uint32_t key) const {
  if (stopped_) return std::nullopt;
  const auto found = world_->followerPositions.find(key);
  if (found == world_->followerPositions.end()) return std::nullopt;
  return found->second;
}

std::optional<glm::mat4> Physics::bodyTransform(std::uint32_t body) const {
  if (stopped_) return std::nullopt;
  const auto found = world_->transforms.find(body);
  if (found == world_->transforms.end()) return std::nullopt;
  return found->second;
}

}  // namespace tsn
