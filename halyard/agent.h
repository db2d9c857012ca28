// The agent of one process: its configuration, log, sampler and exporter.
// Created by i_init, started by i_start_agent, and never destroyed (it
// lives as long as the process; its exporter is flushed at exit).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_interface.h"
#include "config/config_loader.h"
#include "log/agent_log.h"
#include "pipeline/batch_processor.h"
#include "trace/sampler.h"
#include "transport/file_transport.h"

namespace halyard {

class Agent {
 public:
  Agent(LoadedOptions loaded, std::string qmgr_name);

  // Opens the log and the exporter. A log that cannot be opened leaves the
  // agent working without one; true when the agent runs.
  bool start(const std::string& product, const std::string& build_identity);

  const Options& options() const { return options_; }
  // A line for the log; one below the log's level costs a comparison.
  void log_line(int level, std::string_view text);

  // The answer to a span-context request, in a malloc'ed text the exit
  // frees; null when memory runs out.
  char* allocate_context(const SpanRequest& request);
  bool accept_span(const SpanRequest& request);
  // Hands what is queued to the exporter now and returns at once.
  void request_flush();
  // The same, then waits up to timeout until it is exported or lost; true
  // when nothing is left.
  bool flush_and_wait(std::chrono::milliseconds timeout);
  // Exports what is queued within the flush timeout and stops; with
  // threads_gone (the process ends and its other threads have been
  // stopped) it waits for nothing and says what is lost.
  void stop(bool threads_gone = false);

  void before_fork();
  void after_fork_in_parent();
  void after_fork_in_child();

 private:
  // One of halyard's own lines. A warning or an error that reaches no log
  // (none is kept, or it cannot be written) goes to standard error, so
  // that no loss goes unsaid.
  void say(int level, const std::string& text);
  Resource build_resource() const;
  // The exporters OTEL_TRACES_EXPORTER names, each with its own processor,
  // as OpenTelemetry SDKs pair them.
  // The OTLP file of spans or metrics (kind), with a line saying what
  // becomes of them when its directory is refused.
  std::unique_ptr<FileTransport> file_transport(const std::string& path, const char* kind,
                                                const char* what);
  // The metrics' exporter, or null when none is configured or possible.
  std::unique_ptr<MetricsExport> start_metrics();
  void start_exporters();

  Options options_;
  std::vector<std::string> problems_;
  std::vector<std::string> config_errors_;
  std::string config_source_;
  std::string qmgr_name_;
  std::string product_;
  std::string build_identity_;
  // service.instance.id: new in every process, a forked child included.
  std::string instance_id_;
  Sampler sampler_;
  std::unique_ptr<AgentLog> log_;
  std::vector<std::unique_ptr<BatchProcessor>> processors_;
  std::atomic<bool> started_{false};
};

// The process's agent, created on first use.
Agent* process_agent(const char* qmgr_name);
Agent* existing_agent();

}  // namespace halyard
