#pragma once
// The plug-in loaded as the player loads it, an owner window, and the settings key
// deleted before and after, for tests that show the options dialog. They share the
// registry and the display, so they run one at a time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "options_window.h"
#include "plugin_host.h"
#include "settings_key.h"

namespace trelkin::testing {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "no X display for Wine to show the dialog on (DISPLAY is unset); "
                                        "run the tests under tools/with-xvfb.sh";
    started_ = true;
    DrawOwnFrames();
    DeleteKey();
    std::string error;
    host_ = host::PluginHost::Load(host::DefaultPluginPath(), &error);
    ASSERT_TRUE(host_) << error;
    slots().Init();
    owner_ = std::make_unique<OwnerWindow>();
    ASSERT_NE(owner_->handle(), nullptr);
  }

  void TearDown() override {
    owner_.reset();
    if (host_) slots().Quit();
    host_.reset();
    // The next test, or the next program to run in this Wine prefix, finds no settings.
    if (started_) DeleteKey();
  }

  const PluginDescriptor& slots() const { return host_->slots(); }
  HWND owner() const { return owner_->handle(); }

 private:
  bool started_ = false;
  std::unique_ptr<host::PluginHost> host_;
  std::unique_ptr<OwnerWindow> owner_;
};

}  // namespace trelkin::testing
