// A span record copied into halyard's own span: the tag document's length
// is the exit's when it gives one that ends at the document's NUL, and
// counted otherwise; the receive call's start and the consumer function's
// return come along.
#include <gtest/gtest.h>

#include <string>

#include "encoding/span_data.h"

namespace {

TEST(SpanData, TheDocumentIsCopiedWholeWhateverLengthTheRecordSays) {
  const std::string document = R"({"messaging.system":"ibmmq","messaging.operation.name":"GET"})";
  const struct {
    const char* name;
    uint64_t length;
  } cases[] = {
      {"the document's own", document.size()},
      {"none given", 0},
      {"one short of it", document.size() - 1},
      {"one past it", document.size() + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = document;
    buffer.append(8, 'x');  // what may follow in the exit's buffer
    buffer[document.size()] = '\0';
    SpanRequest request{};
    request.name = "GET APP.Q";
    request.kind = SPAN_KIND_GET;
    request.tags = buffer.c_str();
    request.tagsLength = c.length;
    request.callStartTime = 1765700000000000;
    request.processEndTime = 1765700000500000;
    halyard::SpanData span;
    span.tags = "an earlier span's, longer than this one's document: " + std::string(100, 'y');
    halyard::copy_request(request, span);
    EXPECT_EQ(span.tags, document);
    EXPECT_EQ(span.call_start_micros, 1765700000000000);
    EXPECT_EQ(span.process_end_micros, 1765700000500000);
  }
}

}  // namespace
