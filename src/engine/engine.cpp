// Engine start-up and frame loop.
namespace tarnwick {}
