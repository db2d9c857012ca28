#include "tracing/tag_runs.h"

#include <cstddef>
#include <new>

#include "diag/enum_names.h"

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

void TagRun::remember_tags(const char* tags, std::size_t written, std::size_t needed) {
  kept_ = written == needed && written <= kLongestRun;
  if (!kept_) return;
  try {
    tags_.assign(tags, written);
  } catch (const std::bad_alloc&) {
    kept_ = false;  // written in full next time
  }
}

namespace {

// What changes at every call and the runs leave out: written around the
// descriptor's run (the message's id, the time of the put); set by MQ at
// every get and never shown (the message's token, the length returned).
constexpr ChangingField kDescriptorChanges[] = {
    {offsetof(MQMD, MsgId), sizeof(MQMD::MsgId)},
    {offsetof(MQMD, PutDate), sizeof(MQMD::PutDate) + sizeof(MQMD::PutTime)}};
static_assert(offsetof(MQMD, PutTime) == offsetof(MQMD, PutDate) + sizeof(MQMD::PutDate));
constexpr ChangingField kGetOptionsChanges[] = {
    {offsetof(MQGMO, MsgToken), sizeof(MQGMO::MsgToken) + sizeof(MQGMO::ReturnedLength)}};
static_assert(offsetof(MQGMO, ReturnedLength) ==
              offsetof(MQGMO, MsgToken) + sizeof(MQGMO::MsgToken));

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
  // The application's name as the tags show it follows from its field and
  // the format: it is made only when the run is written.
  const std::size_t length = context->Version >= 2 ? sizeof(MQAXC) : offsetof(MQAXC, ChannelName);
  (put ? runs->put_context : runs->get_context)
      .write_from_copy<kNoChangingFields>(w, format, *context, length, [&](const MQAXC& seen) {
        return context_tag_list(w, &seen, ApplicationName(&seen, format).text, format);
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
  // The tags from the correlation id to the application name.
  TagRun& run = put ? runs->put_descriptor : runs->get_descriptor;
  run.write_from_copy<kDescriptorChanges>(
      w, format, md, static_cast<std::size_t>(getMQMDLength(&md)),
      [&](const MQMD& seen) { return mqmd_middle_tags(w, &seen, format); });
  mqmd_time_tags(w, &md, format);
}

void write_put_options_tags(ExitUserArea& area, TagWriter& w, const MQPMO& pmo) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr) {
    pmo_tags(w, &pmo, format);
    return;
  }
  // The same for every put of an open queue.
  runs->put_options.write_from_copy<kNoChangingFields>(
      w, format, pmo, static_cast<std::size_t>(getMQPMOLength(&pmo)),
      [&](const MQPMO& seen) { return pmo_tags(w, &seen, format); });
}

void write_get_options_tags(ExitUserArea& area, TagWriter& w, const MQGMO& gmo) {
  const int32_t format = area.spanFormat;
  TagRuns* runs = tag_runs_of(area);
  if (runs == nullptr) {
    gmo_tags(w, &gmo, format);
    return;
  }
  runs->get_options.write_from_copy<kGetOptionsChanges>(
      w, format, gmo, static_cast<std::size_t>(getMQGMOLength(&gmo)),
      [&](const MQGMO& seen) { return gmo_tags(w, &seen, format); });
}

}  // namespace corvane
