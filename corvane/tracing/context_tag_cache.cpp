#include "tracing/context_tag_cache.h"

#include <cstring>
#include <new>
#include <string_view>

namespace corvane {

void ContextTagCache::write(TagWriter& w, const MQAXC* context, const char* appl_name,
                            int32_t span_format) {
  const std::string_view closing = closing_of(span_format);
  if (context == nullptr) {
    w.end_object(closing);
    return;
  }
  const std::size_t appl_name_length =
      appl_name != nullptr ? strnlen(appl_name, sizeof appl_name_) : 0;
  if (kept_ && made_of(*context, appl_name, appl_name_length, span_format) &&
      w.tags_again(std::string_view(tags_, tags_size_))) {
    w.end_object(closing);
    return;
  }
  const std::size_t before = w.length();
  const auto needed =
      static_cast<std::size_t>(context_tag_list(w, context, appl_name, span_format));
  const std::size_t written = w.length() - before;
  // Kept only when every tag was written: then the text is theirs whole.
  kept_ = written == needed && written <= sizeof tags_ && appl_name_length < sizeof appl_name_;
  if (kept_) {
    remember(*context, appl_name, appl_name_length, span_format, w.text() + before, written);
  }
  w.end_object(closing);
}

bool ContextTagCache::made_of(const MQAXC& context, const char* appl_name,
                              std::size_t appl_name_length, int32_t span_format) const {
  // The channel name is only read from a version 2 context.
  const bool channel = context.Version >= 2;
  return span_format == span_format_ && (context.Version >= 2) == (version_ >= 2) &&
         context.ApplType == appl_type_ && context.ProcessId == process_id_ &&
         context.ThreadId == thread_id_ && appl_name_length == appl_name_length_ &&
         std::memcmp(appl_name_, appl_name != nullptr ? appl_name : "", appl_name_length) == 0 &&
         std::memcmp(user_id_, context.UserId, sizeof user_id_) == 0 &&
         std::memcmp(security_id_, context.SecurityId, sizeof security_id_) == 0 &&
         std::memcmp(connection_name_, context.ConnectionName, sizeof connection_name_) == 0 &&
         (!channel || std::memcmp(channel_name_, context.ChannelName, sizeof channel_name_) == 0);
}

void ContextTagCache::remember(const MQAXC& context, const char* appl_name,
                               std::size_t appl_name_length, int32_t span_format, const char* tags,
                               std::size_t size) {
  span_format_ = span_format;
  version_ = context.Version;
  appl_type_ = context.ApplType;
  process_id_ = context.ProcessId;
  thread_id_ = context.ThreadId;
  std::memcpy(user_id_, context.UserId, sizeof user_id_);
  std::memcpy(security_id_, context.SecurityId, sizeof security_id_);
  std::memcpy(connection_name_, context.ConnectionName, sizeof connection_name_);
  if (context.Version >= 2) std::memcpy(channel_name_, context.ChannelName, sizeof channel_name_);
  appl_name_length_ = appl_name_length;
  if (appl_name_length != 0) std::memcpy(appl_name_, appl_name, appl_name_length);
  std::memcpy(tags_, tags, size);
  tags_size_ = size;
}

void write_context_tags(ExitUserArea& area, TagWriter& w, const MQAXC* context,
                        const char* appl_name) {
  if (area.contextTags == nullptr) area.contextTags = new (std::nothrow) ContextTagCache;
  if (area.contextTags == nullptr) {
    context_tags(w, context, appl_name, area.spanFormat);
    return;
  }
  area.contextTags->write(w, context, appl_name, area.spanFormat);
}

}  // namespace corvane
