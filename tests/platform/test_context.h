// The application context over the fixture pages, for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/app_context.h"

const qb::platform::AssetTable& fixture_pages();

namespace qb::test {

inline platform::AppContext fixture_context() {
  auto context = platform::build_app_context(fixture_pages());
  EXPECT_TRUE(context.has_value()) << context.error();
  return *context;
}

}  // namespace qb::test
