#include "pipeline/service_resources.h"

#include "log/agent_log.h"

namespace halyard {

namespace {

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

void set_attribute(Resource& resource, const std::string& key, std::string value) {
  for (ResourceAttribute& attribute : resource.attributes) {
    if (attribute.key == key) {
      attribute.text = std::move(value);
      attribute.integer.reset();
      return;
    }
  }
  resource.attributes.push_back({key, std::move(value)});
}

}  // namespace

std::string_view connection_host(std::string_view connection_name) {
  connection_name = trimmed(connection_name);
  const auto open = connection_name.rfind('(');
  if (open != std::string_view::npos && connection_name.back() == ')') {
    return trimmed(connection_name.substr(0, open));
  }
  return connection_name;
}

ServiceResources::ServiceResources(Resource process, ServiceNaming naming, Report report)
    : process_(std::move(process)), naming_(std::move(naming)), report_(std::move(report)) {}

void ServiceResources::reset(Resource process) {
  process_ = std::move(process);
  derived_.clear();
  bound_said_ = false;
  last_ = nullptr;
}

const Resource& ServiceResources::resource_for(const SpanOwner& owner) {
  if (last_ != nullptr && owner.appl_name == last_appl_ && owner.channel_name == last_channel_ &&
      owner.connection_name == last_connection_) {
    return *last_;
  }
  const std::string_view appl = trimmed(owner.appl_name);
  const bool client = !trimmed(owner.channel_name).empty();
  const Resource* chosen = &process_;
  if (client && !appl.empty()) {
    std::string key = "client\n";
    key.append(appl).append("\n").append(trimmed(owner.channel_name)).append("\n");
    key.append(connection_host(owner.connection_name));
    chosen = &derived(key, owner, true);
  } else if (!client && !appl.empty() && !naming_.configured) {
    chosen = &derived("local\n" + std::string(appl), owner, false);
  }
  last_appl_.assign(owner.appl_name);
  last_channel_.assign(owner.channel_name);
  last_connection_.assign(owner.connection_name);
  last_ = chosen;
  return *chosen;
}

const Resource& ServiceResources::derived(const std::string& key, const SpanOwner& owner,
                                          bool client) {
  if (const auto it = derived_.find(key); it != derived_.end()) return *it->second;
  if (derived_.size() >= naming_.max_services) {
    if (!bound_said_) {
      bound_said_ = true;
      report_(kWarn, "spans of " + std::to_string(naming_.max_services) +
                         " services besides the process's own are exported under their own "
                         "names (service.max_services); those of further ones, the first " +
                         std::string(trimmed(owner.appl_name)) + ", go under the process's own");
    }
    return process_;
  }
  const std::string appl(trimmed(owner.appl_name));
  std::unique_ptr<Resource> made;
  if (client) {
    const auto renamed = naming_.client_names.find(appl);
    made = std::make_unique<Resource>(
        client_resource(owner, renamed != naming_.client_names.end() ? renamed->second : appl));
  } else {
    made = std::make_unique<Resource>(renamed_process(appl));
  }
  return *derived_.emplace(key, std::move(made)).first->second;
}

Resource ServiceResources::renamed_process(std::string_view service) const {
  Resource resource = process_;
  set_attribute(resource, "service.name", std::string(service));
  return resource;
}

Resource ServiceResources::client_resource(const SpanOwner& owner,
                                           const std::string& service) const {
  // The channel agent's own host and process are not the client's.
  Resource resource;
  for (const ResourceAttribute& attribute : process_.attributes) {
    if (attribute.key == "host.name" || attribute.key == "process.pid" ||
        attribute.key == "process.executable.name") {
      continue;
    }
    resource.attributes.push_back(attribute);
  }
  set_attribute(resource, "service.name", service);
  const std::string_view host = connection_host(owner.connection_name);
  if (!host.empty()) set_attribute(resource, "client.address", std::string(host));
  set_attribute(resource, "messaging.ibmmq.channel.name", std::string(trimmed(owner.channel_name)));
  return resource;
}

}  // namespace halyard
