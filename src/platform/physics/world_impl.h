// Private state of a PhysicsWorld shared by the physics sources: the Bullet world, the records behind ids, scratch.
#pragma once

#include "base/log.h"
#include "platform/base.h"

#include "headroom.h"
#include "nearby_leaves.h"
#include "pair_cache.h"
#include "round_box_contact.h"
#include "solver.h"
#include "slot_pool.h"
#include "still_move.h"
#include "platform/physics.h"

#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform
{
}

namespace platform::physics
{

/// Room left around a collider or mover that the game places, in its broadphase leaf, metres: a character running
/// at 6 m/s leaves it every third frame or so, and rays and sweeps near it test its shape a little more often.
constexpr btScalar placed_margin = 0.2f;

/// Bit of a broadphase proxy's filter group that marks triggers; the layer bits sit below it.
constexpr int trigger_filter_bit = 1 << max_layers;

enum class Owner : std::uint8_t
{
    world, // static
    body,
    mover,
};

/// A collider id with its creation serial, the key of every stable order.
struct Ordered
{
    std::uint64_t serial = 0;
    ColliderId id{};
};

inline bool by_serial(const Ordered& a, const Ordered& b) { return a.serial < b.serial; }

struct ColliderRec
{
    ColliderId id{};
    std::uint64_t serial = 0;
    Owner owner = Owner::world;
    BodyId body{};
    MoverId mover{};

    // The geometry as given, for exact queries of our own.
    ShapeKind kind = ShapeKind::box;
    Vec3 half_extents{};
    float radius = 0;
    float half_segment = 0; // capsule: half the distance between the cap centres

    std::unique_ptr<btCollisionShape> shape;
    std::vector<btScalar> mesh_vertices;
    std::vector<int> mesh_indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_arrays;
    /// The shape's frame in its owner's (the static pose or the body).
    btTransform local = btTransform::getIdentity();
    /// Static colliders: the owner's pose; the object stands at pose * local.
    btTransform pose = btTransform::getIdentity();
    /// Static and mover colliders own their object; a body collider lives on the body's rigid body.
    std::unique_ptr<btCollisionObject> own_object;
    btCollisionObject* object = nullptr;

    Layer layer = default_layer;
    bool trigger = false;
    LayerMask detects = LayerMask::all();
    bool enabled = true;
    std::uint32_t group = 0;
    std::uint64_t user = 0;
    /// In the world and meeting what its layer and group allow.
    bool in_world = false;
    /// Switched off but left in Bullet's world, where it meets nothing: its proxy has no filter bits and its
    /// object no record, so every pair, query and trigger passes it by. A pooled rocket or pickup switched on
    /// again so keeps its broadphase leaf rather than building a new one. Never a body's collider.
    bool parked = false;

    /// Triggers: the colliders inside after the last step, by serial.
    std::vector<Ordered> inside;

    /// The object stands where the shape does, a body's included (see BodyRec::local).
    [[nodiscard]] btCollisionShape* placed_shape() const { return shape.get(); }
    /// World frame of the shape itself.
    [[nodiscard]] btTransform shape_transform() const { return object->getWorldTransform(); }
};

struct BodyRec
{
    BodyId id{};
    /// Bullet's body stands at the centre of its shape, its centre of mass: at the body's pose * `local`, the
    /// collider's offset (identity without one). A limb hanging from its joint so turns about its own middle,
    /// and gravity swings it down.
    std::unique_ptr<btRigidBody> rigid;
    btTransform local = btTransform::getIdentity();
    btTransform local_inverse = btTransform::getIdentity();
    ColliderId collider{};
    float mass = 1;
    bool kinematic = false;
    bool use_gravity = true;
    std::uint64_t user = 0;
    bool in_world = false;
    std::vector<JointId> joints;
    /// Where the body is (its own pose, not its centre of mass).
    [[nodiscard]] btTransform pose() const { return rigid->getWorldTransform() * local_inverse; }
    /// Puts the body's centre where its pose and collider offset say, with no velocity out of the jump.
    void place(const btTransform& body_pose)
    {
        btTransform t = body_pose * local;
        rigid->setWorldTransform(t);
        rigid->setInterpolationWorldTransform(t);
    }
    /// Kinematic pose (the body's own) to reach during the next step.
    bool has_target = false;
    btTransform target = btTransform::getIdentity();
    /// How long the body must stay under its sleeping speeds before it sleeps, and how long it has.
    float sleep_time = 2.0f;
    float rest_time = 0;
};

struct JointRec
{
    JointId id{};
    std::unique_ptr<btConeTwistConstraint> constraint;
    BodyId a{};
    BodyId b{};
    bool in_world = false;
};

struct MoverRec
{
    MoverId id{};
    ColliderId collider{};
    Vec3 center{};
    float radius = 0.5f;
    float height = 2.0f;
    float step_offset = 0.3f;
    float slope_cos = 0.7071f;
    float vertical_speed = 0; // metres per second, negative when falling
    bool grounded = false;
    Vec3 velocity{};

