/*
 * Opens the C maths library, binds functions from it by name and type, and checks the exact error
 * text when a library or a function in it is absent.
 */
#include "core/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace norva {
namespace {

TEST(SharedLibrary, BindsAFunctionWithTheTypeItsHeaderGives) {
  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm.ok()) << libm.error();
  auto cosine = libm->function<double(double)>("cos");
  ASSERT_TRUE(cosine.ok()) << cosine.error();
  EXPECT_DOUBLE_EQ((*cosine)(0.0), std::cos(0.0));

  // Handed over, the library stays open for its new holder only.
  SharedLibrary moved = std::move(libm).value();
  EXPECT_EQ(moved.soname(), "libm.so.6");
  EXPECT_TRUE(moved.function<double(double)>("sin").ok());
}

TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing) {
  auto absent = SharedLibrary::open("libnorva-absent.so.1");
  ASSERT_FALSE(absent.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test; the loader's own
  // wording after it is left open.
  EXPECT_EQ(absent.error().rfind("libnorva-absent.so.1 could not be loaded: ", 0), 0u)
      << absent.error();

  auto libm = SharedLibrary::open("libm.so.6");
  ASSERT_TRUE(libm.ok());
  auto none = libm->function<void()>("norva_no_such_function");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "libm.so.6 could not be loaded: it has no norva_no_such_function");
}

}  // namespace
}  // namespace norva
