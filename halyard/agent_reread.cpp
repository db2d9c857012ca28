// What the agent does when its configuration file changes: it reads it
// again as at the start (load_options, the variables winning as before),
// and replaces what changed. The exit reads its settings as a connection
// starts, so new connections follow the new ones and open connections keep
// theirs; the sampler decides from the next span on; halyard's log level
// changes at once; a change of the export starts new exporters, and the
// ones replaced export the spans they hold, once, and stop. A file that
// cannot be used keeps the settings in use, said once.
#include <algorithm>

#include "agent.h"
#include "config/config_changes.h"
#include "config/option_readers.h"

namespace halyard {

namespace {

// What goes into the exporters: their connection, batching, the resource
// and the metrics.
bool export_differs(const Options& a, const Options& b) {
  return a.disabled != b.disabled || a.service_name != b.service_name ||
         a.resource_attributes != b.resource_attributes || a.services != b.services ||
         a.exit.host_name != b.exit.host_name || !(a.exporting == b.exporting) ||
         !(a.metrics == b.metrics);
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

// How long the exporters a switch replaces have to export what they hold:
// as long as one export may take.
std::chrono::milliseconds retire_timeout(const ExportOptions& x) {
  return x.export_timeout.count() == 0 ? std::chrono::hours(24) : x.export_timeout;
}

}  // namespace

void Agent::start_watch(const Options& options) {
  if (config_path_.empty() || options.config_poll.count() == 0) return;
  watch_ = std::make_unique<ConfigWatch>(
      config_path_, config_identity_,
      ConfigWatch::Hooks{[this] { return settings()->config_poll; }, [this] { reread_config(); }});
}

void Agent::reread_config() {
  LoadedOptions loaded = load_options(source_.environment, source_.library_directory);
  std::unique_lock lock(reread_mutex_);
  const std::string file = "configuration file " + echoed_name(loaded.path);
  if (!loaded.errors.empty()) {
    // The same words as at the start, and what happens now instead.
    if (loaded.errors != refused_errors_) {
      const std::size_t more = loaded.errors.size() - 1;
      say(kError, with_settings_kept(loaded.errors.front()) +
                      (more == 0 ? "" : " (and " + std::to_string(more) + " more mistakes)"));
    }
    refused_errors_ = std::move(loaded.errors);
    return;
  }
  refused_errors_.clear();
  if (loaded.source.empty() && !config_source_.empty()) {
    // Perhaps it is being replaced: what it said stays until it is back.
    if (!config_gone_said_) {
      say(kWarn, file + ": is gone; the settings in use are kept until it is back");
    }
    config_gone_said_ = true;
    return;
  }
  config_gone_said_ = false;
  for (const std::string& problem : loaded.problems) {
    if (std::find(problems_.begin(), problems_.end(), problem) == problems_.end()) {
      say(kWarn, problem);
    }
  }
  problems_ = loaded.problems;
  const Options before = *settings();
  const Options& after = loaded.options;
  const std::string line = change_line(loaded, before);
  config_file_ = std::move(loaded.file);
  config_source_ = loaded.source;
  // Said once all is in effect, at the level that lets it through, the old
  // or the new one: what starts after the line follows the new settings.
  const bool louder = after.exit.log_level < before.exit.log_level;
  if (louder) log_->set_level(after.exit.log_level);
  std::unique_ptr<Processors> replaced;
  if (!(after == before)) {
    options_.replace(std::make_unique<const Options>(after));
    if (!(after.sampling == before.sampling)) {
      sampler_.replace(std::make_unique<const Sampler>(after.sampling));
    }
    if (export_differs(before, after)) {
      replaced = processors_.replace(std::make_unique<Processors>(make_exporters(after)));
    }
  }
  say(kInfo, line);
  if (!louder) log_->set_level(after.exit.log_level);
  if (replaced) {
    // A fork need not wait for the old exporters' last exports.
    lock.unlock();
    retire(*replaced, before);
  }
}

std::string Agent::change_line(const LoadedOptions& loaded, const Options& before) const {
  const Options& after = loaded.options;
  const std::vector<std::string> changes =
      changed_settings(config_file_, loaded.file, source_.environment);
  std::string line = "configuration file " + echoed_name(loaded.path) + " re-read: ";
  line += changes.empty() ? "no setting changed" : joined(changes, ", ");
  if (after == before) return line + (changes.empty() ? "" : "; nothing in effect changes");
  std::vector<std::string> when;
  if (!(after.exit == before.exit)) {
    when.push_back(
        "the exit's settings apply to connections that start from now on, open connections "
        "keep theirs");
  }
  if (export_differs(before, after)) {
    when.push_back(
        "new spans go to the new export, those already queued are exported by the one they "
        "were queued for");
  }
  if (!(after.log == before.log)) {
    when.push_back("log.file and log.max_bytes apply when the process starts again");
  }
  return line + (when.empty() ? "" : "; " + joined(when, "; "));
}

void Agent::retire(Processors& old, const Options& before) {
  const auto timeout = retire_timeout(before.exporting);
  {
    std::lock_guard lock(retiring_mutex_);
    retiring_ = &old;
    retiring_flush_timeout_ = before.exporting.flush_timeout;
    if (ending_) {
      for (const auto& processor : old) processor->begin_shutdown(retiring_flush_timeout_);
    }
  }
  // No span reaches them any more: what they hold goes now, side by side,
  // within one deadline, unless the process's end hurries them.
  for (const auto& processor : old) processor->request_flush();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& processor : old) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    processor->flush(std::max(left, std::chrono::milliseconds(0)));
  }
  {
    std::lock_guard lock(retiring_mutex_);
    retiring_ = nullptr;
  }
  // Each says what became of its spans: by now, every one was exported or
  // counted as lost.
  for (const auto& processor : old) processor->shutdown(before.exporting.flush_timeout);
}

}  // namespace halyard
