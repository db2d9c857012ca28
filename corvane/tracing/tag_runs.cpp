#include "tracing/tag_runs.h"

#include <cstddef>
#include <new>

namespace corvane {

TagRuns* make_tag_runs(ExitUserArea& area) {
  area.tagRuns = new (std::nothrow) TagRuns;
  return area.tagRuns;
}

void TagRun::remember(const RunInputs& inputs, const char* tags, std::size_t written,
                      std::size_t needed) {
  // Only a whole run: every tag written, and not too long to keep.
  kept_ = inputs.usable() && written == needed && written <= kLongestRun;
  if (!kept_) return;
  try {
    inputs_.assign(inputs.bytes());
    tags_.assign(tags, written);
  } catch (const std::bad_alloc&) {
    kept_ = false;  // written in full next time
  }
}

namespace {

// The application's name as the context tags show it: none without a
// context.
struct ApplicationName {
  char text[kApplNameSize] = {};
  ApplicationName(const MQAXC* context, int32_t format) {
    if (context != nullptr) {
      application_name_for_tags(context->ApplName, sizeof context->ApplName, text, sizeof text,
                                format);
    }
  }
};

}  // namespace

void write_context_tags(ExitUserArea& area, TagWriter& w, const MQAXC* context, bool put) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (context == nullptr || runs == nullptr) {
    context_tags(w, context, ApplicationName(context, format).text, format);
    return;
  }
  // What the tags read, in runs of neighbouring fields: user, security id
  // and connection name; application name and type, process and thread;
  // the channel (read from version 2 on). The name as the tags show it
  // follows from its field and the format: it is made only when the run
  // is written.
  RunInputs inputs;
  inputs.add(format);
  const bool version2 = context->Version >= 2;
  inputs.add(version2);
  inputs.add(context->UserId, offsetof(MQAXC, LongMCAUserIdLength) - offsetof(MQAXC, UserId));
  inputs.add(context->ApplName, offsetof(MQAXC, ChannelName) - offsetof(MQAXC, ApplName));
  if (version2) inputs.add(context->ChannelName, sizeof context->ChannelName);
  (put ? runs->put_context : runs->get_context).write(w, inputs, [&] {
    return context_tag_list(w, context, ApplicationName(context, format).text, format);
  });
  w.end_object(closing_of(format));
}

void write_descriptor_tags(ExitUserArea& area, TagWriter& w, const MQMD& md, bool put) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr) {
    mqmd_tags(w, &md, format);
    return;
  }
  mqmd_id_tag(w, &md, format);
  // What the tags from the correlation id to the application name read,
  // in runs of neighbouring fields: type to persistence; correlation id
  // to user; application type and name; from version 2 on, group id to
  // flags.
  RunInputs inputs;
  inputs.add(format);
  const bool version2 = md.Version >= 2;
  inputs.add(version2);
  inputs.add(&md.MsgType, offsetof(MQMD, MsgId) - offsetof(MQMD, MsgType));
  inputs.add(md.CorrelId, offsetof(MQMD, AccountingToken) - offsetof(MQMD, CorrelId));
  inputs.add(&md.PutApplType, offsetof(MQMD, PutDate) - offsetof(MQMD, PutApplType));
  if (version2) inputs.add(md.GroupId, offsetof(MQMD, OriginalLength) - offsetof(MQMD, GroupId));
  TagRun& run = put ? runs->put_descriptor : runs->get_descriptor;
  run.write(w, inputs, [&] { return mqmd_middle_tags(w, &md, format); });
  mqmd_time_tags(w, &md, format);
}

void write_put_options_tags(ExitUserArea& area, TagWriter& w, const MQPMO& pmo) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr) {
    pmo_tags(w, &pmo, format);
    return;
  }
  // The resolved names, the options and the version: the same for every
  // put of an open queue.
  RunInputs inputs;
  inputs.add(format);
  inputs.add(pmo.Version);
  inputs.add(pmo.Options);
  inputs.add(pmo.ResolvedQName, sizeof pmo.ResolvedQName);
  inputs.add(pmo.ResolvedQMgrName, sizeof pmo.ResolvedQMgrName);
  runs->put_options.write(w, inputs, [&] { return pmo_tags(w, &pmo, format); });
}

void write_get_options_tags(ExitUserArea& area, TagWriter& w, const MQGMO& gmo) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr) {
    gmo_tags(w, &gmo, format);
    return;
  }
  // The resolved queue, the version, the options, the wait and, from
  // version 2 on, the match options.
  RunInputs inputs;
  inputs.add(format);
  inputs.add(gmo.Version);
  inputs.add(gmo.Options);
  inputs.add(gmo.WaitInterval);
  inputs.add(gmo.ResolvedQName, sizeof gmo.ResolvedQName);
  if (gmo.Version >= 2) inputs.add(gmo.MatchOptions);
  runs->get_options.write(w, inputs, [&] { return gmo_tags(w, &gmo, format); });
}

}  // namespace corvane
