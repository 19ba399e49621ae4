// The printer's dots as a failing test shows them: by their coordinates.
#pragma once

#include <ostream>

#include "escp/interpreter.hpp"

namespace galvinor::escp {

inline void PrintTo(const Dot& dot, std::ostream* os) { *os << "(" << dot.x << ", " << dot.y << ")"; }

}  // namespace galvinor::escp
