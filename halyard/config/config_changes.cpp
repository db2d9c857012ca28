#include "config/config_changes.h"

#include "config/option_readers.h"
#include "config/option_table.h"

namespace halyard {

namespace {

// Equal as settings: the lines they are written on do not count.
bool same_value(const ConfigNode& a, const ConfigNode& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ConfigNode::Kind::kScalar: return a.text == b.text;
    case ConfigNode::Kind::kList:
      if (a.items.size() != b.items.size()) return false;
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same_value(a.items[i], b.items[i])) return false;
      }
      return true;
    case ConfigNode::Kind::kMap:
      if (a.entries.size() != b.entries.size()) return false;
      for (const ConfigEntry& entry : a.entries) {
        if (!same_value(entry.value, b[entry.name])) return false;
      }
      return true;
    default: return true;
  }
}

bool may_hold_a_secret(const std::string& key) {
  return key.starts_with("export.headers") || key.find("endpoint") != std::string::npos;
}

// The variable that sets key (section.name...) and is set, or empty.
std::string pinning_variable(const std::string& key, const EnvironmentReader& environment) {
  const auto second_dot = key.find('.', key.find('.') + 1);
  const OptionRow* row = file_option(key.substr(0, second_dot));
  if (row == nullptr) return {};
  for (std::string_view variable : {row->traces_variable, row->variable}) {
    if (variable.empty()) continue;
    const std::string name(variable);
    const char* value = environment(name.c_str());
    if (value != nullptr && !trim(value).empty()) return name;
  }
  return {};
}

std::string shown(const std::string& key, const ConfigNode& value) {
  if (may_hold_a_secret(key)) return key + " (changed)";
  switch (value.kind) {
    case ConfigNode::Kind::kScalar: return key + " " + echoed_value(value.text);
    case ConfigNode::Kind::kList: {
      std::string items;
      for (const ConfigNode& item : value.items) {
        if (!items.empty()) items += ", ";
        items += item.kind == ConfigNode::Kind::kScalar ? item.text : "...";
      }
      return key + " [" + echoed_value(items) + "]";
    }
    case ConfigNode::Kind::kNull: return key + " (empty)";
    default: return key + " (changed)";
  }
}

void compare(const std::string& prefix, const ConfigNode& before, const ConfigNode& after,
             const EnvironmentReader& environment, std::vector<std::string>& changes) {
  auto key_of = [&](const std::string& name) {
    return prefix.empty() ? name : prefix + "." + echoed_name(name);
  };
  auto say = [&](const std::string& key, std::string fragment) {
    if (const std::string variable = pinning_variable(key, environment); !variable.empty()) {
      fragment = key + " (" + variable + " is set and wins: unchanged)";
    }
    changes.push_back(std::move(fragment));
  };
  for (const ConfigEntry& entry : after.entries) {
    const std::string key = key_of(entry.name);
    const ConfigNode& old = before[entry.name];
    if (same_value(old, entry.value)) continue;
    if (entry.value.is_map() && (old.is_map() || !old)) {
      compare(key, old, entry.value, environment, changes);
    } else {
      say(key, shown(key, entry.value));
    }
  }
  for (const ConfigEntry& entry : before.entries) {
    if (after[entry.name]) continue;
    const std::string key = key_of(entry.name);
    if (entry.value.is_map()) {
      compare(key, entry.value, ConfigNode{}, environment, changes);
    } else {
      say(key, key + " (removed)");
    }
  }
}

}  // namespace

std::vector<std::string> changed_settings(const ConfigNode& before, const ConfigNode& after,
                                          const EnvironmentReader& environment) {
  std::vector<std::string> changes;
  compare("", before, after, environment, changes);
  return changes;
}

}  // namespace halyard
