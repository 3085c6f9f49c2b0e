// Forward declarations of the engine layer's main types.
#pragma once

namespace platform
{

class World;
class SceneObject;
class Component;
class Registry;
class Fields;
class Template;
class Task;
class InputState;
class NetClient;
class Storage;
class Ads;
class Ui;
class Collider;
class PhysicsWorld;

} // namespace platform
