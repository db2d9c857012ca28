#include "tracing/tag_runs.h"

#include <new>

namespace corvane {

// The connection's runs, made on first use; null when there is no memory
// for them (the tags are then written in full).
TagRuns* tag_runs_of(ExitUserArea& area) {
  if (area.tagRuns == nullptr) area.tagRuns = new (std::nothrow) TagRuns;
  return area.tagRuns;
}

void TagRun::remember(const RunInputs& inputs, const char* tags, std::size_t written,
                      std::size_t needed) {
  // Only a whole run: every tag written, and room to keep it.
  kept_ = inputs.usable() && written == needed && written <= sizeof tags_;
  if (!kept_) return;
  inputs_size_ = inputs.bytes().size();
  std::memcpy(inputs_, inputs.bytes().data(), inputs_size_);
  std::memcpy(tags_, tags, written);
  tags_size_ = written;
}

void write_context_tags(ExitUserArea& area, TagWriter& w, const MQAXC* context,
                        const char* appl_name) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (context == nullptr || runs == nullptr) {
    context_tags(w, context, appl_name, format);
    return;
  }
  RunInputs inputs;
  inputs.add(format);
  const bool version2 = context->Version >= 2;  // the channel is read from version 2 on
  inputs.add(version2);
  inputs.add(context->UserId, sizeof context->UserId);
  inputs.add(context->SecurityId, sizeof context->SecurityId);
  inputs.add(context->ConnectionName, sizeof context->ConnectionName);
  inputs.add(context->ApplType);
  inputs.add(context->ProcessId);
  inputs.add(context->ThreadId);
  if (version2) inputs.add(context->ChannelName, sizeof context->ChannelName);
  const std::size_t name_length = appl_name != nullptr ? std::strlen(appl_name) : 0;
  inputs.add(name_length);
  inputs.add(appl_name, name_length);
  runs->context.write(w, inputs, [&] { return context_tag_list(w, context, appl_name, format); });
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
  // Everything from the correlation id to the application name, as read.
  RunInputs inputs;
  inputs.add(format);
  const bool version2 = md.Version >= 2;  // group and segment fields from version 2 on
  inputs.add(version2);
  inputs.add(md.MsgType);
  inputs.add(md.Expiry);
  inputs.add(md.Feedback);
  inputs.add(md.Encoding);
  inputs.add(md.CodedCharSetId);
  inputs.add(md.Format, sizeof md.Format);
  inputs.add(md.Priority);
  inputs.add(md.Persistence);
  inputs.add(md.CorrelId, sizeof md.CorrelId);
  inputs.add(md.BackoutCount);
  inputs.add(md.ReplyToQ, sizeof md.ReplyToQ);
  inputs.add(md.ReplyToQMgr, sizeof md.ReplyToQMgr);
  inputs.add(md.UserIdentifier, sizeof md.UserIdentifier);
  inputs.add(md.PutApplType);
  inputs.add(md.PutApplName, sizeof md.PutApplName);
  if (version2) {
    inputs.add(md.GroupId, sizeof md.GroupId);
    inputs.add(md.MsgSeqNumber);
    inputs.add(md.Offset);
    inputs.add(md.MsgFlags);
  }
  TagRun& run = put ? runs->put_descriptor : runs->get_descriptor;
  run.write(w, inputs, [&] { return mqmd_middle_tags(w, &md, format); });
  mqmd_time_tags(w, &md, format);
}

}  // namespace corvane
