// Shared set-up of the component tests: each test runs in a fresh scratch folder as the current
// directory, under an owner component that it fills, and leaves every session stopped.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/components/session.h"
#include "db/components/session_list.h"
#include "platform/component/component.h"
#include "platform/data/database_error.h"

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pebrio_components_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    old_folder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    owner_ = std::make_unique<platform::TComponent>(nullptr);
    owner_->SetName("Form1");
  }
  void TearDown() override {
    owner_.reset();
    Sessions().DefaultSession()->Close();
    std::filesystem::current_path(old_folder_);
    std::filesystem::remove_all(folder_);
  }

  TVUZODESession& Default() { return *Sessions().DefaultSession(); }

  std::string folder_;
  std::filesystem::path old_folder_;
  std::unique_ptr<platform::TComponent> owner_;
};

// The message of the database error action raises; "" when it raises none.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::EDatabaseError& error) {
    return error.Message();
  }
  return "";
}
