#pragma once
// The mixer's edge cases, and packed samples, in IT modules the tests write: each plays its
// sample from row 0. The identity tests hold our DUMB to unmodified DUMB on them, and the
// cross builds' renders of them are compared with the native build's.

#include <ostream>
#include <vector>

#include "support/module_writer.h"

namespace trelkin::testing {

struct MixerFixture {
  const char* name;
  ItSampleShape sample;
};

std::vector<MixerFixture> MixerFixtures();

// For GoogleTest's names of the cases.
inline void PrintTo(const MixerFixture& fixture, std::ostream* os) { *os << fixture.name; }

// The fixture's module: 32 rows at speed 3, titled with its name.
ModuleRecipe MixerFixtureRecipe(const MixerFixture& fixture);

}  // namespace trelkin::testing
