// Span attributes from the exit's tag document (either tag format; nested
// objects become dotted keys), plus the OpenTelemetry messaging attributes
// the tags allow, and the span's error status.
//
// Made for the exporter's loop: every key and value is a view into the
// reader's copy of the document (encoding/tag_document_reader.h), so that
// reading a span allocates nothing once the reader has grown to the size
// of the documents it sees. One reader is used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding/span_data.h"
#include "encoding/tag_document_reader.h"

namespace halyard {

// What an attribute's value is in OTLP.
enum class ValueType : unsigned char { kString, kInt, kDouble, kBool };

// One attribute: key = prefix + "." + name (or name alone without a
// prefix), both plain text.
struct AttributeView {
  std::string_view prefix;
  std::string_view name;
  std::string_view value;  // a string's text; a number's text where the tags had one
  // Prefix, name and value need no JSON escaping.
  bool safe = false;
  ValueType type = ValueType::kString;
  std::int64_t integer = 0;  // kInt; kBool: 0 or 1
  double real = 0;           // kDouble
  // The key's place in a known shape of document, while prefix and name
  // are the document's; null for any other.
  const DocumentKey* known = nullptr;

  std::size_t key_size() const {
    return prefix.empty() ? name.size() : prefix.size() + 1 + name.size();
  }
  bool key_is(std::string_view key) const;
};

// A resource attribute as the encoders write attributes.
AttributeView view_of(const ResourceAttribute& attribute);

// What the metrics need of a span, as its attributes give it (views that
// stay valid until the next read).
struct MessagingFacts {
  std::string_view operation_name;  // PUT, PUT1, GET, ...
  std::string_view operation_type;  // send, receive, process
  std::string_view server_address;  // the queue manager's host
  std::string_view error_type;      // empty unless the call failed
  // The destination as its attribute names it (a topic by its string), and
  // the template of its name (AMQ.*, SYSTEM.MANAGED.NDURABLE.*) where it is
  // a queue MQ named.
  std::string_view destination;
  std::string_view destination_template;
  bool managed = false;      // a managed subscription's queue
  bool redelivered = false;  // BackoutCount above 0
  std::string_view call;     // MQPUT1 where the put was one
};

// The queues MQ makes for managed subscriptions, and the template their
// names come from (SYSTEM.MANAGED.NDURABLE.5E8B... gives
// SYSTEM.MANAGED.NDURABLE.*) into name_template; false for other queues.
inline constexpr std::string_view kManagedQueuePrefix = "SYSTEM.MANAGED.";
bool managed_queue_template(std::string_view queue, std::string& name_template);

class SpanDetails {
 public:
  SpanDetails();
  SpanDetails(const SpanDetails&) = delete;
  SpanDetails& operator=(const SpanDetails&) = delete;

  // Reads the span's tag document and derives what the tags allow. The
  // views stay valid until the next read.
  void read(const SpanData& span);

  // What was kept of known shapes was made under the old rules.
  void set_rules(const AttributeRules& rules) {
    rules_ = rules;
    plans_ = {};
  }

  // For an encoder that writes the tags of a document of a known shape
  // itself, from known_tags() and known_tag(): read() then leaves such
  // tags out of attributes(), which holds only what was derived from them.
  // Only while no attribute limit can cut the span's attributes short.
  void take_known_tags(bool take) { take_known_ = take; }
  // The last document read when it was of a known shape and its tags are
  // the encoder's to write; else null.
  const KnownDocument* known_tags() const { return known_ ? &known_document_ : nullptr; }
  // The i-th tag of that document as attributes() would have held it;
  // false when it is left out (it says nothing).
  bool known_tag(std::size_t i, AttributeView& attribute) const;

  // The attributes within the count limit, texts cut to the length limit.
  std::span<const AttributeView> attributes() const {
    return std::span<const AttributeView>(attributes_).first(shown_);
  }
  const MessagingFacts& facts() const { return facts_; }
  // How many the count limit left out.
  std::size_t dropped_attributes() const { return attributes_.size() - shown_; }
  // The span's name: the exit's, or for a span on a dynamic queue, with
  // the queue's template in place of its generated name.
  std::string_view name() const { return name_; }
  // When the span starts as exported: its own start, or its end when the
  // two hosts' clocks put the start after it (see keep_start_before_end).
  std::int64_t start_micros() const { return start_micros_; }
  // The span's OTLP kind: PRODUCER for a put or publication, CONSUMER for a
  // delivery to a consumer function, CLIENT or CONSUMER (the setting) for
  // what MQGET received.
  int otlp_kind() const { return otlp_kind_; }
  // A received or delivered message's span links to the context of the
  // span that sent it (its parent), as the messaging conventions ask.
  bool links_to_parent() const { return links_to_parent_; }
  // The error tag's message, if any.
  const AttributeView* error() const { return error_; }
  // Whose connection the span is of, as its tags say.
  const SpanOwner& owner() const { return owner_; }

  // For a document of a known shape, attributes() as a change of what was
  // derived from the shape's document before: derived_previous() is the
  // number of that derivation (0: none, made afresh), and derived_changes()
  // the places in attributes() whose values may differ from it; every
  // other attribute is the same. derived_number() is this one's.
  std::uint64_t derived_number() const { return derived_number_; }
  std::uint64_t derived_previous() const { return derived_previous_; }
  std::span<const std::uint16_t> derived_changes() const { return derived_changes_; }