    /// The last still move on the ground and what it stood among, to skip the next while nothing changed
    /// (mover.cpp).
    physics::StillMove still;
};

/// Bullet's dynamics world, but for its predictive contacts (of fast bodies with continuous collision): Bullet
/// frees their array before each step and grows it again; this one keeps it. It can take room for a full room up
/// front (make_room).
class DynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

    /// Grows the lists Bullet keeps for islands, contacts and joints to `room` (headroom.cpp). Only while the
    /// world is still empty.
    void make_room(const Headroom& room);

protected:
    /// Bodies share an island (and so wake and sleep together) when they touch or are joined, not when their
    /// bounds merely overlap: a corpse falling beside a sleeping one leaves it asleep until it lands on it.
    void calculateSimulationIslands() override;

    void createPredictiveContacts(btScalar time_step) override
    {
        for (int i = 0; i < m_predictiveManifolds.size(); ++i)
            m_dispatcher1->releaseManifold(m_predictiveManifolds[i]);
        m_predictiveManifolds.resize(0);
        if (m_nonStaticRigidBodies.size() > 0)
            createPredictiveContactsInternal(&m_nonStaticRigidBodies[0], m_nonStaticRigidBodies.size(), time_step);
    }
};

/// Decides which broadphase pairs the dynamics world collides: only pairs with a dynamic body, never triggers
/// (their contacts are gathered by our own query) or movers (they push nothing and nothing pushes them), and only
/// across meeting layers and different groups.
struct PairFilter : btOverlapFilterCallback
{
    const PhysicsWorld::Impl* impl = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

} // namespace platform::physics

namespace platform
{

struct PhysicsWorld::Impl
{
    Impl(Log& log, const PhysicsWorldDef& def);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Records
    [[nodiscard]] physics::ColliderRec* collider(ColliderId id) const { return colliders.get(id); }
    [[nodiscard]] physics::BodyRec* body(BodyId id) const { return bodies.get(id); }
    [[nodiscard]] physics::MoverRec* mover(MoverId id) const { return movers.get(id); }
    [[nodiscard]] static physics::ColliderRec* record_of(const btCollisionObject* object)
    {
        return object ? static_cast<physics::ColliderRec*>(object->getUserPointer()) : nullptr;
    }

    // Rules shared by contacts, triggers and movers
    [[nodiscard]] bool is_dynamic(const physics::ColliderRec& c) const;
    [[nodiscard]] bool is_kinematic(const physics::ColliderRec& c) const;
    /// On a body or a mover: one side of a trigger contact must move.
    [[nodiscard]] static bool is_moving(const physics::ColliderRec& c) { return c.owner != physics::Owner::world; }
    /// Layers meet and groups differ.
    [[nodiscard]] bool meet(const physics::ColliderRec& a, const physics::ColliderRec& b) const;
    [[nodiscard]] int filter_group(const physics::ColliderRec& c) const;
    [[nodiscard]] int filter_mask(const physics::ColliderRec& c) const;

