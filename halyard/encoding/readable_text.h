// Spans as a person reads them on a console: one block per span, its ids,
// times, status and attributes, texts quoted and escaped so that nothing in
// a message property can forge a line.
#pragma once

#include <memory>
#include <string>

#include "encoding/span_encoder.h"
#include "encoding/tag_attributes.h"

namespace halyard {

class JsonOutput;

class ReadableTextEncoder : public SpanEncoder {
 public:
  void set_rules(const AttributeRules& rules) override { details_.set_rules(rules); }
  const SpanDetails& details() const override { return details_; }
  ReadableTextEncoder();
  ~ReadableTextEncoder() override;

  void begin(const Resource& resource, std::string& buffer) override;
  bool add(const SpanData& span) override;
  std::string_view finish() override;
  std::size_t written() const override;

 private:
  // A "resource ..." line; the spans after it are that resource's.
  void write_resource(const Resource& resource);

  SpanDetails details_;
  std::unique_ptr<JsonOutput> out_;
  const Resource* shown_ = nullptr;
};

}  // namespace halyard