 private:
  void derive(const SpanData& span);
  // The same for a document of a known shape, whose tags the encoder
  // writes.
  void derive_known(const SpanData& span);
  // What both derive from the keys they found (found[k]: the first kept
  // tag of the k-th key looked for, if any).
  void derive_from(const SpanData& span, const AttributeView* const* found, bool tags_safe);
  // Its steps: the kind of operation and the OTLP kind; a derived
  // attribute (never one the exit wrote; copied, when copied says which
  // of a known shape's views it copies); the error's type and the error.
  std::string_view derive_kind(const SpanData& span, const AttributeView* const* found);
  void add_derived(const AttributeView* const* found, std::uint8_t key, std::string_view value,
                   bool safe, const AttributeView* copied = nullptr);
  void note_copy(const AttributeView* copied);
  void derive_error(const AttributeView* const* found, std::string_view message, bool tags_safe);
  // Applies the attribute limits.
  void limit();
  void keep_start_before_end(const SpanData& span);
  // A span on a dynamic queue: its template as its name's destination and
  // the attributes that say what the destination is.
  void mark_dynamic_queue(const SpanData& span, std::string_view destination);
  void mark_managed_queue(const SpanData& span, std::string_view queue,
                          std::string_view destination);
  void derive_client(const AttributeView* connection, const AttributeView* appl,
                     const AttributeView* process);
  void name_by_template(const SpanData& span, std::string_view queue,
                        std::string_view name_template);

  // Where in a known shape the keys the derivation looks for are, worked
  // out once for the shape.
  struct KnownShapePlan {
    std::uint64_t learnt = 0;  // the shape's (KnownDocument::learnt)
    bool usable = false;       // no key looked for twice
    std::vector<std::pair<std::uint8_t, std::uint16_t>> wanted;  // key looked for, place
    std::size_t peer_service = SIZE_MAX;                         // the place of a renamed key
    std::size_t plain_error = SIZE_MAX;                          // the place of one left out
    // The tags of those keys in the shape's last document, and whether
    // each was kept; the reader's number of that document (0: none).
    std::vector<AttributeView> views;
    std::vector<std::uint8_t> kept;
    std::uint64_t document = 0;
    // What the derivation made of that document, and which of its
    // attributes copy which of the views: made again only when a tag it
    // reads changed in more than its value's bytes (see derive_known).
    struct Derived {
      std::uint64_t number = 0;  // 0: none
      std::vector<AttributeView> attributes;
      std::vector<std::pair<std::uint16_t, std::uint16_t>> copies;  // attribute, view
      std::size_t body_size = SIZE_MAX;                             // its attribute
      std::size_t endpoint_id = SIZE_MAX;                           // its attribute
      std::int32_t kind = 0;
      std::string endpoint;
      std::string client_id;  // what its messaging.client.id shows
      MessagingFacts facts;
      SpanOwner owner;
      std::optional<AttributeView> error;
      int otlp_kind = 0;
      bool links_to_parent = false;
    } derived;
  };
  KnownShapePlan& plan_for(const KnownDocument& known);
  // The i-th tag of the known document as the derivation reads it (its
  // number typed); false when it says nothing and is left out.
  bool tag_of_known(std::size_t i, AttributeView& attribute) const;
  // The shape's last derivation again, where the views that changed (the
  // bits of changed; of lengths, those of data lengths) only changed their
  // bytes; false when it must be made afresh.
  bool derive_again(const SpanData& span, KnownShapePlan& plan, std::uint64_t changed,
                    std::uint64_t lengths);
  void keep_derived(const SpanData& span, KnownShapePlan& plan);
  // A data length's tag as the message body's size.
  AttributeView body_size_of(const AttributeView& length) const;

  TagDocumentReader reader_;
  bool take_known_ = false;
  bool known_ = false;
  KnownDocument known_document_;
  KnownShapePlan* plan_ = nullptr;
  std::array<KnownShapePlan, TagDocumentReader::kShapes> plans_;
  static constexpr std::size_t kWantedKeyCount = 45;
  // The keys of the attributes the derivation adds, with their encodings.
  std::array<DocumentKey, kWantedKeyCount> derived_keys_;
  // The dotted paths of objects nested in objects: a deque, so that views
  // into them survive its growth.
  std::deque<std::string> texts_;
  std::vector<AttributeView> attributes_;
  std::size_t shown_ = 0;
  const AttributeView* error_ = nullptr;
  AttributeView error_storage_;
  bool tags_readable_ = true;
  SpanOwner owner_;
  AttributeRules rules_;
  int otlp_kind_ = 0;
  std::int64_t start_micros_ = 0;
  std::string_view name_;
  std::string renamed_;
  std::string managed_template_;
  std::string client_id_;
  AttributeView plain_error_;
  bool links_to_parent_ = false;
  MessagingFacts facts_;
  std::uint64_t derived_count_ = 0;
  std::uint64_t derived_number_ = 0;
  std::uint64_t derived_previous_ = 0;
  std::vector<std::uint16_t> derived_changes_;
  // While deriving for a known shape: the attributes that copy a view's
  // value as it is, and the views they copy.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> copies_;
};

}  // namespace halyard