    // World membership: a collider is in the Bullet world while it is enabled (and its body, if any, is there).
    void sync_membership(physics::ColliderRec& c);
    /// Takes the collider out of Bullet's world, parked or not.
    void leave_world(physics::ColliderRec& c);
    /// Switches an enabled collider off: a body's leaves the world, any other is parked in it.
    void switch_off(physics::ColliderRec& c);
    void sync_joints(physics::BodyRec& b);
    /// Drops the collider from every trigger's inside list, so it enters afresh later.
    void forget_contacts(physics::ColliderRec& c);
    void destroy_collider(std::unique_ptr<physics::ColliderRec> c);
    void destroy_joint(JointId id);
    /// Moves a collider's broadphase bounds after the game placed it, only when it left its leaf. Only pairs with a
    /// dynamic body can pass the pair filter, so the new neighbours are looked for among the dynamic bodies alone,
    /// not in the whole tree.
    /// `refresh` skips the test for the leaf: a collider back from parking may stand anywhere and has no pairs.
    void update_bounds(physics::ColliderRec& c, bool refresh = false);
    /// Keeps resting dynamic bodies among the moving proxies: sleeping in and out of the fixed tree would build
    /// tree nodes each time. Run before each step.
    void keep_bodies_moving();
    /// Takes a newly added collider that only the game places into the broadphase's tree of resting proxies at
    /// once, where its placements keep it, rather than letting the broadphase move it there two steps later.
    void rest_in_fixed_tree(btCollisionObject& object);
    /// The rigid bodies in the world that the solver moves; rebuilt after any membership change.
    const std::vector<btRigidBody*>& dynamic_bodies();

    // Colliders and bodies
    bool build_shape(physics::ColliderRec& c, const Shape& shape);
    /// Gives the record its id and serial, points its object back at it and puts it in the world if enabled.
    ColliderId register_collider(std::unique_ptr<physics::ColliderRec> rec);
    /// Mass, inertia and continuous collision of a body from its kind and its collider (if any).
    void update_mass(physics::BodyRec& b, const physics::ColliderRec* c);

    // Stepping, triggers and movers
    void apply_kinematic_targets();
    /// Counts each awake dynamic body's time at rest and lets the ones at rest long enough fall asleep.
    void update_sleep(float dt);
    void gather_trigger_contacts();
    bool move(physics::MoverRec& m, physics::ColliderRec& c, Vec3 velocity, float dt);

    Log& log;
    btVector3 gravity;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    /// The broadphase's pair cache, ours so that it can be given room before the broadphase pairs anything.
    btHashedOverlappingPairCache pair_cache;
    btDbvtBroadphase broadphase{&pair_cache};
    physics::Solver solver;
    physics::DynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    physics::PairFilter pair_filter;
    btEmptyShape empty_shape;

    // Contacts of capsules and balls with boxes in closed form (registered with the dispatcher at start).
    physics::RoundBoxAlgorithm::CreateFunc round_box{false};
    physics::RoundBoxAlgorithm::CreateFunc box_round{true};

    // Bodies asleep after the last step: a collider the game places wakes those whose bounds it now reaches.
    std::vector<BodyId> sleepers;
    void wake_sleepers_reached(const physics::ColliderRec& c, const btVector3& lo, const btVector3& hi);

    std::array<std::string, max_layers> layer_names;
    /// Bit b of row a: layers a and b meet.
    std::array<std::uint32_t, max_layers> layer_rows{};

    physics::SlotPool<physics::ColliderRec, ColliderId> colliders;
    physics::SlotPool<physics::BodyRec, BodyId> bodies;
    physics::SlotPool<physics::JointRec, JointId> joints;
    physics::SlotPool<physics::MoverRec, MoverId> movers;
    std::uint64_t next_serial = 1;
    /// Every trigger collider, in creation order.
    std::vector<physics::Ordered> triggers;
    /// Bodies with a pending kinematic target.
    std::vector<BodyId> targeted;
    std::vector<btRigidBody*> dynamic;
    bool dynamic_stale = true;

    std::vector<TriggerContact> contacts;
    std::vector<RayHit> ray_hits;
    std::vector<std::pair<std::uint64_t, RayHit>> ray_scratch;
    std::vector<OverlapHit> overlap_hits;
    std::vector<physics::Ordered> scratch;
    std::vector<physics::ColliderRec*> candidates;
    /// A move's scratch: the movers it stands inside, and those one overlap test found.
    std::vector<const btCollisionObject*> mover_inside;
    std::vector<const btCollisionObject*> mover_touching;

    /// A move's scratch: the broadphase leaves near it, gathered once for its many queries (mover.cpp).
    physics::NearbyLeaves mover_nearby;
};

} // namespace platform
