// Conventions shared by the exit functions' debug output.
#pragma once

namespace corvane {

// Ends each call's block of debug lines: 74 hyphens.
inline constexpr char kSeparatorLine[] =
    "--------------------------------------------------------------------------";
static_assert(sizeof kSeparatorLine - 1 == 74);

}  // namespace corvane
