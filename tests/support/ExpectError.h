// Checks that a call refuses with one error type and exactly one message, for any test (standard
// C++ and GoogleTest only):
//   EXPECT_TRUE(ThrowsError<ECorruptFile>([&] { c.LoadFromFile(path); }, "File is corrupt."));
// The failure says what happened instead: no error, another message, or another error type.
#pragma once

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace TestSupport {

// The readable name of an error's dynamic type.
inline std::string TypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : type.name();
}

}  // namespace TestSupport

// Success when `call` throws an E (or an error derived from E) whose what() is `message`.
template <typename E, typename Call>
::testing::AssertionResult ThrowsError(Call&& call, std::string_view message) {
  const std::string expected = TestSupport::TypeName(typeid(E)) + " \"" + std::string(message) + "\"";
  try {
    call();
  } catch (const E& error) {
    if (std::string_view(error.what()) == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "threw " << TestSupport::TypeName(typeid(error)) << " \""
                                         << error.what() << "\", expected " << expected;
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << "threw " << TestSupport::TypeName(typeid(error)) << " \""
                                         << error.what() << "\", expected " << expected;
  } catch (...) {
    return ::testing::AssertionFailure()
           << "threw something that is no std::exception, expected " << expected;
  }
  return ::testing::AssertionFailure() << "threw nothing, expected " << expected;
}

// What a call refuses with: the error's what(), or "accepted" when it throws nothing. For tables
// of calls where the refusal text is the whole check.
inline std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "accepted";
}
