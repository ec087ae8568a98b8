// The application context over the fixture pages, for the shell's tests.
#pragma once

#include <gtest/gtest.h>

#include "app_context/app_context.h"

const qb::app_context::AssetTable& fixture_pages();

namespace qb::test {

inline app_context::AppContext fixture_context() {
  auto context = app_context::build_app_context(fixture_pages());
  EXPECT_TRUE(context.has_value()) << context.error();
  return *context;
}

}  // namespace qb::test
