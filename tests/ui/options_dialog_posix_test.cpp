// The options form on a terminal, driven through a pseudo-terminal the way a user would
// drive it: the dialog runs in a child process whose controlling terminal is the pty, and
// the test reads its prompts and types the answers.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "options_dialog.h"
#include "settings_store.h"
#include "support/test_env.h"

namespace trelkin {
namespace {

using testing::ReadFile;
using testing::UsePrivateStore;
using testing::WriteStore;

// Only so that a dialog that stops prompting fails the test instead of hanging it.
constexpr int kPatienceMs = 30000;

// Runs the dialog in a child with the given store and ends the child with its result.
[[noreturn]] void RunDialogAndExit(const std::string& store) {
  // The child was forked from the test, so this changes the child's environment alone. The third
  // argument replaces any value inherited from the parent.
  setenv("TRELKIN_CONFIG", store.c_str(), 1);
  // _exit skips exit handlers and static destructors. The child holds a copy of the parent's
  // static objects, among them the one in test_env.cpp that removes the scratch folder, so a plain
  // exit would delete the folder while the parent still needs it.
  _exit(OptionsDialog(nullptr, nullptr));
}

int ExitCode(pid_t child) {
  int status = 0;
  // A signal can interrupt the wait before the child has ended; the loop then waits again rather
  // than reading a status that was never filled in.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit code and gives -1, which differs from both results a
  // dialog is expected to give here, 0 and 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session is scripted as a list of these: Session::Await waits for the text first, then
// Session::Take acts. Answering only after the prompt has shown keeps the test in step with the
// dialog, whatever the timing.
struct Step {
  enum Action { kType, kEndInput, kOnlyAwait };
  std::string await;  // text the dialog shows before the step is taken
  std::string typed;  // the line typed (its line feed is added)
  Action action;
};
// An empty typed string still sends the line feed, so it is a bare Enter.
Step Type(std::string await, std::string typed) { return {std::move(await), std::move(typed), Step::kType}; }
Step EndInput(std::string await) { return {std::move(await), "", Step::kEndInput}; }
Step Await(std::string await) { return {std::move(await), "", Step::kOnlyAwait}; }

// One run of the dialog on a fresh pseudo-terminal.
class Session {
 public:
  // forkpty returns in both processes. The child, whose standard streams and controlling terminal
  // are now the pty, never leaves this constructor, as RunDialogAndExit doesn't return. In the
  // parent child_ is the child's pid, or -1 on failure, which Started reports.
  explicit Session(const std::string& store) {
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) RunDialogAndExit(store);
  }
  // Covers a session given up before Finish: the child is killed and then waited for, so it can
  // neither block on a prompt for ever nor stay behind as a zombie. Once Finish has collected it,
  // the pid may belong to another process and must not be signalled.
  ~Session() {
    if (child_ > 0 && !reaped_) {
      kill(child_, SIGKILL);
      ExitCode(child_);
    }
    if (master_ >= 0) close(master_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Started() const { return child_ > 0; }
  const std::string& Transcript() const { return shown_; }

  // Waits until text appears past what earlier awaits consumed; false when the dialog
  // ends or stalls first.
  bool Await(const std::string& text) {
    for (;;) {
      // The search starts again at seen_ after each read, over all the text gathered since, so a
      // prompt split between two reads is still found.
      const auto at = shown_.find(text, seen_);
      if (at != std::string::npos) {
        // Consumes the match and all that came before it. A prompt that is asked twice must
        // therefore really be shown twice: after a refused answer, the second await of the same
        // text can't be met by the first showing.
        seen_ = at + text.size();
        return true;
      }
      if (!ReadMore()) return false;
    }
  }

  void Take(const Step& step) {
    if (step.action == Step::kType) {
      Send(step.typed + "\n");
    } else if (step.action == Step::kEndInput) {
      // End of input is typed as the terminal's own end-of-file character, looked up in its modes.
      // On an empty line it makes the dialog's read return nothing, while the pty stays open, so
      // that what the dialog prints afterwards can still be read.
      termios modes{};
      tcgetattr(master_, &modes);
      Send(std::string(1, static_cast<char>(modes.c_cc[VEOF])));
    }
  }

  // Reads what is left, then the dialog's result: -1 unless it exited by itself.
  int Finish() {
    // Draining comes before waiting: a child that still has output to write could block on a full
    // terminal buffer and never exit.
    while (ReadMore()) {
    }
    // From here on the destructor must leave the pid alone.
    reaped_ = true;
    return ExitCode(child_);
  }

 private:
  // Adds one chunk of the dialog's output to shown_. False means that nothing came within
  // kPatienceMs, that the terminal was closed, or that a call failed; callers don't tell these
  // apart.
  bool ReadMore() {
    pollfd p{master_, POLLIN, 0};
    int ready;
    while ((ready = poll(&p, 1, kPatienceMs)) < 0 && errno == EINTR) {
    }
    // Zero is a timeout, a negative value an error other than an interruption.
    if (ready <= 0) return false;
    char buffer[1024];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    // Linux reports a pty whose other side has been closed as a read error (EIO) rather than as
    // end of file, so negative results count as the end too.
    if (n <= 0) return false;  // the child closed the terminal: the dialog is over
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // A write may take only part of the text, so the rest is sent from where it stopped. Failure
  // isn't reported here; it shows when a later await or the result doesn't come out as expected.
  void Send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(master_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  int master_ = -1;
  pid_t child_ = -1;
  bool reaped_ = false;
  std::string shown_;
  // Offset in shown_ just past the last match. shown_ only grows, so the offset stays valid.
  std::size_t seen_ = 0;
};

// The values the store holds, in table order; INT32_MIN for one it lacks.
std::array<std::int32_t, kSettingTable.size()> StoredValues() {
  Settings s;
  // A value no setting is expected to have, so that one missing from the store can't pass for a
  // saved default.
  for (const SettingInfo& info : kSettingTable) s.*info.field = INT32_MIN;
  LoadSettings(s);
  std::array<std::int32_t, kSettingTable.size()> values{};
  for (std::size_t i = 0; i < kSettingTable.size(); ++i) values[i] = s.*kSettingTable[i].field;
  return values;
}

// The field prompts stop at the bracket. Tests add the value they expect there and "]: ", so
// awaiting a prompt also checks what the form shows as current.
const std::string kRate = "Sample Rate (8000-48000) [";
const std::string kVoices = "Max To Mix (1-256) [";
const std::string kVolume = "Volume (0-100) [";
const std::string kList = "Resampling Quality (0 Aliasing, 1 Linear, 2 Cubic) [";
const std::string kRunthrough = "Initial Runthrough (y/n) [";
const std::string kLooped = "Looped Playback (y/n) [";
const std::string kMono = "Mono Output (y/n) [";
const std::string kEightBit = "Render 8-Bit Samples (y/n) [";
const std::string kSeparation = "Stereo Separation (0-200) [";
const std::string kPlayCount = "Play Count (1-100) [";
const std::string kFade = "Fade Out (ms) (0-60000) [";
const std::string kButtons = "OK, Cancel or About? ";

// Enter at every field prompt, as they show for the defaults.
std::vector<Step> KeepDefaults() {
  // These answers leave 44100, 256, 100, 2, 1, 0, 0, 0, 100, 1, 0 in the store after OK: Cubic is
  // kept as 2, yes as 1 and no as 0.
  return {Type(kRate + "44100]: ", ""),   Type(kVoices + "256]: ", ""),    Type(kVolume + "100]: ", ""),
          Type(kList + "Cubic]: ", ""),   Type(kRunthrough + "yes]: ", ""), Type(kLooped + "no]: ", ""),
          Type(kMono + "no]: ", ""),      Type(kEightBit + "no]: ", ""),   Type(kSeparation + "100]: ", ""),
          Type(kPlayCount + "1]: ", ""),  Type(kFade + "0]: ", "")};
}

// steps is taken by value, so a named list passed in is not changed.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

// One scripted run: the store it starts from, the steps, and what must be left afterwards. stored
// is compared only when saves is true.
struct SessionCase {
  const char* what;
  const char* store;  // the store before; nullptr: there is none
  std::vector<Step> steps;
  int result;
  bool saves;                          // false: the store must be left byte for byte
  std::array<std::int32_t, kSettingTable.size()> stored;  // when it saves, in table order
};

// The expected values show the rules. Above the range, a number is cut to the maximum: 60000
// becomes 48000. An emptied field ("-"), garbage or a number below the range gives a fallback that
// isn't always the minimum: 8000 for the rate, but 256 for the voices and 100 for the volume.
// Stored values out of range differ again: 65537 voices show as 1, its low 16 bits, and a volume
// of -5 shows and saves as 0.
TEST(OptionsTerminal, AnswersGoThroughTheDialogsReadingAndClamping) {
  const SessionCase cases[] = {
      {"edits, then OK",
       nullptr,
       {Await("trelkin options"), Await("  Max To Mix (1-256)        256"), Await("  Render 8-Bit Samples      no"),
        Type(kRate + "44100]: ", "60000"), Type(kVoices + "256]: ", "300"), Type(kVolume + "100]: ", "42"),
        Type(kList + "Cubic]: ", "linear"), Type(kRunthrough + "yes]: ", "n"), Type(kLooped + "no]: ", "Y"),
        Type(kMono + "no]: ", "1"), Type(kEightBit + "no]: ", ""), Type(kSeparation + "100]: ", "250"),
        Type(kPlayCount + "1]: ", "3"), Type(kFade + "0]: ", "1500"), Type(kButtons, "ok")},
       1,
       true,
       {48000, 256, 42, 1, 0, 1, 1, 0, 200, 3, 1500}},
      {"emptied fields, then OK",
       "Volume=5\n",
       {Type(kRate + "44100]: ", "-"), Type(kVoices + "256]: ", " - "), Type(kVolume + "5]: ", "-"),
        Type(kList + "Cubic]: ", "ALIASING"), Type(kRunthrough + "yes]: ", "no"), Type(kLooped + "no]: ", "yes"),
        Type(kMono + "no]: ", "y"), Type(kEightBit + "no]: ", "1"), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "O")},
       1,
       true,
       {8000, 256, 100, 0, 0, 1, 1, 1, 100, 1, 0}},
      {"numbers the controls can't take, then OK",
       nullptr,
       {Type(kRate + "44100]: ", " 7999 "), Type(kVoices + "256]: ", "0"), Type(kVolume + "100]: ", "-5"),
        Type(kList + "Cubic]: ", "1"), Type(kRunthrough + "yes]: ", ""), Type(kLooped + "no]: ", ""),
        Type(kMono + "no]: ", ""), Type(kEightBit + "no]: ", ""), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "OK")},
       1,
       true,
       {8000, 256, 100, 1, 1, 0, 0, 0, 100, 1, 0}},
      {"garbage in the number fields, then OK",
       nullptr,
       {Type(kRate + "44100]: ", "fast"), Type(kVoices + "256]: ", "12x"), Type(kVolume + "100]: ", "loud"),
        Type(kList + "Cubic]: ", "0"), Type(kRunthrough + "yes]: ", ""), Type(kLooped + "no]: ", ""),
        Type(kMono + "no]: ", ""), Type(kEightBit + "no]: ", ""), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "ok")},
       1,
       true,
       {8000, 256, 100, 0, 1, 0, 0, 0, 100, 1, 0}},
      {"stored values the controls can't show, kept, then OK",
       "SampleRate=100\nItMaxToMix=65537\nVolume=-5\nResamplingQuality=5\nMono=7\n",
       {Type(kRate + "100]: ", ""), Type(kVoices + "1]: ", ""), Type(kVolume + "0]: ", ""),
        Type(kList + "none]: ", ""), Type(kRunthrough + "yes]: ", ""), Type(kLooped + "no]: ", ""),
        Type(kMono + "yes]: ", ""), Type(kEightBit + "no]: ", ""), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "ok")},
       1,
       true,
       {8000, 1, 0, 0, 1, 0, 1, 0, 100, 1, 0}},
      {"answers that don't fit are asked again",
       nullptr,
       {Type(kRate + "44100]: ", std::string(300, '9')), Await("That line is too long."),
        Type(kRate + "44100]: ", "22050"), Type(kVoices + "256]: ", ""), Type(kVolume + "100]: ", ""),
        Type(kList + "Cubic]: ", "fast"), Await("Type 0, 1 or 2"), Type(kList + "Cubic]: ", "3"),
        Type(kList + "Cubic]: ", "linear"), Type(kRunthrough + "yes]: ", "maybe"), Await("Type y or n"),
        Type(kRunthrough + "yes]: ", "N"), Type(kLooped + "no]: ", ""), Type(kMono + "no]: ", ""),
        Type(kEightBit + "no]: ", ""), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "later"), Await("Type OK, Cancel or About."),
        Type(kButtons, "ok")},
       1,
       true,
       {22050, 256, 100, 1, 0, 0, 0, 0, 100, 1, 0}},
      {"edits, then Cancel",
       "Volume=5\n# left as it is\n",
       {Type(kRate + "44100]: ", "22050"), Type(kVoices + "256]: ", "3"), Type(kVolume + "5]: ", "-"),
        Type(kList + "Cubic]: ", "0"), Type(kRunthrough + "yes]: ", "n"), Type(kLooped + "no]: ", "y"),
        Type(kMono + "no]: ", "y"), Type(kEightBit + "no]: ", "y"), Type(kSeparation + "100]: ", ""), Type(kPlayCount + "1]: ", ""), Type(kFade + "0]: ", ""), Type(kButtons, "Cancel")},
       0,
       false,
       {}},
      {"About, then OK",
       "# sets nothing\n",
       Then(KeepDefaults(), {Type(kButtons, "about"), Await("About"), Await("Kelvarin"), Await("Ben Davis"),
                             Type(kButtons, "OK")}),
       1,
       true,
       {44100, 256, 100, 2, 1, 0, 0, 0, 100, 1, 0}},
      {"About, then Cancel",
       nullptr,
       Then(KeepDefaults(), {Type(kButtons, "A"), Await("Kelvarin"), Await("Ben Davis"), Type(kButtons, "c")}),
       0,
       false,
       {}},
      {"end of input at the first field", "Volume=5\n", {EndInput(kRate + "44100]: ")}, 0, false, {}},
      {"end of input at a later field",
       nullptr,
       {Type(kRate + "44100]: ", "22050"), Type(kVoices + "256]: ", "3"), EndInput(kVolume + "100]: ")},
       0,
       false,
       {}},
      {"end of input at the buttons", "# sets nothing\n", Then(KeepDefaults(), {EndInput(kButtons)}), 0, false, {}},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, or the values saved by one would appear in the prompts of the next.
    const std::string store = UsePrivateStore();
    if (c.store) WriteStore(store, c.store);
    {
      // The inner block ends the session before the store is looked at, so the child is gone and
      // can't write to it any more.
      Session session(store);
      ASSERT_TRUE(session.Started()) << "forkpty failed";
      bool followed = true;
      for (const Step& step : c.steps) {
        // A failure is recorded without leaving the test, so the remaining cases still run.
        if (!session.Await(step.await)) {
          ADD_FAILURE() << "the dialog never showed \"" << step.await << "\"; it showed:\n" << session.Transcript();
          followed = false;
          break;
        }
        session.Take(step);
      }
      // Finish would wait for the child to exit by itself, which a dialog still standing at a
      // prompt doesn't do.
      if (!followed) continue;  // the session's end kills the child
      EXPECT_EQ(session.Finish(), c.result) << session.Transcript();
    }
    // Three outcomes: an existing store is unchanged to the byte, comment lines included; a store
    // that didn't exist was not created; or the saved values are read back.
    if (!c.saves && c.store) {
      EXPECT_EQ(ReadFile(store), c.store);
    } else if (!c.saves) {
      EXPECT_FALSE(std::filesystem::exists(store));
    } else {
      EXPECT_EQ(StoredValues(), c.stored);
    }
  }
}

// OK with a store that can't be written (here a folder stands where the file goes): the
// form says so, and its result is that nothing was saved.
TEST(OptionsTerminal, OkWithAStoreThatCantBeWrittenSaysSoAndSavesNothing) {
  const std::string store = UsePrivateStore();
  std::filesystem::create_directory(store);
  Session session(store);
  ASSERT_TRUE(session.Started()) << "forkpty failed";
  for (const Step& step : Then(KeepDefaults(), {Type(kButtons, "OK")})) {
    ASSERT_TRUE(session.Await(step.await)) << session.Transcript();
    session.Take(step);
  }
  // Awaited before Finish, which reads the remaining output without checking it.
  EXPECT_TRUE(session.Await("The settings could not be saved")) << session.Transcript();
  EXPECT_EQ(session.Finish(), 0) << session.Transcript();
  // The failed save must not have replaced the folder with a file.
  EXPECT_TRUE(std::filesystem::is_directory(store));
}

TEST(OptionsTerminal, WithoutAControllingTerminalItShowsNothing) {
  const std::string store = UsePrivateStore();
  const std::string text = "Volume=5\n";
  WriteStore(store, text);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // An alarm isn't inherited through fork, so the child sets its own. Death by SIGALRM makes
    // ExitCode give -1, which fails the test.
    alarm(60);  // a dialog that waits for input it can't get dies rather than hangs the test
    // A new session has no controlling terminal, even when the test itself was started from one.
    // The code 99 keeps a failed setsid from passing for the expected 0.
    if (setsid() < 0) _exit(99);
    RunDialogAndExit(store);
  }
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(ReadFile(store), text);
}

}  // namespace
}  // namespace trelkin
