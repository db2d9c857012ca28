// Tags of a span taken from the MQ structures of its call, appended to the
// span's tag document (see tag_document.h), in the native or the messaging
// tag format. Each returns the length the whole fragment needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mq/mq_structs.h"
#include "tracing/tag_document.h"

extern "C" {

// The 22 message-descriptor tags.
int32_t CatMQMDJson(PMQMD md, char* document, int32_t span_format);
// Resolved queue and queue manager, options and version of a put.
int32_t CatMQPMOJson(PMQPMO pmo, char* document, int32_t span_format);
// Resolved queue, version, options, wait interval and match options of a get.
int32_t CatMQGMOJson(PMQGMO gmo, char* document, int32_t span_format);
// The connection's context tags; closes the document.
int32_t CatExitContextJson(PMQAXC context, const char* appl_name, char* document,
                           int32_t span_format);
// Puts an error tag for a failed call before the document's closing.
int32_t CatErrorTag(int32_t comp_code, int32_t reason, char* document, int32_t span_format);
// The application name field without its trailing blanks, in destination.
// On Windows, span format 1 gives the program's base name, any other format
// the name with every backslash doubled.
int32_t extractMQAppName(const char* field, int32_t width, char* destination, int32_t size,
                         int32_t span_format);

}  // extern "C"

namespace corvane {

// The same tags written on with a writer that already holds the document
// (its length known, not measured again for each group).
int mqmd_tags(TagWriter& w, const MQMD* md, int32_t span_format);
// The same in three parts: the message id; the fields from the correlation
// id to the application name; the date and time of the put.
int mqmd_id_tag(TagWriter& w, const MQMD* md, int32_t span_format);
int mqmd_middle_tags(TagWriter& w, const MQMD* md, int32_t span_format);
int mqmd_time_tags(TagWriter& w, const MQMD* md, int32_t span_format);
int pmo_tags(TagWriter& w, const MQPMO* pmo, int32_t span_format);
int gmo_tags(TagWriter& w, const MQGMO* gmo, int32_t span_format);
int context_tags(TagWriter& w, const MQAXC* context, const char* appl_name, int32_t span_format);
// The context's tags without the closing: the length they need.
int context_tag_list(TagWriter& w, const MQAXC* context, const char* appl_name,
                     int32_t span_format);

// Room for a span's endpoint id (and the queue manager's "name@host"), and
// for the application name as the tags show it (28 characters of MQ's
// field, each backslash possibly doubled, and the NUL).
inline constexpr std::size_t kEndpointIdSize = 512;
inline constexpr std::size_t kApplNameSize = 57;

// The application name as the span's tags show it: extractMQAppName's,
// except that backslashes are left to the tag writer's escaping, which
// doubles them in the document as extractMQAppName would.
std::int32_t application_name_for_tags(const char* field, std::int32_t width, char* destination,
                                       std::int32_t size, std::int32_t span_format);

}  // namespace corvane
