// The agent of one process: its configuration, log, sampler and exporter.
// Created by i_init, started by i_start_agent, and never destroyed (it
// lives as long as the process; its exporter is flushed at exit). Its
// settings, sampler and exporters are each replaced whole when the
// configuration file changes (settings/switched.h), so that the exit's
// calls on MQ's threads never wait for a re-read.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_interface.h"
#include "config/config_loader.h"
#include "config/config_watch.h"
#include "log/agent_log.h"
#include "pipeline/batch_processor.h"
#include "settings/switched.h"
#include "trace/sampler.h"
#include "transport/file_transport.h"

namespace halyard {

// Where the options come from: what load_options() reads at the start and
// at every re-read.
struct OptionsSource {
  EnvironmentReader environment;
  std::string library_directory;
};

class Agent {
 public:
  // loaded: what source gave at the process's start.
  Agent(LoadedOptions loaded, std::string qmgr_name, OptionsSource source);

  // Opens the log and the exporter, and starts watching the configuration
  // file. A log that cannot be opened leaves the agent working without
  // one; true when the agent runs.
  bool start(const std::string& product, const std::string& build_identity);

  // The settings in effect now, kept as they are while held: what the
  // exit's calls answer from (a connection reads them as it starts).
  Switched<const Options>::Held settings() const { return options_.hold(); }
  // A line for the log; one below the log's level costs a comparison.
  void log_line(int level, std::string_view text);

  // Reads the configuration again, as at the start, and applies what
  // changed (agent_reread.cpp): on the watch's thread when the file
  // changes; tests call it themselves. A file that cannot be used keeps
  // the settings in use.
  void reread_config();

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
  using Processors = std::vector<std::unique_ptr<BatchProcessor>>;

  // One of halyard's own lines. A warning or an error that reaches no log
  // (none is kept, or it cannot be written) goes to standard error, so
  // that no loss goes unsaid.
  void say(int level, const std::string& text);
  Resource build_resource(const Options& options) const;
  // The exporters OTEL_TRACES_EXPORTER names, each with its own processor,
  // as OpenTelemetry SDKs pair them.
  Processors make_exporters(const Options& options);
  // The OTLP file of spans or metrics (kind), with a line saying what
  // becomes of them when its directory is refused.
  std::unique_ptr<FileTransport> file_transport(const Options& options, const std::string& path,
                                                const char* kind, const char* what);
  // The metrics' exporter, or null when none is configured or possible.
  std::unique_ptr<MetricsExport> start_metrics(const Options& options);
  // Watches the configuration file, unless there is none to watch or
  // options say never.
  void start_watch(const Options& options);

  // What a re-read does (agent_reread.cpp).
  // The line that says what changed and when it applies.
  std::string change_line(const LoadedOptions& loaded, const Options& before) const;
  // Starts the exporters after's settings give; the ones replaced export
  // what they hold and stop.
  void switch_exporters(const Options& after, const Options& before);
  // Exports what old holds (no span reaches it any more) and stops it.
  void retire(Processors& old, const Options& before);

  Switched<const Options> options_;
  std::vector<std::string> problems_;
  std::vector<std::string> config_errors_;
  std::string config_source_;
  OptionsSource source_;
  // The file as the settings in use read it, and the mistakes of the
  // last reading refused (said once however often it is looked at).
  ConfigNode config_file_;
  std::string config_path_;
  std::optional<os::FileIdentity> config_identity_;
  std::vector<std::string> refused_errors_;
  bool config_gone_said_ = false;
  std::string qmgr_name_;
  std::string product_;
  std::string build_identity_;
  // service.instance.id: new in every process, a forked child included.
  std::string instance_id_;
  Switched<const Sampler> sampler_;
  std::unique_ptr<AgentLog> log_;
  Switched<Processors> processors_;
  std::atomic<bool> started_{false};

  std::unique_ptr<ConfigWatch> watch_;
  // A forked child watches the file again from its first span on.
  std::atomic<bool> watch_after_fork_{false};
  // One re-read at a time, and none across a fork.
  std::mutex reread_mutex_;
  // The exporters a re-read is retiring, which the process's end hurries.
  std::mutex retiring_mutex_;
  Processors* retiring_ = nullptr;
  std::chrono::milliseconds retiring_flush_timeout_{0};
  bool ending_ = false;
};

// The process's agent, created on first use.
Agent* process_agent(const char* qmgr_name);
Agent* existing_agent();

}  // namespace halyard
