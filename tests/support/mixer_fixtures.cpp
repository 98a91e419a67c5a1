#include "support/mixer_fixtures.h"

namespace trelkin::testing {

std::vector<MixerFixture> MixerFixtures() {
  using Loop = ItSampleShape::Loop;
  using Packing = ItSampleShape::Packing;
  return {
      {"Forward16BitWhole", {1000, true, Loop::Forward, 0, 1000, 8363}},
      {"Forward8BitInside", {800, false, Loop::Forward, 100, 700, 22050}},
      {"PingPong8Bit", {800, false, Loop::PingPong, 100, 700, 8363}},
      {"PingPong16BitHigh", {300, true, Loop::PingPong, 20, 299, 96000}},
      {"ForwardLoopOfOneFrame", {64, false, Loop::Forward, 50, 51, 8363}},
      {"ForwardLoopOfTwoFrames16Bit", {64, true, Loop::Forward, 62, 64, 44100}},
      {"PingPongLoopOfTwoFrames", {64, false, Loop::PingPong, 10, 12, 8363}},
      {"PingPongLoopOfOneFrame16Bit", {64, true, Loop::PingPong, 7, 8, 8363}},
      {"LoopEndsAtTheSamplesEnd", {500, true, Loop::Forward, 10, 500, 16000}},
      {"PingPongEndsAtTheSamplesEnd", {500, false, Loop::PingPong, 0, 500, 30000}},
      {"UnloopedShorterThanTheNote", {3000, true, Loop::Off, 0, 0, 8363}},
      {"UnloopedOneFrame", {1, false, Loop::Off, 0, 0, 8363}},
      {"SlowestStep", {64, true, Loop::Forward, 0, 64, 1}},
      {"FastStep", {4000, true, Loop::PingPong, 0, 4000, 2000000}},
      // At 8000 Hz a step of 32000 frames, near the most that patch 0005 lets through.
      {"StepNearTheLimit", {4000, false, Loop::Forward, 0, 4000, 256000000}},
      // Steps of many loops a frame (64 and more at 65536 Hz, the run-through's rate), and
      // of a frame or so over a loop of one: a voice that renders nothing (the run-through,
      // a seek from the start) takes its frames at once, and must leave the same state.
      {"HugeStepOverLoopOfOneFrame", {64, false, Loop::Forward, 50, 51, 4194304}},
      {"HugeStepOverLoopOfTwoFrames16Bit", {64, true, Loop::Forward, 62, 64, 8388608}},
      {"HugeStepOverPingPongOfOneFrame16Bit", {64, true, Loop::PingPong, 7, 8, 4194304}},
      {"HugeStepOverPingPongOfTwoFrames", {64, false, Loop::PingPong, 10, 12, 6000000}},
      {"HugeStepOverPingPongOfTwoFramesStereo", {64, false, Loop::PingPong, 30, 32, 5000000, Packing::None, true}},
      {"HugeStepOverLoopOfOneFrameStereo16Bit", {64, true, Loop::Forward, 0, 1, 4194304, Packing::None, true}},
      {"AboutAFrameAFrameOverLoopOfOneFrame", {64, false, Loop::Forward, 20, 21, 70000}},
      {"AboutAFrameAFrameOverPingPongOfOneFrame16Bit", {64, true, Loop::PingPong, 40, 41, 50000}},
      // Packed samples, over more than one block (0x8000 bytes, 0x4000 16-bit frames).
      {"Packed8BitIt214", {40000, false, Loop::Forward, 1000, 40000, 30000, Packing::It214}},
      {"Packed8BitIt215", {40000, false, Loop::Forward, 1000, 40000, 30000, Packing::It215}},
      {"Packed16BitIt214", {40000, true, Loop::PingPong, 1000, 40000, 30000, Packing::It214}},
      {"Packed16BitIt215", {40000, true, Loop::Forward, 1000, 40000, 30000, Packing::It215}},
      // Stereo samples, into a mono or a stereo mix by the configuration.
      {"Stereo8BitForward", {700, false, Loop::Forward, 30, 650, 22050, Packing::None, true}},
      {"Stereo16BitPingPong", {600, true, Loop::PingPong, 40, 590, 8363, Packing::None, true}},
      {"Stereo8BitPingPongFast", {400, false, Loop::PingPong, 0, 400, 150000, Packing::None, true}},
      // In surround, which DUMB mixes at a negative right volume.
      {"Surround16BitPingPong", {500, true, Loop::PingPong, 50, 480, 11025, Packing::None, false, true}},
      {"Surround8Bit", {700, false, Loop::Forward, 40, 700, 16000, Packing::None, false, true}},
      {"SurroundStereo8Bit", {600, false, Loop::Forward, 0, 600, 8363, Packing::None, true, true}},
  };
}

ModuleRecipe MixerFixtureRecipe(const MixerFixture& fixture) {
  ModuleRecipe recipe;
  recipe.format = ModuleFormat::It;
  // An IT title holds 26 characters, so the 27 of PingPongEndsAtTheSamplesEnd lose their last.
  recipe.title = fixture.name;
  recipe.speed = 3;
  recipe.rows = 32;
  // IsWritable takes a shaped sample only without a fault or a sampleSpeed, so the tuning comes
  // from the shape's c5Speed.
  recipe.itSample = fixture.sample;
  return recipe;
}

}  // namespace trelkin::testing
