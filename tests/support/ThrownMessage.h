#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace VLKTest {

// Runs `action` and returns the message of the E it throws, after checking that
// it was raised in `unit` (when given) and at `line` (when not 0). When nothing
// is thrown the running test fails and the result is empty; an exception of
// another type leaves the test through gtest's own handler.
template <class E, class F> std::string thrownMessage(F&& action, const char* unit = nullptr, int line = 0)
{
    try {
        action();
    } catch (const E& e) {
        if (unit != nullptr) {
            EXPECT_EQ(e.file(), unit) << e.message();
        }
        if (line != 0) {
            EXPECT_EQ(e.line(), line) << e.message();
        }
        return e.message();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

// Expects `action` to throw an E of `unit` (at `line` when not 0) whose whole
// message is `message`.
template <class E, class F> void expectThrow(F&& action, const char* unit, const std::string& message, int line = 0)
{
    EXPECT_EQ(thrownMessage<E>(std::forward<F>(action), unit, line), message);
}

} // namespace VLKTest
