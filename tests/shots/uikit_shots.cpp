// Screenshots of the UI kit.
#include "shots/shots.hpp"

namespace {
using tarnwick::test::ShotScene;

TARNWICK_SHOTS(ShotScene{"uikit", "kit_sampler_1x", 480, 352, R"({"name":"kit","uiScale":1})", {}},
               ShotScene{"uikit", "kit_sampler_2x", 960, 704,
                         R"({"name":"kit","uiScale":2,"pointer":{"x":40,"y":40},"pressed":"b:danger"})", {}});
}  // namespace
