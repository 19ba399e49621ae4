// The error number a call raises, for tables of failing cases.
#pragma once

#include "errors/basic_error.hpp"

namespace galvinor::test {

inline constexpr int no_error = 0;

// Runs the call and gives the error number it raised, or no_error.
template <typename Call>
int error_from(Call&& call) {
    try {
        call();
    } catch (const BasicError& error) {
        return error.number;
    }
    return no_error;
}

}  // namespace galvinor::test
