#include "agent.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "files/own_file.h"
#include "platform/os.h"
#include "settings/version.h"
#include "trace/ids.h"
#include "trace/span_contexts.h"
#include "transport/console_transport.h"
#include "transport/file_transport.h"
#include "transport/http_transport.h"

namespace halyard {

namespace {

std::mutex g_agent_mutex;              // creation only; readers use the atomic
std::atomic<Agent*> g_agent{nullptr};  // deliberately never deleted: see agent.h

void flush_at_exit() {
  if (Agent* agent = existing_agent()) agent->stop(os::other_threads_stopped_for_exit());
}

void before_fork() {
  if (Agent* agent = existing_agent()) agent->before_fork();
}
void after_fork_in_parent() {
  if (Agent* agent = existing_agent()) agent->after_fork_in_parent();
}
void after_fork_in_child() {
  reseed_ids_after_fork();
  if (Agent* agent = existing_agent()) agent->after_fork_in_child();
}

std::string text_or_empty(const char* text) { return text != nullptr ? text : std::string(); }

std::unique_ptr<Transport> make_otlp_transport(const ExportOptions& options) {
  return std::make_unique<HttpTransport>(options);
}

}  // namespace

Agent* process_agent(const char* qmgr_name) {
  if (Agent* agent = g_agent.load(std::memory_order_acquire)) return agent;
  std::lock_guard lock(g_agent_mutex);
  if (g_agent.load() == nullptr) {
    OptionsSource source{&std::getenv, os::library_directory()};
    LoadedOptions loaded = load_options(source.environment, source.library_directory);
    g_agent.store(new Agent(std::move(loaded), text_or_empty(qmgr_name), std::move(source)),
                  std::memory_order_release);
  }
  return g_agent.load();
}

Agent* existing_agent() { return g_agent.load(std::memory_order_acquire); }

Agent::Agent(LoadedOptions loaded, std::string qmgr_name, OptionsSource source)
    : options_(std::make_unique<const Options>(loaded.options)),
      problems_(std::move(loaded.problems)),
      config_errors_(std::move(loaded.errors)),
      config_source_(std::move(loaded.source)),
      source_(std::move(source)),
      config_file_(std::move(loaded.file)),
      config_path_(std::move(loaded.path)),
      config_identity_(loaded.identity),
      refused_errors_(config_errors_),
      qmgr_name_(std::move(qmgr_name)),
      instance_id_(new_instance_id()),
      sampler_(std::make_unique<const Sampler>(loaded.options.sampling)),
      processors_(std::make_unique<Processors>()) {}

Resource Agent::build_resource(const Options& options) const {
  Resource resource;
  auto add = [&](const std::string& key, const std::string& value,
                 std::optional<std::int64_t> integer = std::nullopt) {
    for (const ResourceAttribute& existing : resource.attributes) {
      if (existing.key == key) return;
    }
    resource.attributes.push_back({key, value, integer});
  };
  add("service.name", options.service_name);
  // What the user gives (OTEL_RESOURCE_ATTRIBUTES, the file's) wins over
  // what halyard finds, as an SDK's resource from the environment wins
  // over its defaults; the process id stays the process's own, an integer.
  for (const auto& [key, value] : options.resource_attributes) {
    if (key != "process.pid") add(key, value);
  }
  add("service.instance.id", instance_id_);
  add("host.name", options.exit.host_name);
  if (!qmgr_name_.empty()) add("messaging.ibmmq.qmgr.name", qmgr_name_);
  add("process.pid", std::to_string(os::process_id()), os::process_id());
  add("process.executable.name", os::executable_name());
  if (!product_.empty()) add("halyard.product", product_);
  if (!build_identity_.empty()) add("halyard.exit.build", build_identity_);
  add("telemetry.sdk.name", "halyard");
  add("telemetry.sdk.language", "cpp");
  add("telemetry.sdk.version", HALYARD_VERSION);
  return resource;
}

Agent::Processors Agent::make_exporters(const Options& options) {
  const ExportOptions& x = options.exporting;
  std::vector<std::unique_ptr<Transport>> transports;
  Processors processors;
  if (options.disabled) {
    log_->write(kInfo,
                "tracing is switched off (OTEL_SDK_DISABLED): the exit traces no message and "
                "nothing is exported");
    return processors;
  }
  if (x.otlp && x.traces_endpoint.empty()) {
    // Even when its directory is refused: each export then fails with the
    // reason, so that the spans handed over are counted as lost.
    transports.push_back(
        file_transport(options, x.file, "span", "spans are dropped, each counted as lost"));
  } else if (x.otlp) {
    transports.push_back(make_otlp_transport(x));
  }
  if (x.console) transports.push_back(std::make_unique<ConsoleTransport>());
  if (transports.empty() && !x.otlp) {
    log_->write(kInfo,
                "no exporter is configured (OTEL_TRACES_EXPORTER=none): spans are not exported");
  }
  // The metrics are measured from the spans one processor exports: the
  // first.
  std::unique_ptr<MetricsExport> metrics = start_metrics(options);
  if (metrics && transports.empty()) {
    log_->write(kInfo,
                "no metrics are made: they are measured from the spans halyard exports, and "
                "spans are not exported");
  }
  for (auto& transport : transports) {
    log_->write(kInfo, "spans go to " + transport->describe());
    processors.push_back(std::make_unique<BatchProcessor>(
        x, build_resource(options), std::move(transport),
        [this](int level, const std::string& text) { say(level, text); }, options.services,
        std::move(metrics)));
  }
  return processors;
}

std::unique_ptr<FileTransport> Agent::file_transport(const Options& options,
                                                     const std::string& path, const char* kind,
                                                     const char* what) {
  auto transport = std::make_unique<FileTransport>(path, options.exporting.file_max_bytes);
  if (!transport->refusal().empty()) {
    say(kError, "the directory " + directory_of(path) + " " + transport->refusal() + ": no " +
                    kind +
                    " file is kept there, and as no OTLP endpoint is configured "
                    "(OTEL_EXPORTER_OTLP_ENDPOINT) the " +
                    what);
  }
  return transport;
}

std::unique_ptr<MetricsExport> Agent::start_metrics(const Options& options) {
  const MetricsOptions& m = options.metrics;
  std::unique_ptr<Transport> transport;
  if (m.otlp && m.connection.traces_endpoint.empty()) {
    auto file = file_transport(options, m.file, "metrics", "metrics are dropped");
    if (!file->refusal().empty()) return nullptr;
    transport = std::move(file);
  } else if (m.otlp) {
    transport = std::make_unique<HttpTransport>(m.connection, kGrpcMetricsExportPath);
  } else if (m.console) {
    transport = std::make_unique<ConsoleTransport>();
  } else {
    log_->write(kInfo, "no metrics exporter is configured (OTEL_METRICS_EXPORTER=none)");
    return nullptr;
  }
  log_->write(kInfo, "metrics go to " + transport->describe() + " every " +
                         std::to_string(m.interval.count()) + " ms" +
                         (m.otlp && m.console
                              ? " (OTEL_METRICS_EXPORTER names the console too: the metrics "
                                "have one exporter, otlp)"
                              : ""));
  return std::make_unique<MetricsExport>(
      m, std::move(transport), [this](int level, const std::string& text) { say(level, text); });
}

bool Agent::start(const std::string& product, const std::string& build_identity) {
  if (started_.load()) return true;
  product_ = product;
  build_identity_ = build_identity;
  const auto options = settings();
  // A directory that cannot hold the log is said on standard error.
  log_ = std::make_unique<AgentLog>(options->log.file, options->exit.log_level,
                                    options->log.max_bytes);
  log_->write(kInfo, "halyard " HALYARD_VERSION " starting for " +
                         (product.empty() ? "?" : product) + " queue manager " +
                         (qmgr_name_.empty() ? "?" : qmgr_name_) + ", service " +
                         options->service_name +
                         (config_source_.empty() ? "" : ", configuration " + config_source_));
  for (const auto& error : config_errors_) say(kError, error);
  for (const auto& problem : problems_) say(kWarn, problem);
  processors_.replace(std::make_unique<Processors>(make_exporters(*options)));
  start_watch(*options);

  static std::once_flag hooks;
  std::call_once(hooks, [] {
    std::atexit(&flush_at_exit);
    os::on_fork(&halyard::before_fork, &halyard::after_fork_in_parent,
                &halyard::after_fork_in_child);
  });
  started_ = true;
  return true;
}

void Agent::say(int level, const std::string& text) {
  if (!log_->write(level, text) && level >= kWarn) {
    std::fprintf(stderr, "halyard: %s\n", text.c_str());
  }
}

void Agent::log_line(int level, std::string_view text) {
  if (log_) log_->write(level, text);
}

char* Agent::allocate_context(const SpanRequest& request) {
  auto* text = static_cast<char*>(std::malloc(kSpanContextTextSize));
  if (text != nullptr) write_span_context(request, *sampler_.hold(), text);
  return text;
}

bool Agent::accept_span(const SpanRequest& request) {
  if (!started_.load()) return false;
  if (watch_after_fork_.load(std::memory_order_relaxed) && watch_after_fork_.exchange(false)) {
    watch_->start();
  }
  // The exit reports a span only with the decision it was started with.
  if (request.sampled != nullptr && request.sampled[0] == '0') return true;
  // A span without a usable id gets one here, once, so that every
  // exporter shows the same (the OTLP encoders would each make their own).
  const SpanRequest* handed = &request;
  SpanRequest with_id;
  char span_id[kSpanIdLength + 1];
  if (request.spanId == nullptr || !valid_span_id(request.spanId)) {
    write_new_span_id(span_id);
    span_id[kSpanIdLength] = '\0';
    with_id = request;
    with_id.spanId = span_id;
    handed = &with_id;
  }
  // Without a usable destination the spans are dropped, as said at start.
  const auto processors = processors_.hold();
  for (const auto& processor : *processors) processor->submit(*handed);
  return true;
}

void Agent::request_flush() {
  if (!started_.load()) return;
  const auto processors = processors_.hold();
  for (const auto& processor : *processors) processor->request_flush();
}

bool Agent::flush_and_wait(std::chrono::milliseconds timeout) {
  if (!started_.load()) return true;
  // One deadline for all.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool done = true;
  const auto processors = processors_.hold();
  for (const auto& processor : *processors) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    done = processor->flush(std::max(left, std::chrono::milliseconds(0))) && done;
  }
  return done;
}

