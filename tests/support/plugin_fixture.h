#pragma once
// The plug-in loaded from its file for one test, as the player loads it, with a private
// settings store, Init before and Quit after.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plugin_host.h"
#include "support/test_env.h"

namespace trelkin::testing {

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    host_ = host::PluginHost::Load(host::DefaultPluginPath(), &error);
    ASSERT_NE(host_, nullptr) << error;
    store_ = UsePrivateStore();
    slots().Init();
  }
  void TearDown() override {
    if (host_) slots().Quit();
  }
  const PluginDescriptor& slots() const { return host_->slots(); }

  std::unique_ptr<host::PluginHost> host_;
  std::string store_;
};

}  // namespace trelkin::testing
