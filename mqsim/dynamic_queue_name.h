// The name of the queue that MQOPEN of a model queue creates: DynamicQName
// as the application gave it, a trailing asterisk replaced by characters
// that make the name unique at the queue manager.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mqsim {

// The name, or nothing when DynamicQName is not valid: blank, an asterisk
// anywhere but last, or after position 33 (the generated part needs the
// room). `in_use` says whether a queue of a name exists already.
std::optional<std::string> dynamic_queue_name(
    std::string_view requested, const std::function<bool(const std::string&)>& in_use);

}  // namespace mqsim
