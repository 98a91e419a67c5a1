#pragma once
// The crafted and damaged modules that DUMB, as shipped elsewhere, crashed, hung, exited
// or ran out of memory on, each written into a two-second song, with what our DUMB does
// with it now. The crafted-module tests play them; the fuzzers start from them.

#include <vector>

#include "support/module_writer.h"

namespace trelkin::testing {

enum class Outcome {
  Refused,
  Plays,          // for ExpectedFrames, with sound
  PlaysSilently,  // for ExpectedFrames, every byte zero
};

struct Crafted {
  const char *name;
  ModuleRecipe recipe;
  Outcome outcome;
};

// Two orders of 16 rows, 2 s in all, with the fault written in, titled "Crafted".
ModuleRecipe TwoSeconds(ModuleFormat format, Fault fault);
// The recipe with its sample tuned to speed Hz.
ModuleRecipe Tuned(ModuleRecipe recipe, unsigned long speed);
// The two-second song with a length fault (SampleLengthField...) claiming length.
ModuleRecipe Claiming(ModuleFormat format, Fault fault, unsigned long length);

// An IT song of two orders of 40 rows at the given speed (tempo 125), in sample mode or
// through an instrument, with one of the note-off faults written in, titled "Crafted".
ModuleRecipe NoteOffs(Fault fault, int speed, bool instruments);
// An IT song of 64 orders of 200 rows at speed 255, tempo 255, whose new-note actions keep
// nearly 200 loud voices going (ItManyLoudVoices): over 3 hours, titled "Many voices, long".
ModuleRecipe ManyVoicesLong();

// Every fault, in each format that it goes in (some more than once).
std::vector<Crafted> CraftedModules();

}  // namespace trelkin::testing