void Agent::stop(bool threads_gone) {
  {
    // Exporters a re-read is retiring end as the process does.
    std::lock_guard lock(retiring_mutex_);
    ending_ = true;
    if (retiring_ != nullptr && !threads_gone) {
      for (const auto& processor : *retiring_) processor->begin_shutdown(retiring_flush_timeout_);
    }
  }
  if (watch_) watch_->stop(threads_gone);
  const auto options = settings();
  const auto processors = processors_.hold();
  if (threads_gone) {
    if (log_) log_->never_wait();
  } else {
    // The processors flush side by side: stopping one does not wait for
    // the others, so that the whole wait stays within the flush timeout.
    for (const auto& processor : *processors) {
      processor->begin_shutdown(options->exporting.flush_timeout);
    }
  }
  for (const auto& processor : *processors) {
    processor->shutdown(options->exporting.flush_timeout, threads_gone);
  }
}

void Agent::before_fork() {
  // No re-read is half done in the child.
  reread_mutex_.lock();
  retiring_mutex_.lock();
  if (log_) log_->lock_for_fork();
  const auto processors = processors_.hold();
  for (const auto& processor : *processors) processor->before_fork();
}

void Agent::after_fork_in_parent() {
  {
    const auto processors = processors_.hold();
    for (const auto& processor : *processors) processor->after_fork_in_parent();
  }
  if (log_) log_->unlock_after_fork();
  retiring_mutex_.unlock();
  reread_mutex_.unlock();
}

void Agent::after_fork_in_child() {
  // The child is a process of its own: its own instance id and pid. No
  // thread of the parent's is in it, holding a value or retiring exporters
  // (those stay the parent's).
  instance_id_ = new_instance_id();
  options_.forget_holders_after_fork();
  sampler_.forget_holders_after_fork();
  processors_.forget_holders_after_fork();
  {
    const auto options = settings();
    const auto processors = processors_.hold();
    for (const auto& processor : *processors) {
      processor->after_fork_in_child(build_resource(*options));
    }
  }
  if (log_) log_->unlock_after_fork();
  retiring_ = nullptr;
  retiring_mutex_.unlock();
  reread_mutex_.unlock();
  if (watch_) {
    watch_->forget_after_fork();
    watch_after_fork_.store(true);
  }
}

}  // namespace halyard
