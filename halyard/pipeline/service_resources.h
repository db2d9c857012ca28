// Which service each span is exported under. MQ runs a queue manager's
// API exits for client connections inside the channel agent that serves
// them, one process for many client applications: their spans go under a
// resource of each client (its MQ application name, its address, the
// channel), not under the channel agent's. An application's own
// connections go under the process's resource, named after the
// connection's MQ application name when no service name is configured.
//
// Threading: resource_for() from the one exporter thread; the resources it
// gives live as long as this object.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "encoding/span_data.h"
#include "settings/options.h"

namespace halyard {

class ServiceResources : public ResourceChooser {
 public:
  using Report = std::function<void(int level, const std::string& text)>;
  ServiceResources(Resource process, ServiceNaming naming, Report report);

  const Resource& resource_for(const SpanOwner& owner) override;
  const Resource& process() const { return process_; }

  // A forked child is a process of its own: its resource, and nothing
  // derived from the parent's.
  void reset(Resource process);

 private:
  // The resource of a key made from the owner, made on first use.
  const Resource& derived(const std::string& key, const SpanOwner& owner, bool client);
  Resource client_resource(const SpanOwner& owner, const std::string& service) const;
  Resource renamed_process(std::string_view service) const;

  Resource process_;
  ServiceNaming naming_;
  Report report_;
  std::map<std::string, std::unique_ptr<Resource>> derived_;
  bool bound_said_ = false;
  // The last owner asked for and its answer: spans of one connection come
  // in runs.
  std::string last_appl_, last_channel_, last_connection_;
  const Resource* last_ = nullptr;
};

// The host of an MQ connection name, "host(port)" or "host".
std::string_view connection_host(std::string_view connection_name);

}  // namespace halyard
